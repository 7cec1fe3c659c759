#include <cstdint>
#include <lua.hpp>
#include <new>

#include "engine/sproto/Schema.h"
#include "engine/sproto/SchemaRegistry.h"
#include "engine/sproto/ScratchBuffer.h"
#include "engine/sproto/WireDecoder.h"
#include "engine/sproto/WireEncoder.h"
#include "engine/sproto/WireFormat.h"
#include "engine/sproto/ZeroPack.h"
#include "engine/sproto/sproto_core.h"

// The script surface of sproto.core. Each function checks its arguments, then hands plain pointers to
// the schema reader, the codec or the packer. Lua errors are raised from frames that own nothing with a
// destructor; the only C++ that can throw (loading a schema) runs in its own noexcept-guarded function.
namespace Engine::Sproto {

namespace {

constexpr const char* SCRATCH_METATABLE = "qz.sproto.scratch";
// A scratch buffer grown past this by one big message is freed rather than kept for the next call.
constexpr size_t SCRATCH_KEEP = 1 << 20;

struct Bytes {
    const uint8_t* mData;
    size_t mSize;
};

int TooLarge(lua_State* L) {
    return luaL_error(L, "object is too large (>%d)", int(MAX_MESSAGE_SIZE));
}

int ScratchGc(lua_State* L) {
    ScratchRelease(static_cast<ScratchBuffer*>(lua_touserdata(L, 1)));
    return 0;
}

ScratchBuffer* NewScratch(lua_State* L) {
    auto* buffer = static_cast<ScratchBuffer*>(lua_newuserdata(L, sizeof(ScratchBuffer)));
    *buffer = ScratchBuffer{nullptr, 0, 0};
    luaL_getmetatable(L, SCRATCH_METATABLE);
    lua_setmetatable(L, -2);
    return buffer;
}

ScratchBuffer* ReserveScratch(lua_State* L, ScratchBuffer* buffer, size_t size) {
    buffer->mSize = 0;
    if (!ScratchReserve(buffer, size)) luaL_error(L, "not enough memory");
    return buffer;
}

// Encode's upvalue holds a spare scratch buffer, or false while a call has it. An encode re-entered from a
// metamethod, or the first one after an encode that ended in an error, finds none and makes its own; the
// buffer lost to the error is collected with the userdata. Pushes the buffer's userdata.
ScratchBuffer* TakeScratch(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_pushboolean(L, 0);
        lua_replace(L, lua_upvalueindex(1));
        return static_cast<ScratchBuffer*>(lua_touserdata(L, -1));
    }
    lua_pop(L, 1);
    return NewScratch(L);
}

void GiveBackScratch(lua_State* L, int index) {
    auto* buffer = static_cast<ScratchBuffer*>(lua_touserdata(L, index));
    if (buffer->mCapacity > SCRATCH_KEEP) ScratchRelease(buffer);
    lua_pushvalue(L, index);
    lua_replace(L, lua_upvalueindex(1));
}

// The field names of a type's schema as strings of this state, made once per schema and kept in the
// table at `cache` (an upvalue shared by encode and decode) under the schema's serial: looking a field up
// by a C string would hash it and search the string table for every field of every message. Pushes the
// names table (by Field::mNameIndex) and returns its index.
int PushNames(lua_State* L, const Type* type, int cache) {
    const Schema* schema = type->mSchema;
    lua_rawgeti(L, cache, schema->Serial());
    if (lua_type(L, -1) == LUA_TTABLE) return lua_gettop(L);
    lua_pop(L, 1);
    lua_createtable(L, schema->FieldCount(), 0);
    for (const Type& t : schema->Types()) {
        for (const Field& f : t.mFields) {
            lua_pushlstring(L, f.mName.data(), f.mName.size());
            lua_rawseti(L, -2, f.mNameIndex);
        }
    }
    lua_pushvalue(L, -1);
    lua_rawseti(L, cache, schema->Serial());
    return lua_gettop(L);
}

Schema* CheckSchema(lua_State* L, int arg, const char* message) {
    Schema* schema = SchemaRegistry::Find(lua_touserdata(L, arg));
    if (!schema) luaL_argerror(L, arg, message);
    return schema;
}

// Null for the no-response sentinel and anything that is not a userdata; other pointers must be a type
// of a live schema.
const Type* ToType(lua_State* L, int arg) {
    void* p = lua_touserdata(L, arg);
    if (!p) return nullptr;
    const Type* type = SchemaRegistry::FindType(p);
    if (!type) luaL_argerror(L, arg, "Need a sproto_type object");
    return type;
}

// A string, or a userdata followed by its byte count.
Bytes CheckBytes(lua_State* L, int arg) {
    const int t = lua_type(L, arg);
    if (t == LUA_TSTRING) {
        size_t size = 0;
        const char* s = lua_tolstring(L, arg, &size);
        return {reinterpret_cast<const uint8_t*>(s), size};
    }
    if (t != LUA_TUSERDATA && t != LUA_TLIGHTUSERDATA) luaL_argerror(L, arg, "Need a string or userdata");
    const void* p = lua_touserdata(L, arg);
    // Read as a number: lua_Integer is ptrdiff_t, 32-bit on a 32-bit processor, and a larger count would
    // not survive the conversion.
    const lua_Number count = luaL_checknumber(L, arg + 1);
    if (count < 0) luaL_argerror(L, arg + 1, "negative size");
    if (!(count < lua_Number(SIZE_MAX))) luaL_argerror(L, arg + 1, "size past the end");
    const size_t size = size_t(count);
    // A full userdata knows its length, so a count past it is caught rather than read.
    if (t == LUA_TUSERDATA && size > lua_objlen(L, arg)) luaL_argerror(L, arg + 1, "size past the end");
    if (!p && size > 0) luaL_argerror(L, arg, "Need a string or userdata");
    return {static_cast<const uint8_t*>(p), size};
}

void PushTypeOrNil(lua_State* L, const Type* type) {
    if (type) {
        lua_pushlightuserdata(L, const_cast<Type*>(type));
    } else {
        lua_pushnil(L);
    }
}

// The response slot: a type, the NULL sentinel for `response nil`, or nil when the protocol has neither.
void PushResponse(lua_State* L, const Protocol* p) {
    if (p->mResponse) {
        lua_pushlightuserdata(L, const_cast<Type*>(p->mResponse));
    } else if (p->mConfirm) {
        lua_pushlightuserdata(L, nullptr);
    } else {
        lua_pushnil(L);
    }
}

int CheckSlot(lua_State* L, int arg) {
    const lua_Integer slot = luaL_optinteger(L, arg, 0);
    if (slot < 0 || slot >= SchemaRegistry::SLOT_COUNT) {
        if (slot >= INT32_MIN && slot <= INT32_MAX) luaL_error(L, "Invalid global slot index %d", int(slot));
        luaL_error(L, "Invalid global slot index %s", lua_tostring(L, arg));
    }
    return int(slot);
}

Schema* LoadSchema(const char* data, size_t size) noexcept {
    try {
        std::unique_ptr<Schema> schema = Schema::Load(reinterpret_cast<const uint8_t*>(data), size);
        return schema ? SchemaRegistry::Add(std::move(schema)) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int NewProto(lua_State* L) {
    size_t size = 0;
    const char* data = luaL_checklstring(L, 1, &size);
    Schema* schema = LoadSchema(data, size);
    if (!schema) return 0;
    lua_pushlightuserdata(L, schema);
    return 1;
}

int DeleteProto(lua_State* L) {
    SchemaRegistry::Remove(CheckSchema(L, 1, "Need a sproto object"));
    return 0;
}

int DumpProto(lua_State* L) {
    CheckSchema(L, 1, "Need a sproto_type object")->Dump(stdout);
    return 0;
}

int QueryType(lua_State* L) {
    const Schema* schema = CheckSchema(L, 1, "Need a sproto object");
    size_t length = 0;
    const char* name = luaL_checklstring(L, 2, &length);
    const Type* type = schema->FindType(name, length);
    if (!type) return 0;
    lua_pushlightuserdata(L, const_cast<Type*>(type));
    return 1;
}

int Encode(lua_State* L) {
    const Type* type = ToType(L, 1);
    if (!type) {
        // No type (a protocol part that does not exist) encodes nothing, and so takes nothing.
        if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TNIL);
        lua_pushliteral(L, "");
        return 1;
    }
    // The message is argument 2 even when it is missing: the buffer must not land in its slot.
    lua_settop(L, 2);
    ScratchBuffer* buffer = TakeScratch(L);
    const int bufferIndex = lua_gettop(L);
    const int names = PushNames(L, type, lua_upvalueindex(2));
    EncodeMessage(L, type, 2, buffer, names);
    lua_pushlstring(L, reinterpret_cast<const char*>(buffer->mData), buffer->mSize);
    GiveBackScratch(L, bufferIndex);
    return 1;
}

int Decode(lua_State* L) {
    const Type* type = ToType(L, 1);
    if (!type) return 0;
    const Bytes in = CheckBytes(L, 2);
    const int top = lua_gettop(L);
    const int names = PushNames(L, type, lua_upvalueindex(1));
    const bool given = top >= 3 && lua_istable(L, top);
    if (given) {
        lua_pushvalue(L, top);
    } else {
        lua_createtable(L, 0, int(type->mFields.size()));
    }
    const size_t used = DecodeMessage(L, type, in.mData, in.mSize, lua_gettop(L), names, !given);
    lua_pushinteger(L, lua_Integer(used));
    return 2;
}

int Pack(lua_State* L) {
    const Bytes in = CheckBytes(L, 1);
    if (in.mSize > MAX_MESSAGE_SIZE || PackBound(in.mSize) > MAX_MESSAGE_SIZE) TooLarge(L);
    auto* buffer = static_cast<ScratchBuffer*>(lua_touserdata(L, lua_upvalueindex(1)));
    ReserveScratch(L, buffer, PackBound(in.mSize));
    const size_t size = Sproto::Pack(in.mData, in.mSize, buffer->mData);
    lua_pushlstring(L, reinterpret_cast<const char*>(buffer->mData), size);
    if (buffer->mCapacity > SCRATCH_KEEP) ScratchRelease(buffer);
    return 1;
}

int Unpack(lua_State* L) {
    const Bytes in = CheckBytes(L, 1);
    const int64_t size = UnpackedSize(in.mData, in.mSize);
    if (size < 0) luaL_error(L, "Invalid unpack stream");
    if (uint64_t(size) > MAX_MESSAGE_SIZE) TooLarge(L);
    auto* buffer = static_cast<ScratchBuffer*>(lua_touserdata(L, lua_upvalueindex(1)));
    ReserveScratch(L, buffer, size_t(size));
    Sproto::Unpack(in.mData, in.mSize, buffer->mData);
    lua_pushlstring(L, reinterpret_cast<const char*>(buffer->mData), size_t(size));
    if (buffer->mCapacity > SCRATCH_KEEP) ScratchRelease(buffer);
    return 1;
}

int ProtocolLookup(lua_State* L) {
    const Schema* schema = CheckSchema(L, 1, "Need a sproto_type object");
    const Protocol* p = nullptr;
    switch (lua_type(L, 2)) {
        case LUA_TNUMBER: {
            const lua_Number tag = lua_tonumber(L, 2);
            if (tag >= 0 && tag <= MAX_INLINE_VALUE) p = schema->FindProtocol(int(tag));
            if (!p) return 0;
            lua_pushlstring(L, p->mName.data(), p->mName.size());
            break;
        }
        case LUA_TSTRING: {
            size_t length = 0;
            const char* name = lua_tolstring(L, 2, &length);
            p = schema->FindProtocol(name, length);
            if (!p) return 0;
            lua_pushinteger(L, p->mTag);
            break;
        }
        default:
            return luaL_argerror(L, 2, "Should be number or string");
    }
    PushTypeOrNil(L, p->mRequest);
    PushResponse(L, p);
    return 3;
}

void PushScalarDefault(lua_State* L, const Field& f) {
    switch (f.mKind) {
        case FieldKind::Integer:
        case FieldKind::Double:
            lua_pushinteger(L, 0);
            break;
        case FieldKind::Boolean:
            lua_pushboolean(L, 0);
            break;
        case FieldKind::String:
            lua_pushliteral(L, "");
            break;
        case FieldKind::Struct:
            lua_pushlstring(L, f.mStruct->mName.data(), f.mStruct->mName.size());
            break;
    }
}

int Default(lua_State* L) {
    const Type* type = ToType(L, 1);
    if (!type) return luaL_argerror(L, 1, "Need a sproto_type object");
    lua_createtable(L, 0, int(type->mFields.size()));
    for (const Field& f : type->mFields) {
        if (f.mArray) {
            // The element default: a zero scalar, or a struct's type name.
            lua_createtable(L, 0, 1);
            PushScalarDefault(L, f);
            lua_setfield(L, -2, "__array");
        } else if (f.mKind == FieldKind::Struct) {
            lua_createtable(L, 0, 1);
            PushScalarDefault(L, f);
            lua_setfield(L, -2, "__type");
        } else {
            PushScalarDefault(L, f);
        }
        lua_setfield(L, -2, f.mName.c_str());
    }
    return 1;
}

int SaveProto(lua_State* L) {
    Schema* schema = CheckSchema(L, 1, "Need a sproto object");
    SchemaRegistry::Save(CheckSlot(L, 2), schema);
    return 0;
}

int LoadProto(lua_State* L) {
    const int slot = CheckSlot(L, 1);
    Schema* schema = SchemaRegistry::Load(slot);
    if (!schema) luaL_error(L, "nil sproto at index %d", slot);
    lua_pushlightuserdata(L, schema);
    return 1;
}

}  // namespace

}  // namespace Engine::Sproto

