#include "engine/sproto/WireDecoder.h"

#include <cmath>
#include <lua.hpp>

#include "engine/sproto/Schema.h"
#include "engine/sproto/WireFormat.h"

// Like the encoder, these frames hold plain data only: "decode error" and friends leave by longjmp.
// Every length is checked against what is left of the enclosing item before a byte of it is read.
namespace Engine::Sproto {

namespace {

int DecodeError(lua_State* L) {
    return luaL_error(L, "decode error");
}

size_t DecodeStruct(lua_State* L, const Type* type, const uint8_t* data, size_t size, int table, int names,
                    int depth, bool fresh = true);

void PushInteger(lua_State* L, const Field* f, int64_t v) {
    // Scripts see integers as lua_Number; past 2^53 they lose precision, as on any 5.1 host.
    if (f->mPrecision >= 0) {
        // Undoes the encoder's scaling of decimals: with mScale 100, a script's 3.14 travels as
        // 314 and comes back as 314 / 100.
        lua_pushnumber(L, lua_Number(double(v) / f->mScale));
    } else {
        lua_pushnumber(L, lua_Number(v));
    }
}

int64_t ReadSigned(const uint8_t* p, size_t width) {
    // The int32_t cast extends the sign: FF FF FF FF becomes -1, not 4294967295. Any width but 4
    // reads 8 bytes, so callers check the width first.
    return width == 4 ? int64_t(int32_t(ReadDword(p))) : int64_t(ReadQword(p));
}

// Stores a decoded element: by position, by the element's key field, or as a map pair.
void PlaceElement(lua_State* L, const Field* f, int result, int element, int names, int position) {
    if (!f->mKeyField) {
        lua_rawseti(L, result, position);
        return;
    }
    if (!f->mMap) {
        lua_rawgeti(L, names, f->mKeyField->mNameIndex);
        lua_gettable(L, element);
        if (lua_isnil(L, -1)) {
            luaL_error(L, "Can't find main index (tag=%d) in [%s]", f->mKeyTag, f->mName.c_str());
        }
        lua_pushvalue(L, element);
    } else {
        const std::vector<Field>& pair = f->mStruct->mFields;
        lua_rawgeti(L, names, pair[0].mNameIndex);
        lua_gettable(L, element);
        if (lua_isnil(L, -1)) luaL_error(L, "Can't find key field in [%s]", f->mName.c_str());
        lua_rawgeti(L, names, pair[1].mNameIndex);
        lua_gettable(L, element);
        if (lua_isnil(L, -1)) luaL_error(L, "Can't find value field in [%s]", f->mName.c_str());
    }
    // A NaN double key cannot index a table.
    if (lua_type(L, -2) == LUA_TNUMBER && std::isnan(double(lua_tonumber(L, -2)))) DecodeError(L);
    lua_rawset(L, result);
    lua_pop(L, 1);  // the element
}

// Pushes a new table holding the elements of an array item.
void DecodeArray(lua_State* L, const Field* f, const uint8_t* data, size_t size, int names, int depth) {
    if (size == 0) {
        lua_createtable(L, 0, 0);
        return;
    }
    switch (f->mKind) {
        case FieldKind::Integer:
        case FieldKind::Double: {
            const size_t width = data[0];
            if (width != 8 && (width != 4 || f->mKind == FieldKind::Double)) DecodeError(L);
            if ((size - 1) % width != 0) DecodeError(L);
            const size_t count = (size - 1) / width;
            lua_createtable(L, int(count), 0);
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* p = data + 1 + i * width;
                if (f->mKind == FieldKind::Double) {
                    lua_pushnumber(L, lua_Number(BitsDouble(ReadQword(p))));
                } else {
                    PushInteger(L, f, ReadSigned(p, width));
                }
                lua_rawseti(L, -2, int(i + 1));
            }
            return;
        }
        case FieldKind::Boolean:
            lua_createtable(L, int(size), 0);
            for (size_t i = 0; i < size; ++i) {
                lua_pushboolean(L, data[i] != 0);
                lua_rawseti(L, -2, int(i + 1));
            }
            return;
        case FieldKind::String:
        case FieldKind::Struct:
            break;
    }
    // Counting the elements first lets the result table be allocated once, at its final size.
    int count = 0;
    for (size_t at = 0; at + DWORD_SIZE <= size && ReadDword(data + at) <= size - at - DWORD_SIZE; ++count)
        at += DWORD_SIZE + ReadDword(data + at);
    if (f->mKeyField) {
        lua_createtable(L, 0, count);
    } else {
        lua_createtable(L, count, 0);
    }
    const int result = lua_gettop(L);
    int position = 0;
    while (size > 0) {
        if (size < DWORD_SIZE) DecodeError(L);
        const uint32_t length = ReadDword(data);
        if (length > size - DWORD_SIZE) DecodeError(L);
        const uint8_t* bytes = data + DWORD_SIZE;
        data += DWORD_SIZE + length;
        size -= DWORD_SIZE + length;
        ++position;
        if (f->mKind == FieldKind::String) {
            lua_pushlstring(L, reinterpret_cast<const char*>(bytes), length);
            lua_rawseti(L, result, position);
            continue;
        }
        lua_createtable(L, 0, int(f->mStruct->mFields.size()));
        const int element = lua_gettop(L);
        if (DecodeStruct(L, f->mStruct, bytes, length, element, names, depth + 1) != length) DecodeError(L);
        PlaceElement(L, f, result, element, names, position);
    }
}

// The value is never negative here, since the encoder sends negative integers as items.
void DecodeInline(lua_State* L, const Field* f, uint32_t v) {
    if (f->mArray) DecodeError(L);
    if (f->mKind == FieldKind::Integer) {
        PushInteger(L, f, v);
    } else if (f->mKind == FieldKind::Boolean) {
        lua_pushboolean(L, v != 0);
    } else {
        DecodeError(L);
    }
}

void DecodeItem(lua_State* L, const Field* f, const uint8_t* data, size_t size, int names, int depth) {
    if (f->mArray) {
        DecodeArray(L, f, data, size, names, depth);
        return;
    }
    switch (f->mKind) {
        case FieldKind::Integer:
            if (size != 4 && size != 8) DecodeError(L);
            PushInteger(L, f, ReadSigned(data, size));
            return;
        case FieldKind::Boolean:
            DecodeError(L);
            return;
        case FieldKind::String:
            lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
            return;
        case FieldKind::Double:
            if (size != 8) DecodeError(L);
            lua_pushnumber(L, lua_Number(BitsDouble(ReadQword(data))));
            return;
        case FieldKind::Struct: {
            lua_createtable(L, 0, int(f->mStruct->mFields.size()));
            if (DecodeStruct(L, f->mStruct, data, size, lua_gettop(L), names, depth + 1) != size) DecodeError(L);
            return;
        }
    }
}

// fresh: the table is one of ours, without a metatable, so its fields are set raw; the caller's own table
// (decode's optional third argument) goes through normal indexing.
size_t DecodeStruct(lua_State* L, const Type* type, const uint8_t* data, size_t size, int table, int names,
                    int depth, bool fresh) {
    // A level takes a few slots (the key and value, an array and its element): room for four levels is
    // made every fourth one.
    if (depth % 4 == 1) luaL_checkstack(L, 64, "sproto nesting");
    if (size < WORD_SIZE) DecodeError(L);
    const size_t count = ReadWord(data);
    const size_t header = WORD_SIZE + WORD_SIZE * count;
    if (header > size) DecodeError(L);
    const uint8_t* item = data + header;
    size_t left = size - header;
    // Tags only grow along the field part, so one forward walk over the sorted fields finds them all.
    const Field* const fields = type->mFields.data();
    const size_t fieldCount = type->mFields.size();
    const Field* field = fields;
    const Field* end = fields + fieldCount;
    int64_t tag = -1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = ReadWord(data + WORD_SIZE + WORD_SIZE * i);
        ++tag;
        if (w & 1) {
            tag += w / 2;
            continue;
        }
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (w == 0) {
            if (left < DWORD_SIZE) DecodeError(L);
            length = ReadDword(item);
            if (length > left - DWORD_SIZE) DecodeError(L);
            bytes = item + DWORD_SIZE;
            item += DWORD_SIZE + length;
            left -= DWORD_SIZE + length;
        }
        // Most schemas number their fields 0, 1, 2...: the field of a tag is then at that position.
        if (tag < int64_t(fieldCount) && fields[tag].mTag == tag) {
            field = fields + tag;
        } else {
            while (field != end && field->mTag < tag) ++field;
            if (field == end || field->mTag != tag) continue;  // unknown tag: skipped, its item consumed
        }
        if (depth > MAX_DEPTH) luaL_error(L, "The table is too deep");
        lua_rawgeti(L, names, field->mNameIndex);  // the key, then the value: table[key] = value
        if (w != 0) {
            DecodeInline(L, field, w / 2 - 1);
        } else {
            DecodeItem(L, field, bytes, length, names, depth);
        }
        if (fresh)
            lua_rawset(L, table);
        else
            lua_settable(L, table);
    }
    return size_t(item - data);
}

}  // namespace

size_t DecodeMessage(lua_State* L, const Type* type, const uint8_t* data, size_t size, int index, int names,
                     bool fresh) {
    return DecodeStruct(L, type, data, size, index, names, 1, fresh);
}

}  // namespace Engine::Sproto
