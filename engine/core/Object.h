#pragma once
// The base of every engine object, and the handle that never dangles.
//
// Objects are held by std::shared_ptr. Destroying one marks it destroyed; memory goes when the last holder
// lets go. A Ref<T> tests false once its object is destroyed, the way a destroyed engine object compares
// equal to null, and any access through a Ref to a destroyed object throws DestroyedObjectError.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Engine {

// A broken contract or bad input inside the engine; the message names what and where.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Access to an object that has been destroyed: "the GameObject has been destroyed".
class DestroyedObjectError : public Error {
public:
    explicit DestroyedObjectError(const std::string& typeName) : Error("the " + typeName + " has been destroyed") {}
};

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    explicit Object(std::string name);
    // A copy is a new object: new instance id, alive, same name.
    Object(const Object& other);
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    int GetInstanceID() const { return mInstanceId; }
    const std::string& name() const { return mName; }
    virtual void SetName(std::string name) { mName = std::move(name); }
    bool IsDestroyed() const { return mDestroyed; }
    // The registered type name, e.g. "GameObject" or "QZ_Game.QZText".
    virtual const char* TypeName() const { return "Object"; }

    // Marks the object destroyed. Scene objects and components defer this to the end of the frame;
    // assets (textures, bundles...) are destroyed at once.
    static void Destroy(const std::shared_ptr<Object>& object, float delaySeconds = 0);
    static void DestroyImmediate(const std::shared_ptr<Object>& object);
    // Keeps a root scene object (and its children) alive across scene loads.
    static void DontDestroyOnLoad(const std::shared_ptr<Object>& object);

    // Objects the host shares with every script (type objects, the facade, managers, built-in resources)
    // cannot be destroyed from scripts; the host itself still can.
    void MarkShared() { mShared = true; }
    bool IsShared() const { return mShared; }
    // Script-facing destruction calls this first: throws Error "cannot destroy the shared <name>" for a
    // shared object, or a scene object carrying one (on itself or below).
    static void CheckScriptMayDestroy(const std::shared_ptr<Object>& object);

protected:
    // Called once when the object is destroyed; scene objects and components run their lifecycle here.
    virtual void OnObjectDestroyed() {}
    void MarkDestroyed();
    friend class Runtime;

private:
    static int NextInstanceId();
    int mInstanceId;
    std::string mName;
    bool mDestroyed = false;
    bool mShared = false;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(std::shared_ptr<T> p) : mPtr(std::move(p)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : mPtr(other.Shared()) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(std::shared_ptr<U> p) : mPtr(std::move(p)) {}

    // False when empty or when the object has been destroyed.
    explicit operator bool() const { return mPtr && !mPtr->IsDestroyed(); }
    bool IsNull() const { return !static_cast<bool>(*this); }

    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    // The object itself, or nullptr when destroyed or empty; never throws.
    T* Get() const { return *this ? mPtr.get() : nullptr; }
    // The shared holder, even of a destroyed object (its memory is still valid).
    const std::shared_ptr<T>& Shared() const { return mPtr; }
    // The raw pointer even when destroyed, for identity only.
    T* Raw() const { return mPtr.get(); }
    void Reset() { mPtr.reset(); }

    template <class U>
    Ref<U> As() const {
        return Ref<U>(std::dynamic_pointer_cast<U>(mPtr));
    }

    // Destroyed objects equal null and each other's emptiness, as engine objects compare.
    friend bool operator==(const Ref& a, std::nullptr_t) { return !a; }
    template <class U>
    friend bool operator==(const Ref& a, const Ref<U>& b) {
        if (!a || !b) return !a && !b;
        return static_cast<const Object*>(a.mPtr.get()) == static_cast<const Object*>(b.Raw());
    }

private:
    T* Checked() const {
        if (!mPtr) throw Error("the object reference is null");
        if (mPtr->IsDestroyed()) throw DestroyedObjectError(mPtr->TypeName());
        return mPtr.get();
    }
    std::shared_ptr<T> mPtr;
};

// Declares the type name of an engine class; used in destroyed-object messages and by the type registry.
#define QZ_TYPE_NAME(NAME) \
    const char* TypeName() const override { return NAME; } \
    static constexpr const char* StaticTypeName() { return NAME; }

}  // namespace Engine
