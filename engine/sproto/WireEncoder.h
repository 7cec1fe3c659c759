#pragma once

struct lua_State;

namespace Engine::Sproto {

struct Type;
struct ScratchBuffer;

// Encodes the Lua value at stack `index` as a message of `type` into `buffer`, from its start; mSize is
// the encoded length afterwards. `names` is the stack index of the type's schema's field names (by
// Field::mNameIndex). Raises a Lua error (never returns) for a value of the wrong kind, nesting
// past MAX_DEPTH or a result past MAX_MESSAGE_SIZE; metamethods of the value may raise as well.
void EncodeMessage(lua_State* L, const Type* type, int index, ScratchBuffer* buffer, int names);

}  // namespace Engine::Sproto
