// The built-in views as the player shows them: the splash and the preload view from the resources folder
// under the first scene's 720x1280 reference canvas, at several screen sizes, and the PNG they are saved as.
#include <filesystem>

#include "engine/bundle/BundleTypes.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTypes.h"
#include "tests/engine/render/RenderFixture.h"

namespace Engine::Testing {
namespace {

// The preload view's own behaviour lives in the host; drawing needs only its template to load.
class PreloadViewStandIn : public MonoBehaviour {
public:
    QZ_COMPONENT(PreloadViewStandIn, "PreloadView")
};

class TemplateTest : public RenderTest {
protected:
    TemplateTest() : RenderTest(720, 1280) {
        RegisterCoreTypes(registry);
        RegisterUiTypes(registry);
        registry.Class<PreloadViewStandIn>("PreloadView").Base("MonoBehaviour").Component();
        Resources::SetFolder(std::filesystem::path(QZ_SOURCE_DIR) / "resources");
        // The splash's logo is a built-in picture.
        RegisterBundleResourceLoaders();
        // The first scene's root canvas: the reference resolution, matched by width.
        auto scaler = canvasObject->AddComponent<UI::CanvasScaler>();
        scaler->SetUiScaleMode(UI::CanvasScaler::ScaleMode::ScaleWithScreenSize);
        scaler->SetReferenceResolution({720, 1280});
        scaler->SetMatchWidthOrHeight(0);
        this->scaler = scaler;
    }
    ~TemplateTest() override { Resources::SetFolder(""); }

    Ref<GameObject> Show(const char* name) {
        auto view = Resources::Load<ObjectTemplate>(name);
        EXPECT_TRUE(view) << name << " is not among the built-in resources";
        if (!view) return nullptr;
        return view->Instantiate(canvasObject->transform(), TemplateOptions{&registry, {}});
    }
    static bool IsFill(Color32 c) {
        return std::abs(c.r - 255) < 12 && std::abs(c.g - 191) < 12 && std::abs(c.b - 61) < 12;
    }
    static bool Lit(Color32 c) { return c.r + c.g + c.b > 450; }

    TypeRegistry registry;
    Ref<UI::CanvasScaler> scaler;
};

TEST_F(TemplateTest, SplashShowsItsBackgroundLogoAndTitleAndFadesWithItsGroup) {
    auto splash = Show("SplashView");
    ASSERT_TRUE(splash);
    Frame();
    player->SaveScreenshot(ShotPath("splash-720x1280.png"));

    EXPECT_TRUE(Near(At(5, 5), Rgb(18, 23, 56))) << "the background fills the screen";
    EXPECT_TRUE(Near(At(715, 1275), Rgb(18, 23, 56)));
    // The logo picture (art/logo.png, a gold ring on a clear ground): its ring's left side, and the navy
    // through its clear corner.
    EXPECT_TRUE(Near(At(298, 780), Rgb(255, 214, 102))) << "the logo's ring above the centre";
    EXPECT_TRUE(Near(At(275, 865), Rgb(18, 23, 56))) << "the ground through the logo's clear corner";
    EXPECT_TRUE(Near(At(360 - 95, 780), Rgb(18, 23, 56))) << "the logo is 180 wide";
    EXPECT_GT(Count(40, 525, 680, 635, Lit), 2000) << "the title in its rectangle";
    EXPECT_GT(Count(40, 475, 680, 525, [](Color32 c) { return c.b > 150 && c.r > 120; }), 200)
        << "the subtitle";

    splash->transform()->Find("Group")->GetComponent<UI::CanvasGroup>()->SetAlpha(0.5f);
    Frame();
    // The background at half over the black screen, the logo at half over that.
    EXPECT_TRUE(Near(At(5, 5), Rgb(9, 11, 28)));
    EXPECT_TRUE(Near(At(298, 780), Rgb(132, 112, 65)));
}

TEST_F(TemplateTest, PreloadSliderFillFollowsTheProgressAtEveryScreenSize) {
    struct Case {
        int width, height;
        float match;
        float scale;  // screen pixels per canvas unit
    };
    const Case cases[] = {
        {720, 1280, 0, 1}, {1080, 1920, 0, 1.5f}, {540, 960, 0, 0.75f}, {720, 1600, 1, 1.25f}};
    auto view = Show("PreloadView");
    ASSERT_TRUE(view);
    view->transform()->Find("Slider")->GetComponent<UI::Slider>()->SetValue(0.37f);
    view->transform()->Find("Slider/Text")->GetComponent<UI::Text>()->SetText("Checking resources...");
    view->transform()->Find("Loadtext")->GetComponent<UI::Text>()->SetText("37%");

    for (const Case& c : cases) {
        Reopen(c.width, c.height);
        scaler->SetMatchWidthOrHeight(c.match);
        Frame();
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        player->SaveScreenshot(ShotPath("preload-" + size + ".png"));
        // The fill area is the slider's 560 units less 4 on each side; the bar is centred 200 units up.
        const int row = int(200 * c.scale);
        const float canvasWidth = c.width / c.scale;
        const float left = (canvasWidth / 2 - 276) * c.scale;
        int fill = Count(0, row, c.width, row + 1, IsFill);
        EXPECT_NEAR(fill, 0.37f * 552 * c.scale, 2.5f) << size;
        EXPECT_TRUE(IsFill(At(int(left + 3), row))) << size << ": the fill starts at the fill area's left";
        EXPECT_FALSE(IsFill(At(int(left - 2), row))) << size;
        EXPECT_TRUE(Near(At(int(left + 0.6f * 552 * c.scale), row), Rgb(15, 20, 38)))
            << size << ": the empty bar";
        EXPECT_TRUE(Near(At(2, c.height - 3), Rgb(28, 46, 84))) << size << ": the background";
        // The percentage under the bar and the step's label over it.
        const float mid = c.width / 2.0f;
        EXPECT_GT(Count(int(mid - 150 * c.scale), int(128 * c.scale), int(mid + 150 * c.scale),
                        int(172 * c.scale), Lit),
                  int(150 * c.scale * c.scale))
            << size << ": the percentage";
        EXPECT_GT(Count(int(mid - 280 * c.scale), int(224 * c.scale), int(mid + 280 * c.scale),
                        int(268 * c.scale), Lit),
                  int(400 * c.scale * c.scale))
            << size << ": the label";
    }

    // The saved picture is the drawn one.
    auto shot = Texture2D::FromPngFile(ShotPath("preload-720x1600.png"));
    ASSERT_EQ(shot->width(), 720);
    ASSERT_EQ(shot->height(), 1600);
    for (auto [x, y] : {std::pair{2, 2}, {200, 250}, {360, 1080}})
        EXPECT_EQ(shot->GetPixel32(x, y), At(x, y)) << x << "," << y;
}

TEST_F(TemplateTest, AMissingTemplateIsLoggedAndNothingIsDrawn) {
    EXPECT_FALSE(Resources::Load<ObjectTemplate>("NoSuchView"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "'NoSuchView' not found"));
    Frame();
    EXPECT_TRUE(Near(At(360, 640), Rgb(0, 0, 0)));
}

}  // namespace
}  // namespace Engine::Testing
