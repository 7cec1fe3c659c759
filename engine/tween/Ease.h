#pragma once
// Easing curves. The numbering is part of the script surface: scripts pass these integers, so codes are
// never renumbered.
//
// The library's default ease is OutQuad. Unset means "use the default", and so does any integer outside
// 0..35 handed to EaseFromInt.
//
// The Penner curves follow Robert Penner's formulas, with two parameters:
// - overshootOrAmplitude: for the Back curves the overshoot (1.70158 gives the classic 10% overshoot);
//   for the Elastic curves the amplitude, where values below 1 count as 1 (Penner's rule: the curve
//   must reach the end value); for the Flash curves the number of flashes (see below).
// - period: for the Elastic curves the oscillation period in the same unit as time; 0 picks Penner's
//   default of 0.3 x duration (0.45 x duration for InOutElastic). For the Flash curves the damping.
//
// Flash curves (our own): the value blinks between start and end.
//   n = round(overshootOrAmplitude), at least 1 (so the default 1.70158 gives 2 flashes);
//   w(x) = (1 - cos((2n - 1) * pi * x)) / 2, which reaches the end value n times and dips back to
//   the start value n - 1 times in between, finishing on the end value;
//   period, clamped to -1..1, damps the blinking towards the straight ramp x: with d > 0 the damping
//   grows towards the end, value = w + (x - w) * d * x; with d < 0 it fades out from the start,
//   value = w + (x - w) * (-d) * (1 - x); 0 means no damping.
//   Flash is that curve on linear time; InFlash, OutFlash and InOutFlash run it on InQuad, OutQuad and
//   InOutQuad time, so the flashes bunch up towards the end, the start, or both ends.
//
// Every curve gives exactly 0 at time 0 and exactly 1 at time = duration; time is clamped to
// 0..duration, and a duration of 0 (or less) gives 1.

namespace Engine::Tweening {

enum class Ease {
    Unset = 0,
    Linear = 1,
    InSine = 2,
    OutSine = 3,
    InOutSine = 4,
    InQuad = 5,
    OutQuad = 6,
    InOutQuad = 7,
    InCubic = 8,
    OutCubic = 9,
    InOutCubic = 10,
    InQuart = 11,
    OutQuart = 12,
    InOutQuart = 13,
    InQuint = 14,
    OutQuint = 15,
    InOutQuint = 16,
    InExpo = 17,
    OutExpo = 18,
    InOutExpo = 19,
    InCirc = 20,
    OutCirc = 21,
    InOutCirc = 22,
    InElastic = 23,
    OutElastic = 24,
    InOutElastic = 25,
    InBack = 26,
    OutBack = 27,
    InOutBack = 28,
    InBounce = 29,
    OutBounce = 30,
    InOutBounce = 31,
    Flash = 32,
    InFlash = 33,
    OutFlash = 34,
    InOutFlash = 35,
};

inline constexpr Ease DEFAULT_EASE = Ease::OutQuad;
inline constexpr int EASE_CODE_COUNT = 36;
inline constexpr float DEFAULT_OVERSHOOT = 1.70158f;

// The ease for a script's integer code; codes outside 0..35 give DEFAULT_EASE.
Ease EaseFromInt(int code);

// Unset resolved to DEFAULT_EASE; every other ease unchanged.
Ease Resolve(Ease ease);

// The eased fraction (0 at time 0, 1 at time = duration) of the curve at `time`.
float Evaluate(Ease ease, float time, float duration, float overshootOrAmplitude = DEFAULT_OVERSHOOT,
               float period = 0);

}  // namespace Engine::Tweening
