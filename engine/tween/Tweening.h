#pragma once
// The tween library: what it offers in one include.
//
//   auto t = Tweening::To<float>([&] { return alpha; }, [&](float a) { alpha = a; }, 0.0f, 0.3f);
//   t->SetEase(Ease::Linear).SetLink([handle] { return handle.IsAlive(); }).OnComplete(done);
//
// Every factory creates one tween, hands it to the TweenManager (which steps it from the next
// TweenManager::Update on and keeps it alive until it is killed or completes) and returns it; keeping the
// returned pointer is optional. Tweeners use the library's default ease, OutQuad; shakes use Linear and
// sequences map their timeline linearly. The getter and setter must stay valid for the tween's life; give
// the tween a link when they reach an object that can be destroyed. A dropped tween releases its callbacks
// and accessors, so a callback holding its own tween does not keep it alive for ever. A missing getter or
// setter throws std::invalid_argument.
#include <concepts>
#include <memory>
#include <type_traits>

#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Sequence.h"
#include "engine/tween/Tween.h"
#include "engine/tween/TweenManager.h"
#include "engine/tween/Tweener.h"

namespace Engine::Tweening {

// The value types a Tweener can drive. int rounds to nearest (halves away from zero); Quaternion
// interpolates spherically.
template <class T>
concept Tweenable = std::same_as<T, float> || std::same_as<T, int> || std::same_as<T, Vector2> ||
    std::same_as<T, Vector3> || std::same_as<T, Color> || std::same_as<T, Quaternion>;

// Drives a value from what `getter` returns when the tween starts to `endValue` over `duration` seconds.
// T comes from `endValue`: write 1.0f for a float, 1 for an int.
template <Tweenable T>
std::shared_ptr<Tweener> To(std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter,
                            T endValue, float duration);

// Drives a rotation through its Euler angles (degrees), angle by angle from the angles it reports at the
// start to `endEuler`.
std::shared_ptr<Tweener> ToEuler(Getter<Quaternion> getter, Setter<Quaternion> setter, Vector3 endEuler,
                                 float duration);

// Shakes a rotation given as Euler angles (degrees) around its value at the start, and brings it back
// exactly to that value at the end. `strength` is the largest offset per axis (a float: the same on
// every axis, as the length of the offset); `vibrato` is the number of direction changes per second;
// `randomness` (0..180 degrees) how far each new direction may turn away from straight back; with
// `fadeOut` the offsets shrink to 0 towards the end. Uses TweenManager::Random.
std::shared_ptr<Tweener> Shake(Getter<Vector3> getter, Setter<Vector3> setter, float duration, float strength,
                               int vibrato = 10, float randomness = 90, bool fadeOut = true);
std::shared_ptr<Tweener> Shake(Getter<Vector3> getter, Setter<Vector3> setter, float duration,
                               Vector3 strength, int vibrato = 10, float randomness = 90,
                               bool fadeOut = true);

// An empty sequence, handed to the manager.
std::shared_ptr<Sequence> NewSequence();

}  // namespace Engine::Tweening
