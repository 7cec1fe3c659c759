#pragma once

#include <memory>

// Every schema `newproto` loaded and `deleteproto` has not freed, shared by all Lua states of the process,
// plus the 16 global slots of saveproto/loadproto. Scripts hold schemas and types as light userdata, which
// prove nothing by themselves, so each handle is looked up here before use: a stale or foreign pointer is
// refused instead of being read.
namespace Engine::Sproto {

class Schema;
struct Type;

class SchemaRegistry {
public:
    static constexpr int SLOT_COUNT = 16;

    // Keeps the schema until Remove; returns the handle scripts see.
    static Schema* Add(std::unique_ptr<Schema> schema);
    // Frees the schema and empties the slots that held it; false if `handle` is no live schema.
    static bool Remove(const void* handle);
    static Schema* Find(const void* handle);
    // The type `handle` points at, if it is a type of a live schema.
    static const Type* FindType(const void* handle);

    // Slots are process-wide; `slot` must be in [0, SLOT_COUNT).
    static void Save(int slot, Schema* schema);
    static Schema* Load(int slot);
};

}  // namespace Engine::Sproto
