#pragma once
// Behaviours with the full lifecycle: Awake, OnEnable, Start, Update, LateUpdate, FixedUpdate, OnDisable,
// OnDestroy; routines; Invoke and InvokeRepeating.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace Engine {

class MonoBehaviour : public Behaviour {
public:
    QZ_TYPE_NAME("MonoBehaviour")
    MonoBehaviour() = default;
    MonoBehaviour(const MonoBehaviour& o) : Behaviour(o) {}

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The default per-frame steps note that they are not overridden, so the frame loop stops calling
    // them; an override must not call these base versions.
    virtual void Update() { mSkipSteps |= kSkipUpdate; }
    virtual void LateUpdate() { mSkipSteps |= kSkipLateUpdate; }
    virtual void FixedUpdate() { mSkipSteps |= kSkipFixedUpdate; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // An engine message addressed to this behaviour's object by name; true when handled.
    virtual bool OnEngineMessage(const std::string& /*method*/, const std::string& /*argument*/) { return false; }

    // Runs the routine until its first wait; it stops when this object is destroyed or deactivated.
    Coroutine StartCoroutine(Routine routine);
    void StopCoroutine(const Coroutine& c) { c.Stop(); }
    void StopAllCoroutines();

    // Calls fn after delay seconds of game time (again every rate seconds for InvokeRepeating), while this
    // behaviour lives; name serves CancelInvoke and IsInvoking.
    void Invoke(std::string name, std::function<void()> fn, float delay);
    void InvokeRepeating(std::string name, std::function<void()> fn, float delay, float rate);
    void CancelInvoke();
    void CancelInvoke(const std::string& name);
    bool IsInvoking(const std::string& name) const;
    bool IsInvoking() const;

    bool started() const { return mStarted; }

protected:
    void OnAwakeInternal() override { Awake(); }
    void OnEnableInternal() override;
    void OnDisableInternal() override;
    void OnDestroyInternal() override;

private:
    friend class Runtime;
    static constexpr unsigned kSkipUpdate = 1, kSkipLateUpdate = 2, kSkipFixedUpdate = 4;
    static constexpr int kSteps = 3;  // Update, LateUpdate, FixedUpdate: the runtime's list of each
    unsigned mSkipSteps = 0;
    bool mStarted = false;
    bool mStartQueued = false;
    bool mRegistered = false;             // in the runtime's step lists while enabled and active
    int mStepSlot[kSteps] = {-1, -1, -1};  // index in each step's list; -1 when not in it
    int mStartSlot = -1;                   // index in the runtime's start queue
};

}  // namespace Engine
