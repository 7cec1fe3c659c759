// The two flip-books: the UV rectangles of a sheet, passes and their completion call, the frame time
// carried over, and the sprite list stopping at its end.
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "tests/ui/WidgetKit.h"
#include "ui/UIImageAnimation.h"
#include "ui/UISpriteAnimation.h"

namespace WidgetTest {
namespace {

using Quarzel::UIImageAnimation;
using Quarzel::UISpriteAnimation;

// A sheet animation shows a frame by moving the uvRect of the RawImage on its own object, so these
// tests read the visible frame from raw and the internal position from m_Index and m_DeltaTime.
class Animations : public Widgets {
protected:
    // Writes the fields directly rather than through setters, so nothing is rebuilt here. The
    // caller either calls RebuildAll or lets the first frame start the component, and can change
    // more fields before that.
    Ref<UIImageAnimation> Sheet(int texW, int texH, int h, int v, int fps) {
        auto go = Rect("Sheet", {10, 10});
        raw = go->AddComponent<Engine::UI::RawImage>();
        auto a = go->AddComponent<UIImageAnimation>();
        a->m_Texture = Solid(texW, texH);
        a->m_HCount = h;
        a->m_VCount = v;
        a->m_FPS = fps;
        return a;
    }
    // The image of the sheet built last; each call to Sheet replaces it.
    Ref<Engine::UI::RawImage> raw;
};

TEST_F(Animations, SheetCellsAreUvRectanglesOfOneRowAtTheirPixelSize) {
    auto a = Sheet(256, 128, 4, 2, 10);
    a->m_Direction = 1;
    a->RebuildAll();
    // One cell is 256 / 4 by 128 / 2 pixels.
    EXPECT_EQ(RectOf(a->gameObject())->sizeDelta(), Vector2(64, 64));
    // Frame i of row 1: (i / 4, 1 / 2, 1 / 4, 1 / 2). Each tick of 0.1 s advances one frame.
    a->m_IsPlay = true;
    rt.SetClock(Engine::ClockMode::FixedStep, 0.1);
    // Column 0 is showing before the first tick, so the list begins at column 1 (1 / 4) and the
    // fourth tick wraps back to 0.
    const float xs[] = {0.25f, 0.5f, 0.75f, 0.0f};
    for (float x : xs) {
        rt.Tick();
        EXPECT_EQ(raw->uvRect(), Engine::Rect(x, 0.5f, 0.25f, 0.5f)) << "frame at u " << x;
    }
    // Setting dir starts the new row from column 0 at once, with no time banked.
    a->m_DeltaTime = 0.05f;
    a->SetDir(0);
    EXPECT_EQ(raw->uvRect(), Engine::Rect(0, 0, 0.25f, 0.5f));
    EXPECT_EQ(a->m_DeltaTime, 0.0f);

    // A width not divisible by the columns truncates the cell size.
    a->SetTexture(Solid(250, 99));
    // 250 / 4 = 62.5 becomes 62, and 99 / 2 = 49.5 becomes 49.
    EXPECT_EQ(RectOf(a->gameObject())->sizeDelta(), Vector2(62, 49));
}

TEST_F(Animations, TimesCountsWholePassesAndTheLastOneCallsOnCompleteOnce) {
    struct Case {
        // A count of 0 still plays one pass, the same as 1, while -1 loops for ever.
        int times;
        int passes;  // passes before it stops; 0: never stops
    } cases[] = {{2, 2}, {1, 1}, {0, 1}, {3, 3}, {-1, 0}};
    for (const Case& c : cases) {
        // Empties the Lua table for each case, so the count below belongs to this sheet alone.
        Run("calls = {}");
        auto a = Sheet(50, 10, 5, 1, 10);
        a->m_Loop = c.times;
        a->onComplete = Recorder<Engine::LuaAction>();
        EXPECT_FLOAT_EQ(a->Length(), 0.5f);
        // The longest finite case needs 3 * 5 = 15 frames, so at least five more run after every
        // stop and would expose a repeated call.
        Frames(5 * 4, 0.1);  // four passes' worth of frames
        if (c.passes == 0) {
            EXPECT_TRUE(a->isPlay()) << "times " << c.times;
            EXPECT_EQ(Calls(), "");
        } else {
            EXPECT_FALSE(a->isPlay()) << "times " << c.times;
            EXPECT_EQ(Calls(), "") << "one call, without arguments";
            // Calls() is empty for the endless sheet too, so only the length of the table proves
            // that the callback ran.
            EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1) << "times " << c.times;
            // The last column stays on screen and the index past the end.
            EXPECT_EQ(a->m_Index, 5);
            // Index 5 is one past the end; the column still shown is 4, at 4 / 5.
            EXPECT_FLOAT_EQ(raw->uvRect().x, 0.8f);
            EXPECT_EQ(a->times(), 0);
        }
        // Removes the sheet at once, so it does not keep running beside the next case's.
        Engine::Object::DestroyImmediate(a->gameObject().Shared());
    }
}

TEST_F(Animations, StoppingAfterOneSecondAndPlayRunningExactlyOneMorePass) {
    Run("calls = {}");
    auto a = Sheet(50, 10, 5, 1, 10);
    a->m_Loop = 2;
    a->onComplete = Recorder<Engine::LuaAction>();
    // Two passes of five frames at 10 fps take 1.0 s; nine frames stop one short of that.
    Frames(9, 0.1);
    EXPECT_TRUE(a->isPlay());
    Frames(1, 0.1);  // 1.0 s
    EXPECT_FALSE(a->isPlay());
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
    // Play rewinds but shows nothing new until the next advance, which shows frame 1.
    a->Play();
    EXPECT_FLOAT_EQ(raw->uvRect().x, 0.8f);
    Frames(1, 0.1);
    EXPECT_FLOAT_EQ(raw->uvRect().x, 0.2f);
    // With the frame above this makes five, one full pass. The count had already run down to 0,
    // which plays a single pass.
    Frames(4, 0.1);
    EXPECT_FALSE(a->isPlay());
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 2);
}

