#pragma once
// The patch channel: the files listed in "pversion.txt", downloaded alongside the running game when the
// scripts ask (GameManager::CheckPatch), without progress and without blocking anything; a file that fails
// is logged and skipped. Each placed file calls the subscriptions under its name, the last added first.
//
// Subscriptions exist only from the first check on; every check drops the earlier ones. A list is never
// removed, even when it becomes empty. A host object subscribes with an identity of its own (its address),
// a script with its function; each is removed again by the same.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/lua/LuaCallback.h"

namespace Quarzel {

class PatchChannel {
public:
    using Action = std::function<void()>;
    // A subscription: the callback and what RemovePatchEvent compares (the host object's address, or the
    // script's function, which is compared by function).
    struct Subscription {
        Action action;
        const void* identity = nullptr;
        Engine::LuaAction script;
    };
    using Subscriptions = std::map<std::string, std::vector<Subscription>>;

    // A new check begins: every earlier subscription is dropped.
    void Reset() { mPatchEvents.emplace(); }
    void Add(const std::string& name, Action action, const void* identity);
    void Remove(const std::string& name, const void* identity);
    void Add(const std::string& name, Engine::LuaAction action);
    void Remove(const std::string& name, const Engine::LuaAction& action);
    // Calls the subscriptions under name, the last added first; one may remove itself meanwhile.
    void Invoke(const std::string& name);
    // The end of a check: logs "Check patch version finish...".
    static void Complete();

    // The check: the local and remote patch lists compared, the changed files downloaded as one batch that
    // skips a failed file, each placed file announced, then the remote list recorded as the local one.
    Engine::Routine Check();

    // Absent until the first check.
    std::optional<Subscriptions> mPatchEvents;
};

}  // namespace Quarzel
