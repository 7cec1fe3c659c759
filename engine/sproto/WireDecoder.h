#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace Engine::Sproto {

struct Type;

// Decodes one message of `type` from the `size` bytes at `data` into the table at stack `index` and
// returns the bytes the message took (bytes after it are left alone). Raises a Lua error (never returns)
// on malformed input; it never reads outside [data, data + size). `names` is the stack index of the
// schema's field names (by Field::mNameIndex); fresh: the table is a new one of the decoder's caller, with
// no metatable, so its fields may be set raw.
size_t DecodeMessage(lua_State* L, const Type* type, const uint8_t* data, size_t size, int index, int names,
                     bool fresh);

}  // namespace Engine::Sproto
