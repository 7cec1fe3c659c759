#pragma once
// A tween that drives one value through a getter and a setter. The getter is read once, when the tween
// starts (after its delay), not when it is created; the setter receives the value on every step and
// exactly the end value on the last one. Create tweeners with the factories in Tweening.h.
#include <functional>
#include <memory>

#include "engine/tween/Tween.h"

namespace Engine::Tweening {

class TweenValue;

// How a tween reads and writes the value it drives.
template <class T>
using Getter = std::function<T()>;
template <class T>
using Setter = std::function<void(T)>;

class Tweener final : public Tween {
public:
    // Takes the value side; the factories build it.
    Tweener(std::unique_ptr<TweenValue> value, float duration, Ease ease = Ease::Unset);
    ~Tweener() override;

    // The end value counts as an offset from the start value (for a rotation: a rotation applied after it).
    // Throws std::logic_error once started.
    Tweener& SetRelative(bool relative = true);
    // Plays backwards: from the given value (relative: start plus it) to the value read at the start.
    // Throws std::logic_error once started.
    Tweener& From(bool from = true);

private:
    void CaptureStart() override;
    void ApplyLoop(double loop, double inLoop, bool atEnd) override;
    void ApplyStart() override;
    void Release() override;

    std::unique_ptr<TweenValue> mValue;
    bool mRelative = false;
    bool mFrom = false;
};

}  // namespace Engine::Tweening