TEST_F(Animations, TheRestOfALongFrameCarriesOverOneAdvancePerFrame) {
    auto a = Sheet(100, 10, 10, 1, 10);
    // First frame: Start, then 0.3 s (the engine caps a frame at 1/3 s): one advance, 0.2 s kept.
    Frames(1, 0.3);
    EXPECT_EQ(a->m_Index, 1);
    EXPECT_NEAR(a->m_DeltaTime, 0.2f, 1e-5);
    const struct {
        int index;
        float kept;
    } next[] = {{2, 0.101f}, {3, 0.002f}, {3, 0.003f}};
    // These frames are far shorter than the 0.1 s interval, so the advances come from banked time:
    // 0.201 - 0.1 = 0.101, then 0.102 - 0.1 = 0.002, then 0.003 is too little to advance.
    for (auto n : next) {
        Frames(1, 0.001);
        EXPECT_EQ(a->m_Index, n.index);
        EXPECT_NEAR(a->m_DeltaTime, n.kept, 1e-5);
    }
}

TEST_F(Animations, AMissingTextureOrNoFrameRateFreezesTheSheet) {
    auto a = Sheet(100, 10, 10, 1, 10);
    a->m_Texture = nullptr;
    Frames(5, 0.1);
    EXPECT_EQ(a->m_Index, 0);
    a->SetTexture(Solid(100, 10));
    // The texture is valid again and no frame has run since, so the zero rate alone must hold the
    // index at 0.
    a->SetFps(0);
    Frames(5, 0.1);
    EXPECT_EQ(a->m_Index, 0);
}

class SpriteList : public Widgets {
protected:
    Ref<UISpriteAnimation> List(std::vector<Vector2> sizes) {
        // Starts at 1 x 1, unlike the sprite sizes used here, so a size change shows that snapping
        // happened.
        auto go = Rect("List", {1, 1});
        image = go->AddComponent<Engine::UI::Image>();
        auto a = go->AddComponent<UISpriteAnimation>();
        UISpriteAnimation::Sprites sprites;
        for (size_t i = 0; i < sizes.size(); ++i) {
            auto s = SpriteOf(Solid(static_cast<int>(sizes[i].x), static_cast<int>(sizes[i].y)));
            // The names s0, s1 and so on follow list order, which lets Shown() tell the sprites
            // apart.
            s->SetName("s" + std::to_string(i));
            sprites.emplace_back(s);
        }
        a->m_Sprites = sprites;
        a->m_FPS = 10;
        return a;
    }
    std::string Shown() const { return image->sprite() ? image->sprite()->name() : "none"; }
    Ref<Engine::UI::Image> image;
};

