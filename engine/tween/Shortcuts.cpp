/*
 * Connects the tween library to engine objects. AttachTo has the runtime step the tween manager
 * each frame, and the DO functions build tweens that read and write one property of a target. They
 * share one pattern: check the target, wrap its getter and setter, then attach a link and an
 * instance id. Drive does this for plain values, while the rotation functions repeat it by hand
 * because they build their tweens through ToEuler or Shake.
 */
#include "engine/tween/Shortcuts.h"

#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"

namespace Engine::Tweening {
namespace {

// Accessors hold the object weakly through its handle; the link stops the tween once it is destroyed.
template <class T>
std::function<bool()> LinkTo(const Ref<T>& obj) {
    // A weak pointer, so a running tween does not keep its target alive. Both tests are needed,
    // since an object can be destroyed while something still holds its memory.
    std::weak_ptr<T> weak = obj.Shared();
    return [weak] {
        auto p = weak.lock();
        return p && !p->IsDestroyed();
    };
}

// Called before the handle is dereferenced, so a bad target throws at the call that named it and
// no tween is made.
template <class T>
void Require(const Ref<T>& obj, const char* what) {
    if (!obj) throw Error(std::string(what) + ": the target is null or destroyed");
}

// V is deduced from the end value and fixes the type that is interpolated, so `end` must have the
// type the setter takes.
template <class T, class V, class Get, class Set>
std::shared_ptr<Tweener> Drive(const Ref<T>& obj, const char* what, Get get, Set set, V end, float duration) {
    Require(obj, what);
    T* raw = obj.Raw();
    // The accessors capture a bare pointer, which is valid only while the object lives. The link
    // set below is what reports that it is gone, so a tween built this way must not go without
    // one.
    auto tween = To<V>([raw, get] { return get(*raw); }, [raw, set](V v) { set(*raw, v); }, end, duration);
    tween->SetLink(LinkTo(obj));
    // The id is a plain value and, like the weak link, does not extend the target's life.
    tween->SetTarget(obj->GetInstanceID());
    return tween;
}

}  // namespace

void AttachTo(Runtime& runtime) {
    // A tween made during a frame starts counting in the next one, so its duration runs from when it was
    // made: a splash tweened at frame 1 for 2.5 s ends exactly 2.5 s later.
    TweenManager::SetFirstStepNextFrame(true);
    // The hook holds the runtime by reference and reads its clock anew each frame. Scaled and
    // unscaled deltas are both passed on. Each call adds another hook, so call this once per
    // runtime.
    runtime.AddHook(FramePhase::AfterUpdate, [&runtime] {
        TweenManager::Update(runtime.time().deltaTime, runtime.time().unscaledDeltaTime);
    });
}

std::shared_ptr<Tweener> DOFade(const Ref<UI::CanvasGroup>& group, float endAlpha, float duration) {
    return Drive(group, "DOFade", [](UI::CanvasGroup& g) { return g.alpha(); },
                 [](UI::CanvasGroup& g, float a) { g.SetAlpha(a); }, endAlpha, duration);
}

std::shared_ptr<Tweener> DOFade(const Ref<UI::Graphic>& graphic, float endAlpha, float duration) {
    return Drive(graphic, "DOFade", [](UI::Graphic& g) { return g.color().a; },
                 [](UI::Graphic& g, float a) {
                     // The colour is read again on every write and only its alpha replaced, so
                     // changes made to red, green or blue while the fade runs are kept.
                     Color c = g.color();
                     c.a = a;
                     g.SetColor(c);
                 },
                 endAlpha, duration);
}

// Works in world space: the position is read and written through the world accessors, so a parent
// that moves meanwhile does not shift the path. DOLocalMove is the variant that follows the
// parent.
std::shared_ptr<Tweener> DOMove(const Ref<Transform>& t, Vector3 end, float duration) {
    return Drive(t, "DOMove", [](Transform& x) { return x.position(); },
                 [](Transform& x, Vector3 v) { x.SetPosition(v); }, end, duration);
}

std::shared_ptr<Tweener> DOLocalMove(const Ref<Transform>& t, Vector3 end, float duration) {
    return Drive(t, "DOLocalMove", [](Transform& x) { return x.localPosition(); },
                 [](Transform& x, Vector3 v) { x.SetLocalPosition(v); }, end, duration);
}

// The end value is a Vector2, so only the two anchored coordinates are tweened.
std::shared_ptr<Tweener> DOAnchorPos(const Ref<RectTransform>& t, Vector2 end, float duration) {
    return Drive(t, "DOAnchorPos", [](RectTransform& x) { return x.anchoredPosition(); },
                 [](RectTransform& x, Vector2 v) { x.SetAnchoredPosition(v); }, end, duration);
}

std::shared_ptr<Tweener> DOScale(const Ref<Transform>& t, Vector3 end, float duration) {
    return Drive(t, "DOScale", [](Transform& x) { return x.localScale(); },
                 [](Transform& x, Vector3 v) { x.SetLocalScale(v); }, end, duration);
}

std::shared_ptr<Tweener> DORotate(const Ref<Transform>& t, Vector3 endEuler, float duration) {
    Require(t, "DORotate");
    Transform* raw = t.Raw();
    // The accessors exchange quaternions while the target is given in Euler angles, a mix Drive
    // cannot express with its single value type.
    auto tween = ToEuler([raw] { return raw->rotation(); }, [raw](Quaternion q) { raw->SetRotation(q); }, endEuler,
                         duration);
    tween->SetLink(LinkTo(t));
    tween->SetTarget(t->GetInstanceID());
    return tween;
}

std::shared_ptr<Tweener> DOLocalRotate(const Ref<Transform>& t, Vector3 endEuler, float duration) {
    Require(t, "DOLocalRotate");
    Transform* raw = t.Raw();
    // Same build as DORotate, but on the rotation relative to the parent.
    auto tween = ToEuler([raw] { return raw->localRotation(); }, [raw](Quaternion q) { raw->SetLocalRotation(q); },
                         endEuler, duration);
    tween->SetLink(LinkTo(t));
    tween->SetTarget(t->GetInstanceID());
    return tween;
}

std::shared_ptr<Tweener> DOShakeRotation(const Ref<Transform>& t, float duration, float strength, int vibrato,
                                         float randomness, bool fadeOut) {
    Require(t, "DOShakeRotation");
    Transform* raw = t.Raw();
    // Shakes the local Euler angles, so the offsets are added in degrees per axis and no
    // quaternion is involved.
    auto tween = Shake([raw] { return raw->localEulerAngles(); }, [raw](Vector3 e) { raw->SetLocalEulerAngles(e); },
                       duration, strength, vibrato, randomness, fadeOut);
    tween->SetLink(LinkTo(t));
    tween->SetTarget(t->GetInstanceID());
    return tween;
}

std::shared_ptr<Tweener> DOSortingOrder(const Ref<UI::Canvas>& canvas, int end, float duration) {
    // Drive checks the target as well, but the next line already dereferences it.
    Require(canvas, "DOSortingOrder");
    // Switched on at the call, not when the tween starts, and not switched back here when it ends.
    canvas->SetOverrideSorting(true);
    // The end value is an int, so V is int and the setter receives whole sorting orders.
    return Drive(canvas, "DOSortingOrder", [](UI::Canvas& c) { return c.sortingOrder(); },
                 [](UI::Canvas& c, int v) { c.SetSortingOrder(v); }, end, duration);
}

}  // namespace Engine::Tweening
