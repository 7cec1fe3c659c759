#pragma once
// A pool of plain objects of one element type: it holds whatever was released into it and runs a callback on
// every element handed out and every element released. It never makes elements itself.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace Quarzel {

// What PoolManager keeps its generic pools as.
class IObjectPool {
public:
    virtual ~IObjectPool() = default;
    virtual std::type_index elementType() const = 0;
};

template <class T>
class ObjectPool : public IObjectPool {
public:
    using Action = std::function<void(T)>;

    ObjectPool(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

    std::type_index elementType() const override { return typeid(T); }
    int countInactive() const { return static_cast<int>(m_Stack.size()); }

    // The last element released. An empty pool hands out the empty value (and runs no callback), with a
    // warning: it has nothing to give.
    T Get() {
        if (m_Stack.empty()) {
            Engine::Log::Warning("ObjectPool.Get: the pool is empty");
            return T{};
        }
        T element = std::move(m_Stack.back());
        m_Stack.pop_back();
        if (m_ActionOnGet) m_ActionOnGet(element);
        return element;
    }

    // Releasing the element that is already on top of the stack is reported; it is pushed all the same.
    void Release(T element) {
        if (!m_Stack.empty() && SameElement(m_Stack.back(), element))
            Engine::Log::Error("Internal error. Trying to destroy object that is already released to pool.");
        if (m_ActionOnRelease) m_ActionOnRelease(element);
        m_Stack.push_back(std::move(element));
    }

    std::vector<T> m_Stack;  // the top is the back
    Action m_ActionOnGet;
    Action m_ActionOnRelease;

private:
    // Identity for handles and pointers; two plain values are never the same element, as copies are not.
    static bool SameElement(const T& a, const T& b) {
        if constexpr (std::is_pointer_v<T>)
            return a == b;
        else if constexpr (requires { a.Raw(); })
            return a.Raw() != nullptr && a.Raw() == b.Raw();
        else if constexpr (requires { a.get(); })
            return a.get() != nullptr && a.get() == b.get();
        else
            return false;
    }
};

}  // namespace Quarzel
