/*
 * Drives the life cycle of components and ties scripts to the Runtime. Behaviour turns enabling,
 * activation and destruction into paired hooks: mEnabled is what was asked for, mEnabledActive
 * whether the enable hook has run without its disable. MonoBehaviour fills in those hooks by
 * registering with the Runtime, queueing its start and ending its coroutines and delayed calls.
 * Delayed calls live in a list of the Runtime and are found there by their behaviour pointer.
 */
#include "engine/core/Component.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"

namespace Engine {

Ref<GameObject> Component::gameObject() const {
    if (!mGameObject) return nullptr;
    // Rebuilds shared ownership from the raw pointer, which requires the game object to be held by
    // a shared_ptr.
    return Ref<GameObject>(std::static_pointer_cast<GameObject>(mGameObject->shared_from_this()));
}

Ref<Transform> Component::transform() const { return mGameObject ? mGameObject->transform() : Ref<Transform>(); }

const std::string& Component::objectName() const {
    // Static because a reference is returned and must outlive the call.
    static const std::string empty;
    return mGameObject ? mGameObject->name() : empty;
}

void Behaviour::SetEnabled(bool enabled) {
    if (mEnabled == enabled) return;
    mEnabled = enabled;
    // On an inactive object only the flag changes; it takes effect when HandleActivated runs
    // later.
    if (IsDestroyed() || !mGameObject || !mGameObject->activeInHierarchy()) return;
    if (enabled) {
        HandleActivated();
    } else if (mEnabledActive) {
        // Cleared before the hook, so a disable or deactivation from inside it does not run it
        // twice.
        mEnabledActive = false;
        OnDisableInternal();
    }
}

// An exception from Awake or OnEnable is logged like one from Update: the activation goes on.
void Behaviour::HandleActivated() {
    if (!mAwoken) {
        // Set before the call, so Awake runs once even if it throws or causes another activation.
        mAwoken = true;
        try {
            OnAwakeInternal();
        } catch (const std::exception& e) {
            Log::Error("Awake of '" + objectName() + "' (" + TypeName() + "): " + e.what());
        }
        // Awake may have disabled, deactivated or destroyed us.
        if (IsDestroyed() || !mGameObject || !mGameObject->activeInHierarchy()) return;
    }
    // Both flags are read after Awake. If Awake turned the component off and on again, the nested
    // call has already run OnEnable and this one skips it.
    if (mEnabled && !mEnabledActive) {
        mEnabledActive = true;
        try {
            OnEnableInternal();
        } catch (const std::exception& e) {
            Log::Error("OnEnable of '" + objectName() + "' (" + TypeName() + "): " + e.what());
        }
    }
}

void Behaviour::HandleDeactivated() {
    if (mEnabledActive) {
        mEnabledActive = false;
        OnDisableInternal();
    }
}

void Behaviour::HandleDestroy() {
    // Disable comes before destroy. A component that never awoke gets neither hook, since
    // mEnabledActive is set only after mAwoken.
    HandleDeactivated();
    if (mAwoken) OnDestroyInternal();
}

void MonoBehaviour::OnEnableInternal() {
    auto& rt = Runtime::Current();
    // Registration precedes OnEnable, so if that throws, the behaviour is still registered and a
    // later disable undoes it.
    rt.RegisterBehaviour(this);
    if (!mStarted) rt.QueueStart(this);
    OnEnable();
}

void MonoBehaviour::OnDisableInternal() {
    Runtime::Current().UnregisterBehaviour(this);
    OnDisable();
}

void MonoBehaviour::OnDestroyInternal() {
    // Runs first, so that delayed calls made by OnDestroy are cancelled as well.
    OnDestroy();
    StopAllCoroutines();
    CancelInvoke();
}

Coroutine MonoBehaviour::StartCoroutine(Routine routine) {
    if (IsDestroyed()) throw DestroyedObjectError(TypeName());
    if (!mGameObject || !mGameObject->activeInHierarchy())
        throw Error("Coroutine couldn't be started because the game object '" + objectName() + "' is inactive");
    return Runtime::Current().routines().Start(std::move(routine), shared_from_this());
}

void MonoBehaviour::StopAllCoroutines() {
    if (auto* rt = Runtime::TryCurrent()) rt->routines().StopOwnedBy(this);
}

void MonoBehaviour::Invoke(std::string name, std::function<void()> fn, float delay) {
    // The rate of -1 marks a call that does not repeat.
    InvokeRepeating(std::move(name), std::move(fn), delay, -1);
}

void MonoBehaviour::InvokeRepeating(std::string name, std::function<void()> fn, float delay, float rate) {
    auto& rt = Runtime::Current();
    // The due time is absolute: at time 10 a delay of 2.5 gives 12.5. The raw pointer is what
    // cancelling and IsInvoking compare.
    rt.invokes().push_back({shared_from_this(), this, std::move(name), std::move(fn), rt.time().time + delay,
                            rate, false});
}

// Entries are marked, not erased, so cancelling leaves the list's iterators valid.
void MonoBehaviour::CancelInvoke() {
    if (auto* rt = Runtime::TryCurrent())
        for (auto& e : rt->invokes())
            if (e.behaviour == this) e.cancelled = true;
}

// Cancels every entry of this behaviour with that name, not just the first.
void MonoBehaviour::CancelInvoke(const std::string& name) {
    if (auto* rt = Runtime::TryCurrent())
        for (auto& e : rt->invokes())
            if (e.behaviour == this && e.name == name) e.cancelled = true;
}

bool MonoBehaviour::IsInvoking(const std::string& name) const {
    auto* rt = Runtime::TryCurrent();
    if (!rt) return false;
    // Cancelled entries can still be in the list, so they have to be skipped here.
    return std::any_of(rt->invokes().begin(), rt->invokes().end(),
                       [&](auto& e) { return e.behaviour == this && !e.cancelled && e.name == name; });
}

bool MonoBehaviour::IsInvoking() const {
    auto* rt = Runtime::TryCurrent();
    if (!rt) return false;
    return std::any_of(rt->invokes().begin(), rt->invokes().end(),
                       [&](auto& e) { return e.behaviour == this && !e.cancelled; });
}

}  // namespace Engine
