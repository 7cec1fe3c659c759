// Sprite renderers seen through the orthographic camera: size from pixels per unit and the camera's
// orthographic size, position relative to the camera, flips, sorting order, and the overlay canvases on
// top of them all.
#include "engine/render/Camera.h"
#include "engine/render/RenderTypes.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/render/RenderFixture.h"

namespace Engine::Testing {
namespace {

class SpriteRendererTest : public RenderTest {
protected:
    SpriteRendererTest() {
        // The 320x480 screen shows 10 world units high: 48 pixels a unit.
        auto eye = GameObject::Create("Main Camera");
        camera = eye->AddComponent<Camera>();
        camera->SetBackgroundColor({0, 0, 0.5f, 1});
        // 100x100 pixels at 100 pixels a unit: one unit, red on the left half and green on the right.
        texture = Paint(100, 100, [](int x, int) { return x < 50 ? Rgb(255, 0, 0) : Rgb(0, 255, 0); });
        sprite = Sprite::Create(Ref<Texture2D>(texture), {0, 0, 100, 100}, {0.5f, 0.5f});
    }
    Ref<SpriteRenderer> MakeSprite(const std::string& name, Vector3 at) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(at);
        auto r = go->AddComponent<SpriteRenderer>();
        r->SetSprite(Ref<Sprite>(sprite));
        return r;
    }

    Ref<Camera> camera;
    std::shared_ptr<Texture2D> texture;
    std::shared_ptr<Sprite> sprite;
};

TEST_F(SpriteRendererTest, SpritesAreSizedAndPlacedThroughTheCamera) {
    auto r = MakeSprite("Ship", {0, 0, 0});
    Frame();
    // One unit, 48 pixels, around the screen's centre (160, 240).
    EXPECT_TRUE(Near(At(140, 240), Rgb(255, 0, 0)));
    EXPECT_TRUE(Near(At(165, 240), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(At(160 + 27, 240), Rgb(0, 0, 128))) << "beyond half a unit is the camera's background";
    EXPECT_TRUE(Near(At(160, 240 + 27), Rgb(0, 0, 128)));

    r->transform()->SetPosition({2, 1, 0});
    camera->transform()->SetPosition({1, 0, -10});
    camera->SetOrthographicSize(2.5f);  // 96 pixels a unit
    Frame();
    // One unit right and up of the camera: centred at (160 + 96, 240 + 96), 96 pixels wide.
    EXPECT_TRUE(Near(At(256 - 30, 336), Rgb(255, 0, 0)));
    EXPECT_TRUE(Near(At(256 + 30, 336), Rgb(0, 255, 0)));
    EXPECT_TRUE(Near(At(256 - 52, 336), Rgb(0, 0, 128)));

    r->SetFlipX(true);
    r->SetColor({1, 1, 1, 0.5f});
    Frame();
    EXPECT_TRUE(Near(At(256 - 30, 336), Rgb(0, 128, 64)))
        << "flipped, and half transparent over the background";
}

TEST_F(SpriteRendererTest, SortingOrderDecidesAndCanvasesDrawOverEverySprite) {
    auto below = MakeSprite("Below", {0, 0, 0});
    auto above = MakeSprite("Above", {0.25f, 0, 0});
    above->SetColor({0.5f, 0.5f, 0.5f, 1});
    below->SetSortingOrder(1);
    Frame();
    // At x 165 the lower sprite shows its green half, the upper one (a quarter unit right) its red half.
    EXPECT_TRUE(Near(At(165, 240), Rgb(0, 255, 0)))
        << "the higher sorting order is on top, though enabled later";

    below->SetSortingOrder(-1);
    Frame();
    EXPECT_TRUE(Near(At(165, 240), Rgb(128, 0, 0)));

    MakeImage(canvasObject, "Overlay", {150, 230, 20, 20}, Color::white());
    Frame();
    EXPECT_TRUE(Near(At(160, 240), Rgb(255, 255, 255))) << "overlay canvases draw after the cameras";
}

TEST_F(SpriteRendererTest, ComponentsAreRegisteredForTemplatesAndScripts) {
    TypeRegistry registry;
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    auto go = GameObject::Create("Made");
    auto added = registry.AddComponent(*go, "SpriteRenderer");
    registry.SetMember(*added, "sortingOrder", Value(3));
    registry.SetMember(*added, "flipY", Value(true));
    auto r = added.As<SpriteRenderer>();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sortingOrder(), 3);
    EXPECT_TRUE(r->flipY());
    auto cam = registry.AddComponent(*go, "Camera");
    registry.SetMember(*cam, "orthographicSize", Value(7.5));
    EXPECT_FLOAT_EQ(cam.As<Camera>()->orthographicSize(), 7.5f);
    EXPECT_TRUE(registry.IsA("SpriteRenderer", "Renderer"));
}

}  // namespace
}  // namespace Engine::Testing
