/*
 * Turns elapsed time into an eased fraction. Evaluate settles the ends and bad input first,
 * resolves the ease, then hands the open interval between 0 and duration to EvaluateInside, which
 * picks the formula. Several formulas only come near 0 or 1 at their ends, so they rely on those
 * early returns. The work is done in double and narrowed to float once, at the end.
 */
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>

namespace Engine::Tweening {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 2 * PI;
constexpr double HALF_PI = PI / 2;

// Four parabolas with the same curvature, each shifted to its own centre. They meet at height 1:
// at t = 1/2.75 the first gives 7.5625 / 7.5625 = 1, and the second then dips to 0.75 at 1.5/2.75.
double OutBounce(double t, double d) {
    t /= d;
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

// The bounce out played backwards and upside down, so the small bounces come first.
double InBounce(double t, double d) {
    return 1 - OutBounce(d - t, d);
}

// Penner's amplitude rule: below the distance travelled (1 here) the amplitude is raised to it, and the
// phase shift becomes a quarter period.
double ElasticShift(double& a, double p) {
    // `a` is a reference because the caller must scale its wave by the raised amplitude too. The
    // negated test also catches NaN.
    if (!(a >= 1)) {
        a = 1;
        return p / 4;
    }
    // This shift makes a * sin(-s * 2pi / p) equal -1 for every a of 1 or more, which is what lets
    // the curves meet their end values. With a = 2 it is p / 12.
    return p / TWO_PI * std::asin(1 / a);
}

// A sine wave that grows by 2^10 over the duration. The phase uses t * d, not the fraction,
// because the period is in time units.
double InElastic(double t, double d, double a, double p) {
    t /= d;
    if (!(p > 0)) p = d * 0.3;
    double s = ElasticShift(a, p);
    t -= 1;
    return -(a * std::pow(2.0, 10 * t) * std::sin((t * d - s) * TWO_PI / p));
}

double OutElastic(double t, double d, double a, double p) {
    t /= d;
    if (!(p > 0)) p = d * 0.3;
    double s = ElasticShift(a, p);
    return a * std::pow(2.0, -10 * t) * std::sin((t * d - s) * TWO_PI / p) + 1;
}

// Time is rescaled to -1..1 around the middle, with a growing wave before it and a fading one
// after. Both halves give 0.5 at t = 0, so there is no jump.
double InOutElastic(double t, double d, double a, double p) {
    t /= d / 2;
    if (!(p > 0)) p = d * (0.3 * 1.5);
    double s = ElasticShift(a, p);
    t -= 1;
    if (t < 0) return -0.5 * (a * std::pow(2.0, 10 * t) * std::sin((t * d - s) * TWO_PI / p));
    return a * std::pow(2.0, -10 * t) * std::sin((t * d - s) * TWO_PI / p) * 0.5 + 1;
}

double InOutQuad(double x) {
    if (x < 0.5) return 2 * x * x;
    double u = -2 * x + 2;
    return 1 - u * u / 2;
}

// The count is capped at 1000 before rounding, so the cast to int always fits. With 2 flashes the
// wave peaks at x = 1/3, is back at 0 at 2/3 and ends at 1.
double FlashCurve(double x, double flashes, double period) {
    int n = flashes >= 1 ? static_cast<int>(std::lround(std::min(flashes, 1000.0))) : 1;
    double w = 0.5 * (1 - std::cos((2 * n - 1) * PI * x));
    double damp = 0;
    if (period > 0) {
        damp = std::min(period, 1.0) * x;
    } else if (period < 0) {
        damp = std::min(-period, 1.0) * (1 - x);
    }
    // With 2 flashes and period 1, x = 2/3 gives w = 0 and damp = 2/3, so the result is 4/9
    // instead of 0.
    return w + (x - w) * damp;
}

// `s` is overshootOrAmplitude: the Back overshoot, the Elastic amplitude or the Flash count.
double EvaluateInside(Ease ease, double t, double d, double s, double period) {
    // Most curves need only the fraction. Elastic and Bounce take t and d themselves.
    const double x = t / d;
    switch (ease) {
        case Ease::Unset:
        case Ease::Linear:
            return x;
        case Ease::InSine:
            return 1 - std::cos(x * HALF_PI);
        case Ease::OutSine:
            return std::sin(x * HALF_PI);
        case Ease::InOutSine:
            return -0.5 * (std::cos(PI * x) - 1);
        case Ease::InQuad:
            return x * x;
        case Ease::OutQuad:
            return -x * (x - 2);
        case Ease::InOutQuad:
            return InOutQuad(x);
        case Ease::InCubic:
            return x * x * x;
        case Ease::OutCubic: {
            double u = x - 1;
            return u * u * u + 1;
        }
        // The in-out power curves share this shape: u runs 0..2, the first half is the in curve at
        // half height, and subtracting 2 brings the second half to -1..0. For x = 0.75, u becomes
        // -0.5 and the result is 0.5 * (2 - 0.125) = 0.9375.
        case Ease::InOutCubic: {
            double u = x * 2;
            if (u < 1) return 0.5 * u * u * u;
            u -= 2;
            return 0.5 * (u * u * u + 2);
        }
        case Ease::InQuart:
            return x * x * x * x;
        case Ease::OutQuart: {
            double u = x - 1;
            return -(u * u * u * u - 1);
        }
        // An even power loses the sign of u, so the second half is negated here, unlike in the
        // cubic and quintic forms.
        case Ease::InOutQuart: {
            double u = x * 2;
            if (u < 1) return 0.5 * u * u * u * u;
            u -= 2;
            return -0.5 * (u * u * u * u - 2);
        }
        case Ease::InQuint:
            return x * x * x * x * x;
        case Ease::OutQuint: {
            double u = x - 1;
            return u * u * u * u * u + 1;
        }
        case Ease::InOutQuint: {
            double u = x * 2;
            if (u < 1) return 0.5 * u * u * u * u * u;
            u -= 2;
            return 0.5 * (u * u * u * u * u + 2);
        }
        // Near x = 0 this is still about 2^-10, not 0; the exact 0 comes from Evaluate.
        case Ease::InExpo:
            return std::pow(2.0, 10 * (x - 1));
        case Ease::OutExpo:
            return 1 - std::pow(2.0, -10 * x);
        case Ease::InOutExpo: {
            double u = x * 2;
            if (u < 1) return 0.5 * std::pow(2.0, 10 * (u - 1));
            return 0.5 * (2 - std::pow(2.0, -10 * (u - 1)));
        }
        case Ease::InCirc:
            return -(std::sqrt(1 - x * x) - 1);
        case Ease::OutCirc: {
            double u = x - 1;
            return std::sqrt(1 - u * u);
        }
        case Ease::InOutCirc: {
            double u = x * 2;
            if (u < 1) return -0.5 * (std::sqrt(1 - u * u) - 1);
            u -= 2;
            return 0.5 * (std::sqrt(1 - u * u) + 1);
        }
        case Ease::InElastic:
            return InElastic(t, d, s, period);
        case Ease::OutElastic:
            return OutElastic(t, d, s, period);
        case Ease::InOutElastic:
            return InOutElastic(t, d, s, period);
        // The result goes below 0 early on: with s = 1.70158, x = 0.5 gives about -0.088. Callers
        // must accept fractions outside 0..1.
        case Ease::InBack:
            return x * x * ((s + 1) * x - s);
        case Ease::OutBack: {
            double u = x - 1;
            return u * u * ((s + 1) * u + s) + 1;
        }
        case Ease::InOutBack: {
            // Each half is drawn at half height, which would halve the overshoot. The larger k
            // makes up for it, keeping about 0.1 for s = 1.70158.
            double k = s * 1.525;
            double u = x * 2;
            if (u < 1) return 0.5 * (u * u * ((k + 1) * u - k));
            u -= 2;
            return 0.5 * (u * u * ((k + 1) * u + k) + 2);
        }
        case Ease::InBounce:
            return InBounce(t, d);
        case Ease::OutBounce:
            return OutBounce(t, d);
        // Doubling t lets each half run a full bounce: t = 0.75 * d asks OutBounce for its middle,
        // and the result is halved and lifted by 0.5.
        case Ease::InOutBounce:
            if (t < d / 2) return InBounce(t * 2, d) * 0.5;
            return OutBounce(t * 2 - d, d) * 0.5 + 0.5;
        case Ease::Flash:
            return FlashCurve(x, s, period);
        case Ease::InFlash:
            return FlashCurve(x * x, s, period);
        case Ease::OutFlash:
            return FlashCurve(-x * (x - 2), s, period);
        case Ease::InOutFlash:
            return FlashCurve(InOutQuad(x), s, period);
    }
    return x;
}

}  // namespace

// Code 0 is in range and comes back as Unset; it turns into the default only in Resolve.
Ease EaseFromInt(int code) {
    if (code < 0 || code >= EASE_CODE_COUNT) return DEFAULT_EASE;
    return static_cast<Ease>(code);
}

// The range is tested again because an Ease can be cast from any integer without going through
// EaseFromInt.
Ease Resolve(Ease ease) {
    int code = static_cast<int>(ease);
    if (ease == Ease::Unset || code < 0 || code >= EASE_CODE_COUNT) return DEFAULT_EASE;
    return ease;
}

float Evaluate(Ease ease, float time, float duration, float overshootOrAmplitude, float period) {
    // The ends are exact for every curve, so a finished tween lands on its end value bit for bit.
    if (!(duration > 0)) return 1;
    // Duration is tested before time, so a zero-length tween at time 0 counts as finished. The
    // negated tests also catch NaN: a NaN duration gives 1, a NaN time 0.
    if (!(time > 0)) return 0;
    if (time >= duration) return 1;
    double s = std::isfinite(overshootOrAmplitude) ? overshootOrAmplitude : DEFAULT_OVERSHOOT;
    double p = std::isfinite(period) ? period : 0;
    return static_cast<float>(EvaluateInside(Resolve(ease), time, duration, s, p));
}

}  // namespace Engine::Tweening
