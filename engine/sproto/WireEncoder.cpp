#include "engine/sproto/WireEncoder.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>

#include "engine/sproto/Schema.h"
#include "engine/sproto/ScratchBuffer.h"
#include "engine/sproto/WireFormat.h"

// Lua errors leave these functions by longjmp at any depth (a bad value, a metamethod that raises), so
// every frame here holds plain data only. The output lives in a ScratchBuffer owned by a userdata and is
// addressed by offsets, because each growth may move it.
//
// A struct is written as [count][field part][data part]. The field part's final size is known only at
// the end, so room for the worst case (a skip before every field) is reserved first and the data part
// is moved down when the struct closes. Reserved bytes that are still unused are tracked, so the size
// limit applies to the message as it will finally be, not to the slack in between.
namespace Engine::Sproto {

namespace {

struct Encoder {
    lua_State* L;
    ScratchBuffer* mOut;
    size_t mUnused;  // reserved field-part bytes not written yet, summed over the open structs
    int mNames;      // stack index of the field names
};

int TooLarge(lua_State* L) {
    return luaL_error(L, "object is too large (>%d)", int(MAX_MESSAGE_SIZE));
}

// Appends `n` bytes to the output and returns their offset.
inline size_t Grow(Encoder* e, size_t n) {
    ScratchBuffer* out = e->mOut;
    if (n > MAX_MESSAGE_SIZE || out->mSize - e->mUnused + n > MAX_MESSAGE_SIZE) TooLarge(e->L);
    if (!ScratchReserve(out, n)) luaL_error(e->L, "not enough memory");
    const size_t at = out->mSize;
    out->mSize += n;
    return at;
}

uint8_t* At(Encoder* e, size_t offset) {
    return e->mOut->mData + offset;
}

// Writes a 4-byte item length in front of everything appended since `lengthAt` + 4.
void CloseItem(Encoder* e, size_t lengthAt) {
    WriteDword(At(e, lengthAt), uint32_t(e->mOut->mSize - lengthAt - DWORD_SIZE));
}

void AppendItem(Encoder* e, const void* bytes, size_t n) {
    const size_t at = Grow(e, DWORD_SIZE + n);
    WriteDword(At(e, at), uint32_t(n));
    if (n) std::memcpy(At(e, at + DWORD_SIZE), bytes, n);
}

// Truncates toward zero like a C cast. What a cast cannot hold (NaN, |x| >= 2^63) becomes INT64_MIN, the
// value x86-64 hardware gives, so such input encodes alike on every platform.
int64_t ToInt64(lua_Number x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(x);
}

int64_t ToDecimal(lua_State* L, int index, const Field* f) {
    return ToInt64(std::round(lua_Number(lua_tonumber(L, index)) * f->mScale));
}

// An integer field reads through lua_isnumber (numeric strings count); a decimal takes any value and
// quietly turns what is not a number into 0. lua_tonumber gives 0 for what is no number, so only a 0 needs
// the second look.
int64_t ToInteger(Encoder* e, int index, const Type* type, const Field* f, int position) {
    if (f->mPrecision >= 0) return ToDecimal(e->L, index, f);
    const lua_Number x = lua_tonumber(e->L, index);
    if (x == 0 && !lua_isnumber(e->L, index)) {
        luaL_error(e->L, "%s.%s[%d] is not an integer (Is a %s)", type->mName.c_str(), f->mName.c_str(),
                   position, luaL_typename(e->L, index));
    }
    return ToInt64(x);
}

void CheckBoolean(Encoder* e, int index, const Type* type, const Field* f, int position) {
    if (!lua_isboolean(e->L, index)) {
        luaL_error(e->L, "%s.%s[%d] is not a boolean (Is a %s)", type->mName.c_str(), f->mName.c_str(),
                   position, luaL_typename(e->L, index));
    }
}

void CheckString(Encoder* e, int index, const Type* type, const Field* f, int position) {
    if (lua_type(e->L, index) != LUA_TSTRING) {
        luaL_error(e->L, "%s.%s[%d] is not a string (Is a %s)", type->mName.c_str(), f->mName.c_str(),
                   position, luaL_typename(e->L, index));
    }
}

void AppendString(Encoder* e, int index) {
    size_t n = 0;
    const char* s = lua_tolstring(e->L, index, &n);
    AppendItem(e, s, n);
}

void AppendDouble(Encoder* e, lua_Number x, size_t at) {
    WriteQword(At(e, at), DoubleBits(double(x)));
}

void EncodeStruct(Encoder* e, const Type* type, int source, int pairKey, int depth);

// Element of a struct array; for a map, the pair (key, value) stands in for the struct.
void EncodeElement(Encoder* e, const Field* f, int key, int value, int depth) {
    const size_t lengthAt = Grow(e, DWORD_SIZE);
    EncodeStruct(e, f->mStruct, value, f->mMap ? key : 0, depth + 1);
    CloseItem(e, lengthAt);
}

// Keyed arrays and maps follow the table's own iteration: __pairs when it has one, else next.
void EncodeKeyedElements(Encoder* e, const Field* f, int array, int depth) {
    lua_State* L = e->L;
    if (luaL_getmetafield(L, array, "__pairs")) {
        lua_pushvalue(L, array);
        lua_call(L, 1, 3);
        const int iterator = lua_gettop(L) - 2;
        for (;;) {
            lua_pushvalue(L, iterator);
            lua_pushvalue(L, iterator + 1);
            lua_pushvalue(L, iterator + 2);
            lua_call(L, 2, 2);
            if (lua_isnil(L, -2)) {
                lua_pop(L, 2);
                break;
            }
            lua_pushvalue(L, -2);
            lua_replace(L, iterator + 2);
            const int top = lua_gettop(L);
            EncodeElement(e, f, top - 1, top, depth);
            lua_pop(L, 2);
        }
        lua_pop(L, 3);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, array)) {
        const int top = lua_gettop(L);
        EncodeElement(e, f, top - 1, top, depth);
        lua_pop(L, 1);
    }
}

// Pushes array[i] through normal indexing (a plain table, without a metatable, directly); false (and
// nothing pushed) at the first nil.
bool PushElement(lua_State* L, int array, bool plain, int i) {
    if (plain) {
        lua_rawgeti(L, array, i);
    } else {
        lua_pushinteger(L, i);
        lua_gettable(L, array);
    }
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// Whether array[i] may be read raw: a table without a metatable.
bool PlainTable(lua_State* L, int index) {
    if (!lua_istable(L, index)) return false;
    if (!lua_getmetatable(L, index)) return true;
    lua_pop(L, 1);
    return false;
}

// Integers go out 4 bytes wide until one needs 8; then the ones already written are widened in place.
void EncodeIntegerElements(Encoder* e, const Type* type, const Field* f, int array, bool plain) {
    const size_t widthAt = Grow(e, 1);
    size_t width = 4;
    *At(e, widthAt) = uint8_t(width);
    int count = 0;
    for (int i = 1; PushElement(e->L, array, plain, i); ++i) {
        const int64_t v = ToInteger(e, -1, type, f, i);
        lua_pop(e->L, 1);
        if (width == 4 && !FitsInt32(v)) {
            Grow(e, size_t(count) * 4);
            uint8_t* base = At(e, widthAt + 1);
            for (int j = count - 1; j >= 0; --j) {
                const int32_t old = int32_t(ReadDword(base + 4 * j));
                WriteQword(base + 8 * j, uint64_t(int64_t(old)));
            }
            width = 8;
            *At(e, widthAt) = uint8_t(width);
        }
        const size_t at = Grow(e, width);
        if (width == 4) {
            WriteDword(At(e, at), uint32_t(v));
        } else {
            WriteQword(At(e, at), uint64_t(v));
        }
        ++count;
    }
    // An empty array is a bare zero-length item, without the width byte.
    if (count == 0) e->mOut->mSize = widthAt;
}

void EncodeArray(Encoder* e, const Type* type, const Field* f, int array, int depth) {
    lua_State* L = e->L;
    if (!lua_istable(L, array)) {
        if (!luaL_getmetafield(L, array, "__pairs")) {
            luaL_error(L, "%s.%s(1) should be a table or an userdata with metamethods (Is a %s)",
                       type->mName.c_str(), f->mName.c_str(), luaL_typename(L, array));
        }
        lua_pop(L, 1);
    }
    const size_t lengthAt = Grow(e, DWORD_SIZE);
    const bool plain = PlainTable(L, array);
    switch (f->mKind) {
        case FieldKind::Integer:
            EncodeIntegerElements(e, type, f, array, plain);
            break;
        case FieldKind::Boolean:
            for (int i = 1; PushElement(L, array, plain, i); ++i) {
                CheckBoolean(e, -1, type, f, i);
                *At(e, Grow(e, 1)) = lua_toboolean(L, -1) ? 1 : 0;
                lua_pop(L, 1);
            }
            break;
        case FieldKind::Double: {
            const size_t widthAt = Grow(e, 1);
            *At(e, widthAt) = 8;
            int count = 0;
            for (int i = 1; PushElement(L, array, plain, i); ++i, ++count) {
                AppendDouble(e, lua_tonumber(L, -1), Grow(e, 8));
                lua_pop(L, 1);
            }
            if (count == 0) e->mOut->mSize = widthAt;
            break;
        }
        case FieldKind::String:
            for (int i = 1; PushElement(L, array, plain, i); ++i) {
                CheckString(e, -1, type, f, i);
                AppendString(e, -1);
                lua_pop(L, 1);
            }
            break;
        case FieldKind::Struct:
            if (f->mKeyField) {
                EncodeKeyedElements(e, f, array, depth);
                break;
            }
            const int element = lua_gettop(L) + 1;
            for (int i = 1; PushElement(L, array, plain, i); ++i) {
                EncodeElement(e, f, 0, element, depth);
                lua_pop(L, 1);
            }
            break;
    }
    CloseItem(e, lengthAt);
}

// Field-part words are written into the reserved header, so they turn reserved bytes into used ones.
inline void WriteEntry(Encoder* e, size_t start, int& entries, uint32_t word) {
    ScratchBuffer* out = e->mOut;
    if (out->mSize - e->mUnused + WORD_SIZE > MAX_MESSAGE_SIZE) TooLarge(e->L);
    e->mUnused -= WORD_SIZE;
    WriteWord(At(e, start + WORD_SIZE + WORD_SIZE * size_t(entries)), word);
    ++entries;
}

// Pushes the value of field `i`: a table field (through normal indexing; a plain table directly), or the
// key or the value of a map pair.
void PushFieldValue(lua_State* L, int names, const Field* f, size_t i, int source, bool plain, int pairKey) {
    if (!pairKey) {
        lua_rawgeti(L, names, f->mNameIndex);
        if (plain)
            lua_rawget(L, source);
        else
            lua_gettable(L, source);
    } else if (i == 0) {
        lua_pushvalue(L, pairKey);
    } else if (i == 1) {
        lua_pushvalue(L, source);
    } else {
        lua_pushnil(L);
    }
}

void EncodeStruct(Encoder* e, const Type* type, int source, int pairKey, int depth) {
    lua_State* L = e->L;
    const size_t fieldCount = type->mFields.size();
    if (fieldCount > 0 && depth > MAX_DEPTH) luaL_error(L, "The table is too deep");
    // A level takes at most a handful of slots (a value, an element, a keyed walk's iterator): room for
    // four levels is made every fourth one.
    if (depth % 4 == 1) luaL_checkstack(L, 64, "sproto nesting");

    ScratchBuffer* out = e->mOut;
    if (out->mSize - e->mUnused + WORD_SIZE > MAX_MESSAGE_SIZE) TooLarge(L);
    const size_t reserved = WORD_SIZE + 2 * WORD_SIZE * fieldCount;
    if (!ScratchReserve(out, reserved)) luaL_error(L, "not enough memory");
    const size_t start = out->mSize;
    out->mSize += reserved;
    e->mUnused += reserved - WORD_SIZE;

    int entries = 0;
    int lastTag = -1;
    const int value = lua_gettop(L) + 1;  // where each field's value lands; the loop pops it again
    const bool plainSource = !pairKey && PlainTable(L, source);
    for (size_t i = 0; i < fieldCount; ++i) {
        const Field* f = &type->mFields[i];
        PushFieldValue(L, e->mNames, f, i, source, plainSource, pairKey);
        const int valueType = lua_type(L, value);
        if (valueType == LUA_TNIL) {
            lua_pop(L, 1);
            continue;
        }
        uint32_t word = 0;  // a data-part item unless a value below goes inline
        if (f->mArray) {
            EncodeArray(e, type, f, value, depth);
        } else {
            switch (f->mKind) {
                case FieldKind::Integer: {
                    const int64_t v = ToInteger(e, value, type, f, 0);
                    if (v >= 0 && v <= MAX_INLINE_VALUE) {
                        word = uint32_t(v + 1) * 2;
                    } else if (FitsInt32(v)) {
                        const size_t at = Grow(e, DWORD_SIZE + 4);
                        WriteDword(At(e, at), 4);
                        WriteDword(At(e, at + DWORD_SIZE), uint32_t(v));
                    } else {
                        const size_t at = Grow(e, DWORD_SIZE + 8);
                        WriteDword(At(e, at), 8);
                        WriteQword(At(e, at + DWORD_SIZE), uint64_t(v));
                    }
                    break;
                }
                case FieldKind::Boolean:
                    CheckBoolean(e, value, type, f, 0);
                    word = lua_toboolean(L, value) ? 4 : 2;
                    break;
                case FieldKind::String:
                    if (valueType != LUA_TSTRING) CheckString(e, value, type, f, 0);
                    AppendString(e, value);
                    break;
                case FieldKind::Double: {
                    const size_t at = Grow(e, DWORD_SIZE + 8);
                    WriteDword(At(e, at), 8);
                    AppendDouble(e, lua_tonumber(L, value), at + DWORD_SIZE);
                    break;
                }
                case FieldKind::Struct: {
                    const size_t lengthAt = Grow(e, DWORD_SIZE);
                    EncodeStruct(e, f->mStruct, value, 0, depth + 1);
                    CloseItem(e, lengthAt);
                    break;
                }
            }
        }
        lua_pop(L, 1);
        const int gap = f->mTag - lastTag - 1;
        if (gap > 0) WriteEntry(e, start, entries, uint32_t(2 * gap - 1));
        WriteEntry(e, start, entries, word);
        lastTag = f->mTag;
    }

    WriteWord(At(e, start), uint32_t(entries));
    const size_t used = WORD_SIZE + WORD_SIZE * size_t(entries);
    const size_t slack = reserved - used;
    if (slack) {
        std::memmove(At(e, start + used), At(e, start + reserved), out->mSize - start - reserved);
        out->mSize -= slack;
        e->mUnused -= slack;
    }
}

}  // namespace

void EncodeMessage(lua_State* L, const Type* type, int index, ScratchBuffer* buffer, int names) {
    Encoder e{L, buffer, 0, names};
    buffer->mSize = 0;
    EncodeStruct(&e, type, index, 0, 1);
}

}  // namespace Engine::Sproto
