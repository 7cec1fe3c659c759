/*
 * Connects the playback run by the Tween base to a single TweenValue: the start is captured with
 * the relative and from flags, then each step turns a time within the loop into an eased number
 * for the value to apply.
 */
#include "engine/tween/Tweener.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/tween/TweenValue.h"

namespace Engine::Tweening {

Tweener::Tweener(std::unique_ptr<TweenValue> value, float duration, Ease ease)
    : Tween(duration, ease), mValue(std::move(value)) {
    if (!mValue) throw std::invalid_argument("Tweener: no value to drive");
}

Tweener::~Tweener() = default;

Tweener& Tweener::SetRelative(bool relative) {
    if (Started())
        throw std::logic_error("Tweener::SetRelative: tween " + std::to_string(Id()) +
                               " has already started");
    mRelative = relative;
    return *this;
}

Tweener& Tweener::From(bool from) {
    if (Started())
        throw std::logic_error("Tweener::From: tween " + std::to_string(Id()) + " has already started");
    mFrom = from;
    return *this;
}

void Tweener::CaptureStart() {
    mValue->Capture(mRelative, mFrom);
}

void Tweener::ApplyLoop(double loop, double inLoop, bool) {
    const double duration = Duration();
    double t = inLoop;
    // Odd loops of a yoyo mirror the time: with a duration of 2 and inLoop 0.5, loop 1 evaluates
    // the ease at 1.5 and loop 2 at 0.5 again.
    if (GetLoopType() == LoopType::Yoyo && std::fmod(loop, 2.0) != 0) t = duration - inLoop;
    mValue->Apply(
        Evaluate(GetEase(), static_cast<float>(t), static_cast<float>(duration), Overshoot(), Period()));
}

void Tweener::ApplyStart() {
    mValue->Apply(0);
}

void Tweener::Release() {
    Tween::Release();
    mValue->Release();
}

}  // namespace Engine::Tweening
