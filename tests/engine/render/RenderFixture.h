#pragma once
// A headless player on a small screen attached to a fresh runtime, one root canvas (scale 1: canvas units
// are screen pixels), and helpers that build coloured rectangles by their lower-left corner and read the
// drawn pixels back (origin lower left, as the scenes see the screen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Player.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

namespace Engine::Testing {

inline ::testing::AssertionResult Near(Color32 got, Color32 want, int tolerance = 6) {
    auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (off(got.r, want.r) || off(got.g, want.g) || off(got.b, want.b))
        return ::testing::AssertionFailure()
               << "pixel (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ") instead of ("
               << int(want.r) << ", " << int(want.g) << ", " << int(want.b) << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

inline Color32 Rgb(int r, int g, int b) {
    return {uint8_t(r), uint8_t(g), uint8_t(b), 255};
}
inline Color ToColor(Color32 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// A texture painted by a function of the pixel (origin lower left).
inline std::shared_ptr<Texture2D> Paint(int w, int h, const std::function<Color32(int, int)>& at,
                                        std::string name = "painted") {
    auto t = std::make_shared<Texture2D>(w, h);
    t->SetName(std::move(name));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel32(x, y, at(x, y));
    t->Apply();
    return t;
}

class RenderTest : public ::testing::Test {
protected:
    static constexpr int W = 320, H = 480;

    explicit RenderTest(int width = W, int height = H, RenderSettings settings = {}) {
        Reopen(width, height, std::move(settings));
        canvasObject = GameObject::CreateUI("Canvas");
        canvas = canvasObject->AddComponent<UI::Canvas>();
    }
    ~RenderTest() override {
        player.reset();
        Screen::SetSize(720, 1280);
    }

    // A new headless player of this screen size, attached to the runtime.
    void Reopen(int width, int height, RenderSettings settings = {}) {
        player.reset();
        PlayerOptions o;
        o.display.headless = true;
        o.display.width = width;
        o.display.height = height;
        o.render = std::move(settings);
        std::string error;
        player = Player::Open(o, error);
        ASSERT_TRUE(player) << error;
        player->AttachTo(rt);
    }

public:
    static Ref<GameObject> MakeRect(const Ref<GameObject>& parent, const std::string& name, Rect r) {
        auto go = GameObject::CreateUI(name);
        go->transform()->SetParent(parent->transform(), false);
        auto rt = go->transform().As<RectTransform>();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition(r.position());
        rt->SetSizeDelta(r.size());
        return go;
    }
    static Ref<UI::Image> MakeImage(const Ref<GameObject>& parent, const std::string& name, Rect r, Color c) {
        auto image = MakeRect(parent, name, r)->AddComponent<UI::Image>();
        image->SetColor(c);
        return image;
    }

protected:
    // One frame through the runtime, which draws through the attached player.
    void Frame() { rt.Tick(); }
    Color32 At(int x, int y) const { return player->display().ReadPixel(x, y); }
    // Pixels in the rectangle [x0, x1) x [y0, y1) for which pred holds.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(Color32)>& pred) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(At(x, y)) ? 1 : 0;
        return n;
    }
    // Written next to the test binary, to look at.
    std::string ShotPath(const std::string& name) const {
        return std::string(QZ_BINARY_DIR) + "/render-shots/" + name;
    }

    LogCapture log;
    Runtime rt;
    std::unique_ptr<Player> player;
    Ref<GameObject> canvasObject;
    Ref<UI::Canvas> canvas;
};

}  // namespace Engine::Testing
