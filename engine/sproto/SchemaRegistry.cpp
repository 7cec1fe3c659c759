/*
 * Owns the live schemas of the process in one mutex-guarded list and resolves raw handles by
 * comparing addresses, without reading through them. Add puts a schema in, Find and FindType test
 * a handle against the list, and Remove takes the schema out. The lock covers only the look-up, so
 * a returned pointer must not be used once Remove has freed its schema.
 */
#include "engine/sproto/SchemaRegistry.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "engine/sproto/Schema.h"

namespace Engine::Sproto {

namespace {

struct Registry {
    std::mutex mMutex;
    // Growth or erasing moves only the unique_ptrs; the schemas stay put, so handles remain valid.
    std::vector<std::unique_ptr<Schema>> mSchemas;
    // Borrowed pointers, null at the start; mSchemas keeps the ownership.
    std::array<Schema*, SchemaRegistry::SLOT_COUNT> mSlots{};
};

Registry& Instance() {
    static Registry registry;
    return registry;
}

}  // namespace

Schema* SchemaRegistry::Add(std::unique_ptr<Schema> schema) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> lock(r.mMutex);
    r.mSchemas.push_back(std::move(schema));
    return r.mSchemas.back().get();
}

bool SchemaRegistry::Remove(const void* handle) {
    // Declared outside the locked block so that the schema is destroyed after the mutex is
    // released.
    std::unique_ptr<Schema> doomed;
    {
        Registry& r = Instance();
        std::lock_guard<std::mutex> lock(r.mMutex);
        auto it = std::find_if(r.mSchemas.begin(), r.mSchemas.end(),
                               [&](const std::unique_ptr<Schema>& s) { return s.get() == handle; });
        if (it == r.mSchemas.end()) return false;
        doomed = std::move(*it);
        r.mSchemas.erase(it);
        // Several slots may hold the same schema, so the loop does not stop at the first match.
        for (Schema*& slot : r.mSlots) {
            if (slot == doomed.get()) slot = nullptr;
        }
    }
    return true;
}

Schema* SchemaRegistry::Find(const void* handle) {
    if (!handle) return nullptr;
    Registry& r = Instance();
    std::lock_guard<std::mutex> lock(r.mMutex);
    for (const std::unique_ptr<Schema>& s : r.mSchemas) {
        if (s.get() == handle) return s.get();
    }
    return nullptr;
}

const Type* SchemaRegistry::FindType(const void* handle) {
    if (!handle) return nullptr;
    Registry& r = Instance();
    std::lock_guard<std::mutex> lock(r.mMutex);
    for (const std::unique_ptr<Schema>& s : r.mSchemas) {
        if (s->OwnsType(handle)) return static_cast<const Type*>(handle);
    }
    return nullptr;
}

void SchemaRegistry::Save(int slot, Schema* schema) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> lock(r.mMutex);
    r.mSlots[size_t(slot)] = schema;
}

Schema* SchemaRegistry::Load(int slot) {
    Registry& r = Instance();
    std::lock_guard<std::mutex> lock(r.mMutex);
    return r.mSlots[size_t(slot)];
}

}  // namespace Engine::Sproto
