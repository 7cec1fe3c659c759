/*
 * Builds tweens from accessors and a target, and hands them to the manager. The value factories
 * follow one path: check the accessors, wrap them in a value object that does the interpolation,
 * then let Register build the Tweener around it. Sequences skip the value side and go straight to
 * the manager.
 */
#include "engine/tween/Tweening.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/tween/ShakeValue.h"
#include "engine/tween/TweenValue.h"

namespace Engine::Tweening {

namespace {

template <class G, class S>
void CheckAccessors(const G& getter, const S& setter, const char* what) {
    // An empty std::function would throw only when first called, long after the faulty call, so it
    // is refused before a tween exists or is registered.
    if (!getter || !setter) {
        throw std::invalid_argument(std::string("Tweening::") + what +
                                    ": the getter and the setter must both be set");
    }
}

std::shared_ptr<Tweener> Register(std::unique_ptr<TweenValue> value, float duration, Ease ease) {
    auto tween = std::make_shared<Tweener>(std::move(value), duration, ease);
    TweenManager::Add(tween);
    return tween;
}

}  // namespace

template <Tweenable T>
std::shared_ptr<Tweener> To(std::type_identity_t<Getter<T>> getter, std::type_identity_t<Setter<T>> setter,
                            T endValue, float duration) {
    CheckAccessors(getter, setter, "To");
    return Register(std::make_unique<ValueOf<T>>(std::move(getter), std::move(setter), endValue), duration,
                    Ease::Unset);
}

// The body of To is visible only in this source file, so callers link against these
// instantiations. A type added to Tweenable needs a line here too, or its first use fails to link.
template std::shared_ptr<Tweener> To<float>(Getter<float>, Setter<float>, float, float);
template std::shared_ptr<Tweener> To<int>(Getter<int>, Setter<int>, int, float);
template std::shared_ptr<Tweener> To<Vector2>(Getter<Vector2>, Setter<Vector2>, Vector2, float);
template std::shared_ptr<Tweener> To<Vector3>(Getter<Vector3>, Setter<Vector3>, Vector3, float);
template std::shared_ptr<Tweener> To<Color>(Getter<Color>, Setter<Color>, Color, float);
template std::shared_ptr<Tweener> To<Quaternion>(Getter<Quaternion>, Setter<Quaternion>, Quaternion, float);

std::shared_ptr<Tweener> ToEuler(Getter<Quaternion> getter, Setter<Quaternion> setter, Vector3 endEuler,
                                 float duration) {
    CheckAccessors(getter, setter, "ToEuler");
    return Register(std::make_unique<EulerOf>(std::move(getter), std::move(setter), endEuler), duration,
                    Ease::Unset);
}

std::shared_ptr<Tweener> Shake(Getter<Vector3> getter, Setter<Vector3> setter, float duration, float strength,
                               int vibrato, float randomness, bool fadeOut) {
    return Shake(std::move(getter), std::move(setter), duration, Vector3(strength, strength, strength),
                 vibrato, randomness, fadeOut);
}

std::shared_ptr<Tweener> Shake(Getter<Vector3> getter, Setter<Vector3> setter, float duration,
                               Vector3 strength, int vibrato, float randomness, bool fadeOut) {
    CheckAccessors(getter, setter, "Shake");
    // The duration goes in twice: the shake value needs it to lay out its own motion, the tween to
    // run its clock. The linear ease leaves the shake's timing unbent.
    return Register(std::make_unique<ShakeValue>(std::move(getter), std::move(setter), duration, strength,
                                                 vibrato, randomness, fadeOut),
                    duration, Ease::Linear);
}

std::shared_ptr<Sequence> NewSequence() {
    auto sequence = std::make_shared<Sequence>();
    TweenManager::Add(sequence);
    return sequence;
}

}  // namespace Engine::Tweening