TEST_F(SpriteList, ANonLoopingListShowsEachSpriteThenStopsAtIndexZero) {
    Run("calls = {}");
    auto a = List({{10, 20}, {30, 40}, {50, 60}});
    a->m_IsLoop = false;
    a->onComplete = Recorder<Engine::LuaAction>();
    EXPECT_FLOAT_EQ(a->Length(), 0.3f);
    rt.SetClock(Engine::ClockMode::FixedStep, 0.1);
    // The first frame starts it (sprite 0) and advances once; snapping sizes the image every change.
    const struct {
        const char* shown;
        Vector2 size;
        bool playing;
    } steps[] = {{"s1", {30, 40}, true}, {"s2", {50, 60}, true}, {"s2", {50, 60}, false}, {"s2", {50, 60}, false}};
    // The third tick runs past s2: playing ends but s2 stays on screen. The fourth shows that
    // nothing moves afterwards.
    for (auto s : steps) {
        rt.Tick();
        EXPECT_EQ(Shown(), s.shown);
        EXPECT_EQ(RectOf(a->gameObject())->sizeDelta(), s.size);
        EXPECT_EQ(a->m_IsPlay, s.playing);
    }
    // Unlike the sheet, whose index stays past the end, the list rewinds its index when it stops.
    EXPECT_EQ(a->m_Index, 0);
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
}

TEST_F(SpriteList, ALoopWrapsToTheFirstSpriteAndAnEmptyListStopsAtOnce) {
    auto a = List({{10, 10}, {20, 20}});
    a->m_IsSnap = false;
    // The first frame starts on s0 and advances to s1; the second wraps to s0. Looping is never
    // set here, so this relies on it being on by default.
    Frames(2, 0.1);
    EXPECT_EQ(Shown(), "s0");
    EXPECT_EQ(RectOf(a->gameObject())->sizeDelta(), Vector2(1, 1));
    EXPECT_TRUE(a->m_IsPlay);

    Run("calls = {}");
    a->SetSprites({});
    a->m_IsLoop = false;
    a->onComplete = Recorder<Engine::LuaAction>();
    Frames(1, 0.1);
    EXPECT_FALSE(a->m_IsPlay);
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
}

TEST_F(Animations, ScriptsDriveBothThroughTheirProperties) {
    auto r = state->DoString(R"(
        local go = Engine.GameObject.CreateUI("Anim")
        go.transform:SetParent(Engine.GameObject.Find("Canvas").transform, false)
        go:AddComponent("RawImage")
        local a = go:AddComponent("UIImageAnimation")
        a.texture = Engine.Texture2D.New(256, 128)
        a.hCount = 4
        a.vCount = 2
        a.fps = 10
        a.dir = 1
        a.times = 1
        done = 0
        a.onComplete = function() done = done + 1 end
        local s = go:AddComponent("UISpriteAnimation")
        s.fps = 4
        return a.Length, a.hCount, go.transform.sizeDelta.x, s.Length, s.isLoop
    )");
    // An assertion, because the lines below index all five results.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_FLOAT_EQ(static_cast<float>(r[0].ToNumber()), 0.4f);
    EXPECT_EQ(r[1].ToNumber(), 4);
    // No frame has run yet, so the property setters themselves must have resized the rect to 256 /
    // 4.
    EXPECT_EQ(r[2].ToNumber(), 64.0);
    // A list without sprites has length 0 whatever its fps.
    EXPECT_EQ(r[3].ToNumber(), 0.0);
    EXPECT_EQ(r[4], Value(true));
    // One pass takes four frames; the other two check that done is not raised again.
    Frames(6, 0.1);
    EXPECT_EQ(Run("return done").Get<int64_t>(), 1);
}

}  // namespace
}  // namespace WidgetTest
