// The canvas scaler: scale factors for screens against a reference resolution, and the root canvas
// rectangle that follows from them.
#include <cmath>

#include "engine/ui/CanvasScaler.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

using CanvasScalerTest = UiTest;

// The expected scales follow 2^(lerp(log2(w/720), log2(h/1280), match)), so match 0 uses the width
// ratio alone and match 1 the height ratio alone. At 1280x720 with match 0.5 the ratios 1.7778 and
// 0.5625 multiply to 1, whose square root is 1; a plain average would give about 1.17.
TEST_F(CanvasScalerTest, ScaleWithScreenSizeBlendsWidthAndHeightOnALogScale) {
    auto scaler = canvas->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({720, 1280});
    struct Case {
        int w, h;
        float match, scale;
    };
    const Case cases[] = {
        {720, 1280, 0, 1},
        {720, 1280, 0.5f, 1},
        {720, 1280, 1, 1},
        {1080, 1920, 0, 1.5f},
        {1080, 1920, 0.5f, 1.5f},
        {1080, 1920, 1, 1.5f},
        {1440, 2560, 0, 2},
        {1440, 2560, 1, 2},
        {1280, 720, 0, 1280 / 720.0f},
        {1280, 720, 0.5f, 1},
        {1280, 720, 1, 0.5625f},
        {1080, 2340, 0, 1.5f},
        {1080, 2340, 1, 2340 / 1280.0f},
        {1080, 2340, 0.5f, std::sqrt(1.5f * 2340 / 1280.0f)},
    };
    auto root = canvas->transform().As<RectTransform>();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " match " << c.match);
        Screen::SetSize(c.w, c.h);
        scaler->SetMatchWidthOrHeight(c.match);
        rt.Tick();  // the scaler follows the screen every frame
        float s = canvas->GetComponent<Canvas>()->scaleFactor();
        EXPECT_NEAR(s, c.scale, 1e-4f);
        // The root's size is the screen measured in scaled units: 1280x720 at match 0 has scale
        // 1.7778, which makes the canvas 720 by 405 units.
        EXPECT_NEAR(root->sizeDelta().x, c.w / c.scale, 0.01f);
        EXPECT_NEAR(root->sizeDelta().y, c.h / c.scale, 0.01f);
        // Whatever the scale, the root canvas covers the screen exactly.
        Vector3 corners[4];
        // Corners 0 and 2 are diagonal opposites, so these two fix the whole rectangle in screen
        // pixels.
        root->GetWorldCorners(corners);
        EXPECT_NEAR(corners[0].x, 0, 0.01f);
        EXPECT_NEAR(corners[0].y, 0, 0.01f);
        EXPECT_NEAR(corners[2].x, c.w, 0.01f);
        EXPECT_NEAR(corners[2].y, c.h, 0.01f);
    }
}

TEST_F(CanvasScalerTest, OtherModesAndDegenerateSettings) {
    auto scaler = canvas->AddComponent<CanvasScaler>();
    using M = CanvasScaler::ScaleMode;
    using S = CanvasScaler::ScreenMatchMode;
    struct Case {
        const char* what;
        M mode;
        S match;
        Vector2 reference;
        float factor;
        float scale;
    };
    // On the 1280x720 screen the ratios to the reference are 1.7778 for width and 0.5625 for
    // height. Expand expects the smaller and Shrink the larger. The zero width in the last row
    // would otherwise be a divisor.
    const Case cases[] = {
        {"expand fits the whole reference on screen",
         M::ScaleWithScreenSize,
         S::Expand,
         {720, 1280},
         1,
         0.5625f},
        {"shrink fills the screen with it", M::ScaleWithScreenSize, S::Shrink, {720, 1280}, 1, 1280 / 720.0f},
        {"constant pixel size uses the factor",
         M::ConstantPixelSize,
         S::MatchWidthOrHeight,
         {720, 1280},
         2,
         2},
        {"a zero reference keeps pixels as they are",
         M::ScaleWithScreenSize,
         S::MatchWidthOrHeight,
         {0, 1280},
         1,
         1},
    };
    Screen::SetSize(1280, 720);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One scaler serves all rows, so each row sets all four settings and inherits nothing from
        // the row before. No frame is ticked before the factor is read, so the setters themselves
        // must bring the canvas up to date.
        scaler->SetUiScaleMode(c.mode);
        scaler->SetScreenMatchMode(c.match);
        scaler->SetReferenceResolution(c.reference);
        scaler->SetScaleFactor(c.factor);
        EXPECT_NEAR(canvas->GetComponent<Canvas>()->scaleFactor(), c.scale, 1e-4f);
    }
    scaler->SetEnabled(false);
    EXPECT_EQ(canvas->GetComponent<Canvas>()->scaleFactor(), 1) << "without a scaler the canvas is unscaled";
}

}  // namespace
}  // namespace Engine::UI::Testing
