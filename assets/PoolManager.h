#pragma once
// Named pools of scene objects (filled once, never grown) and generic pools of plain objects, one per
// element type. Messages go straight to the engine log at warning or error level.
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "assets/GameObjectPool.h"
#include "assets/ObjectPool.h"
#include "assets/PoolInfo.h"
#include "base/Manager.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

// What a handle or pointer element points at (void for plain values): pools of Ref<Texture2D> are keyed
// by the texture's name.
template <class T>
struct Pointee {
    using type = void;
};
template <class T>
requires requires(T t) {
    *t;
}
struct Pointee<T> {
    using type = std::remove_cvref_t<decltype(*std::declval<T>())>;
};

class PoolManager : public Manager {
public:
    QZ_MANAGER(PoolManager, "PoolManager")
    PoolManager() = default;
    // A copy starts without pools: the pools' objects live under the original's root.
    PoolManager(const PoolManager& o) : Manager(o) {}

    // Registered without members: scripts do not use it.
    static void Bind(Engine::TypeRegistry& r);

    // A pool of initSize clones of prefab under the pool root, replacing any pool of that name (whose
    // objects stay where they are).
    std::shared_ptr<GameObjectPool> CreatePool(const std::string& poolName, int32_t initSize, int32_t maxSize,
                                               const Ref<Engine::Object>& prefab);
    std::shared_ptr<GameObjectPool> GetPool(const std::string& poolName) const;
    // An object of the pool, or null: an unknown name logs an error, an empty pool two warnings.
    Ref<GameObject> Get(const std::string& poolName);
    void Release(const std::string& poolName, const Ref<GameObject>& go);

    // Generic pools, keyed by the element type's name without namespace.
    template <class T>
    std::shared_ptr<ObjectPool<T>> CreatePool(typename ObjectPool<T>::Action actionOnGet,
                                              typename ObjectPool<T>::Action actionOnRelease) {
        auto pool = std::make_shared<ObjectPool<T>>(std::move(actionOnGet), std::move(actionOnRelease));
        mObjectPools[ElementName<T>()] = pool;
        return pool;
    }
    // Null when there is none, or the pool of that name holds another type.
    template <class T>
    std::shared_ptr<ObjectPool<T>> GetPool() const {
        auto it = mObjectPools.find(ElementName<T>());
        if (it == mObjectPools.end() || it->second->elementType() != typeid(T)) return nullptr;
        return std::static_pointer_cast<ObjectPool<T>>(it->second);
    }
    // The empty value of T when there is no pool.
    template <class T>
    T Get() {
        auto pool = GetPool<T>();
        return pool ? pool->Get() : T{};
    }
    template <class T>
    void Release(T obj) {
        if (auto pool = GetPool<T>()) pool->Release(std::move(obj));
    }

    // The parent of every parked object; made on first use, again when it has been destroyed.
    Ref<Transform> PoolRoot();

    // The element type's name, without namespace: an engine type's registered name ("QZ_Game.QZText" gives
    // "QZText"), otherwise the C++ name ("Quarzel::Bullet" gives "Bullet").
    template <class T>
    static std::string ElementName() {
        using P = typename Pointee<T>::type;
        if constexpr (requires { P::StaticTypeName(); })
            return StripNamespace(P::StaticTypeName());
        else if constexpr (requires { T::StaticTypeName(); })
            return StripNamespace(T::StaticTypeName());
        else if constexpr (!std::is_void_v<P>)
            return StripNamespace(Demangled(typeid(P).name()));
        else
            return StripNamespace(Demangled(typeid(T).name()));
    }

private:
    static std::string Demangled(const char* mangled);
    static std::string StripNamespace(const std::string& name);

    Ref<Transform> mPoolRootObject;
    std::map<std::string, std::shared_ptr<IObjectPool>> mObjectPools;
    std::map<std::string, std::shared_ptr<GameObjectPool>> mGameObjectPools;
};

}  // namespace Quarzel