extern "C" int luaopen_sproto_core(lua_State* L) {
    using namespace Engine::Sproto;
    if (luaL_newmetatable(L, SCRATCH_METATABLE)) {
        lua_pushcfunction(L, ScratchGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);

    static const luaL_Reg FUNCTIONS[] = {
        {"newproto", NewProto},   {"deleteproto", DeleteProto},  {"dumpproto", DumpProto},
        {"querytype", QueryType}, {"protocol", ProtocolLookup}, {"default", Default},
        {"saveproto", SaveProto}, {"loadproto", LoadProto},     {nullptr, nullptr},
    };
    lua_createtable(L, 0, 12);
    for (const luaL_Reg* r = FUNCTIONS; r->name; ++r) {
        lua_pushcfunction(L, r->func);
        lua_setfield(L, -2, r->name);
    }
    // Encode and decode share the field names' table (see PushNames); encode, pack and unpack keep a
    // scratch buffer each.
    lua_newtable(L);
    const int names = lua_gettop(L);
    NewScratch(L);
    lua_pushvalue(L, names);
    lua_pushcclosure(L, Encode, 2);
    lua_setfield(L, -3, "encode");
    lua_pushvalue(L, names);
    lua_pushcclosure(L, Decode, 1);
    lua_setfield(L, -3, "decode");
    lua_pop(L, 1);
    const luaL_Reg BUFFERED[] = {{"pack", Pack}, {"unpack", Unpack}};
    for (const luaL_Reg& r : BUFFERED) {
        NewScratch(L);
        lua_pushcclosure(L, r.func, 1);
        lua_setfield(L, -2, r.name);
    }

    // Registered by hand: luaL_register would also make a global `sproto`.
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "sproto.core");
    lua_pop(L, 1);
    return 1;
}

extern "C" void qz_sproto_register(lua_State* L) {
    const int top = lua_gettop(L);
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
    lua_getfield(L, -1, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, luaopen_sproto_core);
            lua_setfield(L, -2, "sproto.core");
            lua_settop(L, top);
            return;
        }
    }
    lua_settop(L, top);
    luaopen_sproto_core(L);
    lua_settop(L, top);
}
