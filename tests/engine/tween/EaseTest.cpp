// Easing curves against closed forms written here independently, on x = time / duration.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/tween/Ease.h"

namespace Engine::Tweening {
namespace {

constexpr double PI = 3.14159265358979323846;
// It has to be a constant expression: CURVES brace-initialises a float from this double, which the
// language allows only for constants that fit.
constexpr double C1 = 1.70158;

// Four parabolas that join at height 1. At x = 1 / d1 the first gives 7.5625 / 2.75² = 1, and the
// second gives 0.25 + 0.75 = 1.
double OutBounceRef(double x) {
    const double n1 = 7.5625, d1 = 2.75;
    if (x < 1 / d1) return n1 * x * x;
    // The added constant is the low point of each bounce: 0.75, 0.9375 and 0.984375 lie 1/4, 1/16
    // and 1/64 below 1. The last parabola reaches 1 again at x = 1.
    if (x < 2 / d1) return n1 * (x - 1.5 / d1) * (x - 1.5 / d1) + 0.75;
    if (x < 2.5 / d1) return n1 * (x - 2.25 / d1) * (x - 2.25 / d1) + 0.9375;
    return n1 * (x - 2.625 / d1) * (x - 2.625 / d1) + 0.984375;
}

// Elastic with amplitude a and period p (both relative to the distance and duration).
double InElasticRef(double x, double a, double p) {
    // The phase shift makes the curve end on 1: at x = 1 the sine is -1 / a, and -a times that is
    // 1. asin needs a >= 1. With p = 0.3, a = 1 gives s = 0.075 and a = 1.70158 gives about 0.03.
    double s = p / (2 * PI) * std::asin(1 / a);
    return -a * std::pow(2, 10 * (x - 1)) * std::sin((x - 1 - s) * 2 * PI / p);
}

// At x = 0 the sine is -1 / a, so the result is -1 + 1 = 0. This mirrors InElasticRef only for a =
// 1, where the shift is a quarter period; for larger amplitudes the two differ, so each has its
// own formula.
double OutElasticRef(double x, double a, double p) {
    double s = p / (2 * PI) * std::asin(1 / a);
    return a * std::pow(2, -10 * x) * std::sin((x - s) * 2 * PI / p) + 1;
}

// One row of the comparison table: the curve to evaluate and the formula it has to match.
struct Curve {
    const char* name;
    Ease ease;
    // Passed as the fourth argument of Evaluate. The period is not part of a row, so it keeps its
    // default.
    float overshootOrAmplitude;
    // Takes x from 0 to 1. A plain function pointer is enough because the lambdas capture nothing.
    double (*reference)(double);
};

// Rows that share an Ease differ in amplitude, and the name tells them apart in a failure message.
// The flash curves are not here; they have their own test below.
const Curve CURVES[] = {
    {"Linear", Ease::Linear, C1, [](double x) { return x; }},
    {"InSine", Ease::InSine, C1, [](double x) { return 1 - std::cos(x * PI / 2); }},
    {"OutSine", Ease::OutSine, C1, [](double x) { return std::sin(x * PI / 2); }},
    {"InOutSine", Ease::InOutSine, C1, [](double x) { return -(std::cos(PI * x) - 1) / 2; }},
    {"InQuad", Ease::InQuad, C1, [](double x) { return x * x; }},
    {"OutQuad", Ease::OutQuad, C1, [](double x) { return 1 - (1 - x) * (1 - x); }},
    {"InOutQuad", Ease::InOutQuad, C1,
     [](double x) { return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2; }},
    {"InCubic", Ease::InCubic, C1, [](double x) { return x * x * x; }},
    {"OutCubic", Ease::OutCubic, C1, [](double x) { return 1 - std::pow(1 - x, 3); }},
    {"InOutCubic", Ease::InOutCubic, C1,
     [](double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2; }},
    {"InQuart", Ease::InQuart, C1, [](double x) { return std::pow(x, 4); }},
    {"OutQuart", Ease::OutQuart, C1, [](double x) { return 1 - std::pow(1 - x, 4); }},
    {"InOutQuart", Ease::InOutQuart, C1,
     [](double x) { return x < 0.5 ? 8 * std::pow(x, 4) : 1 - std::pow(-2 * x + 2, 4) / 2; }},
    {"InQuint", Ease::InQuint, C1, [](double x) { return std::pow(x, 5); }},
    {"OutQuint", Ease::OutQuint, C1, [](double x) { return 1 - std::pow(1 - x, 5); }},
    {"InOutQuint", Ease::InOutQuint, C1,
     [](double x) { return x < 0.5 ? 16 * std::pow(x, 5) : 1 - std::pow(-2 * x + 2, 5) / 2; }},
    {"InExpo", Ease::InExpo, C1, [](double x) { return std::pow(2, 10 * x - 10); }},
    {"OutExpo", Ease::OutExpo, C1, [](double x) { return 1 - std::pow(2, -10 * x); }},
    {"InOutExpo", Ease::InOutExpo, C1,
     [](double x) { return x < 0.5 ? std::pow(2, 20 * x - 10) / 2 : (2 - std::pow(2, -20 * x + 10)) / 2; }},
    {"InCirc", Ease::InCirc, C1, [](double x) { return 1 - std::sqrt(1 - x * x); }},
    {"OutCirc", Ease::OutCirc, C1, [](double x) { return std::sqrt(1 - (x - 1) * (x - 1)); }},
    {"InOutCirc", Ease::InOutCirc, C1,
     [](double x) {
         // Both halves give 0.5 at x = 0.5. At x = 0.25 the first gives (1 - sqrt(0.75)) / 2,
         // about 0.067.
         return x < 0.5 ? (1 - std::sqrt(1 - std::pow(2 * x, 2))) / 2
                        : (std::sqrt(1 - std::pow(-2 * x + 2, 2)) + 1) / 2;
     }},
    {"InBack", Ease::InBack, C1, [](double x) { return (C1 + 1) * x * x * x - C1 * x * x; }},
    {"OutBack", Ease::OutBack, C1,
     [](double x) { return 1 + (C1 + 1) * std::pow(x - 1, 3) + C1 * std::pow(x - 1, 2); }},
    {"InOutBack", Ease::InOutBack, C1,
     [](double x) {
         // The in/out form uses a larger overshoot, about 2.595. At x = 0.5 it cancels out and
         // both halves give 0.5; at x = 0.25 the curve is near -0.1, so the samples also cover the
         // part below zero.
         const double c2 = C1 * 1.525;
         return x < 0.5 ? (std::pow(2 * x, 2) * ((c2 + 1) * 2 * x - c2)) / 2
                        : (std::pow(2 * x - 2, 2) * ((c2 + 1) * (x * 2 - 2) + c2) + 2) / 2;
     }},
    // Amplitude 1 (and anything below, which is raised to 1): the textbook elastic forms.
    {"InElastic a=1", Ease::InElastic, 1,
     [](double x) { return -std::pow(2, 10 * x - 10) * std::sin((x * 10 - 10.75) * (2 * PI / 3)); }},
    {"OutElastic a=1", Ease::OutElastic, 1,
     [](double x) { return std::pow(2, -10 * x) * std::sin((x * 10 - 0.75) * (2 * PI / 3)) + 1; }},
    {"OutElastic a=0.5", Ease::OutElastic, 0.5f,
     [](double x) { return std::pow(2, -10 * x) * std::sin((x * 10 - 0.75) * (2 * PI / 3)) + 1; }},
    {"InOutElastic a=1", Ease::InOutElastic, 1,
     [](double x) {
         // This form has a period of 0.45 on doubled time, not 0.3: 20x - 11.125 is 10 * (2x - 1 -
         // 0.1125), and 0.1125 is a quarter of 0.45. At x = 0.5 the sine is -1 and both halves
         // give 0.5.
         const double c5 = 2 * PI / 4.5;
         return x < 0.5 ? -(std::pow(2, 20 * x - 10) * std::sin((20 * x - 11.125) * c5)) / 2
                        : (std::pow(2, -20 * x + 10) * std::sin((20 * x - 11.125) * c5)) / 2 + 1;
     }},
    // The default amplitude 1.70158 shifts the phase by asin(1 / a).
    {"InElastic default", Ease::InElastic, C1, [](double x) { return InElasticRef(x, C1, 0.3); }},
    {"OutElastic default", Ease::OutElastic, C1, [](double x) { return OutElasticRef(x, C1, 0.3); }},
    {"InBounce", Ease::InBounce, C1, [](double x) { return 1 - OutBounceRef(1 - x); }},
    {"OutBounce", Ease::OutBounce, C1, OutBounceRef},
    {"InOutBounce", Ease::InOutBounce, C1,
     [](double x) {
         // Each half is the bounce on rescaled time at half height. For x = 0.25 the reference is
         // read at 0.5, which gives 0.765625, so the result is (1 - 0.765625) / 2 = 0.1171875.
         return x < 0.5 ? (1 - OutBounceRef(1 - 2 * x)) / 2 : (1 + OutBounceRef(2 * x - 1)) / 2;
     }},
};

TEST(Ease, EveryCodeStartsAtZeroAndEndsAtOneExactly) {
    for (int code = 0; code < EASE_CODE_COUNT; ++code) {
        Ease ease = static_cast<Ease>(code);
        for (float duration : {1.0f, 2.5f, 0.3f}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " duration " << duration);
            // The ends are compared without tolerance, so a curve that misses 0 or 1 by a rounding
            // error fails.
            EXPECT_EQ(Evaluate(ease, 0, duration), 0.0f);
            EXPECT_EQ(Evaluate(ease, duration, duration), 1.0f);
            // Outside the curve, time is clamped.
            EXPECT_EQ(Evaluate(ease, -1, duration), 0.0f);
            EXPECT_EQ(Evaluate(ease, duration * 3, duration), 1.0f);
            // Flash counts and periods other than the defaults keep the ends exact too.
            EXPECT_EQ(Evaluate(ease, duration, duration, 3, 0.5f), 1.0f);
            EXPECT_EQ(Evaluate(ease, 0, duration, 3, -0.5f), 0.0f);
        }
        // Time 0 is both start and end here, and the end wins.
        EXPECT_EQ(Evaluate(ease, 0, 0), 1.0f) << "a zero duration is over at once, code " << code;
    }
}

TEST(Ease, PennerCurvesMatchClosedForms) {
    // A duration other than 1 exposes a curve that uses time without dividing by it.
    const float duration = 2;
    for (const Curve& curve : CURVES) {
        // 0.5 is where the in/out formulas change branch. The ends are left out because the test
        // above checks them exactly.
        for (double x : {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}) {
            SCOPED_TRACE(testing::Message() << curve.name << " at x = " << x);
            float time = static_cast<float>(x * duration);
            // The reference gets time / duration instead of x, so it sees the same float rounding
            // as Evaluate and the tolerance covers only the curve itself.
            double expected = curve.reference(time / duration);
            EXPECT_NEAR(Evaluate(curve.ease, time, duration, curve.overshootOrAmplitude), expected, 2e-5);
        }
    }
}

TEST(Ease, UnsetAndUnknownCodesMeanTheDefaultOutQuad) {
    EXPECT_EQ(DEFAULT_EASE, Ease::OutQuad);
    struct {
        int code;
        Ease expected;
    } cases[] = {{0, Ease::Unset},         {1, Ease::Linear},       {6, Ease::OutQuad},
                 {35, Ease::InOutFlash},   {36, Ease::OutQuad},     {-1, Ease::OutQuad},
                 {INT_MIN, Ease::OutQuad}, {INT_MAX, Ease::OutQuad}};
    // EaseFromInt keeps 0 as Unset and maps codes outside the range, here 36, -1 and the int
    // limits, to OutQuad.
    for (auto c : cases) EXPECT_EQ(EaseFromInt(c.code), c.expected) << c.code;
    // Unset is resolved only in Evaluate, so the values must be identical, not just close.
    for (float t : {0.2f, 0.5f, 0.7f}) EXPECT_EQ(Evaluate(Ease::Unset, t, 1), Evaluate(Ease::OutQuad, t, 1));
}

// In these cases n flashes split the time into 2n - 1 equal parts, with peaks after odd parts and
// dips after even ones. 3 flashes make fifths, so the first peak is at 0.2 and the second dip at
// 0.8; 1 flash is a single rise.
TEST(Ease, FlashBlinksTheGivenNumberOfTimes) {
    struct {
        const char* name;
        Ease ease;
        // flashes and period go in as the fourth and fifth arguments of Evaluate. The sign of
        // period picks the end that is damped: 1 lifts the dip at 2/3 to 4/9, and -1 lowers the
        // peak at 1/3 to 5/9.
        float flashes, period, x;
        double expected;
    } cases[] = {
        // The default 1.70158 rounds to 2 flashes: up at 1/3, back down at 2/3, up again at the end.
        {"peak", Ease::Flash, C1, 0, 1.0 / 3, 1},
        {"dip", Ease::Flash, C1, 0, 2.0 / 3, 0},
        {"3 flashes, first peak", Ease::Flash, 3, 0, 0.2, 1},
        {"3 flashes, second dip", Ease::Flash, 3, 0, 0.8, 0},
        {"1 flash is a half cosine", Ease::Flash, 1, 0, 0.25, (1 - std::cos(PI / 4)) / 2},
        {"below 1 counts as 1", Ease::Flash, 0.2f, 0, 0.25, (1 - std::cos(PI / 4)) / 2},
        // Damping towards the end: the dip at 2/3 is lifted by (x - w) * d * x.
        {"damped dip", Ease::Flash, 2, 1, 2.0 / 3, 4.0 / 9},
        {"damped from the start", Ease::Flash, 2, -1, 1.0 / 3, 1 + (1.0 / 3 - 1) * (2.0 / 3)},
        // In/out variants run the same curve on quadratic time.
        {"InFlash peak", Ease::InFlash, 2, 0, std::sqrt(1.0 / 3), 1},
        {"OutFlash dip", Ease::OutFlash, 2, 0, 1 - std::sqrt(1.0 / 3), 0},
        {"InOutFlash first peak", Ease::InOutFlash, 2, 0, std::sqrt(1.0 / 6), 1},
    };
    for (auto c : cases) {
        // The duration is 1, so time equals x. Thirds and square roots are not exact in float,
        // hence the tolerance. For InFlash, x = sqrt(1/3) squares to 1/3, the first peak of 2
        // flashes.
        EXPECT_NEAR(Evaluate(c.ease, static_cast<float>(c.x), 1, c.flashes, c.period), c.expected, 1e-5)
            << c.name;
    }
}

}  // namespace
}  // namespace Engine::Tweening
