// The directional sprite sheet: cutting, the frame range of an action, timing, the size limit, the
// one-shot end and Play, and the script surface.
#include "engine/ui/Image.h"
#include "tests/ui/WidgetKit.h"
#include "ui/game/QZSpriteAnimation.h"

namespace WidgetTest {
namespace {

using QZ_Game::QZSpriteAnimation;
using Action = QZSpriteAnimation::Action;

// Each test gets a fresh runtime from the base fixture and builds its own sheet component. Sprites
// are named by their index, so a test can follow the animation by reading the shown sprite's name.
class SpriteSheet : public Widgets {
protected:
    // Texture and ui have to be set before the tick: that frame starts the component, which cuts
    // the sheet and picks an Image or a sprite renderer from them. The sheet is a grid of 4 by 4,
    // so 128 x 128 gives cells of 32 x 32.
    Ref<QZSpriteAnimation> Walker(bool ui = true) {
        auto go = Rect("Walker", {10, 10});
        auto a = go->AddComponent<QZSpriteAnimation>();
        a->texture = Solid(128, 128);
        a->ui = ui;
        rt.Tick();
        return a;
    }
    // Reads whichever target the ui flag selects, so it follows the flag's present value and needs
    // that target to exist already.
    std::string Shown(const Ref<QZSpriteAnimation>& a) {
        if (a->ui) return a->image->sprite() ? a->image->sprite()->name() : "none";
        return a->srenderer->sprite() ? a->srenderer->sprite()->name() : "none";
    }
};

TEST_F(SpriteSheet, A128SheetGivesSixteenNamedSpritesRowByRowFromTheBottom) {
    auto a = Walker();
    ASSERT_EQ(a->sprites.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        auto& s = a->sprites[static_cast<size_t>(k)];
        EXPECT_EQ(s->name(), std::to_string(k));
        // Column is k % 4 and row is k / 4 counted upwards: sprite 6 sits at x 64, y 32.
        EXPECT_EQ(s->rect(), Engine::Rect(32.0f * (k % 4), 32.0f * (k / 4), 32, 32)) << "sprite " << k;
        EXPECT_EQ(s->normalizedPivot(), Vector2(0.5f, 5.0f));
    }
    // Down (3) is the top row: sprites 12 to 15. Creation shows sprite 0 whatever the action.
    EXPECT_EQ(a->startC, 12);
    // The end is exclusive: the row holds 12, 13, 14 and 15, and 16 is one past it.
    EXPECT_EQ(a->endC, 16);
    EXPECT_EQ(a->currentC, 12);
    EXPECT_EQ(Shown(a), "0");
    EXPECT_EQ(RectOf(a->gameObject())->sizeDelta(), Vector2(32, 32));
    EXPECT_FALSE(a->image->raycastTarget());
}

TEST_F(SpriteSheet, TheIntervalFollowsFrameAndSpeedAndTheFirstChangeShowsTheRowsSecondFrame) {
    auto a = Walker();
    a->frame = 10;
    a->speed = 2;
    // One sprite lasts 1 / (frame * speed) = 1 / 20 s, and a run of the four sprites in a row
    // takes 4 * 0.05 = 0.2 s.
    EXPECT_FLOAT_EQ(a->space(), 0.05f);
    EXPECT_FLOAT_EQ(a->onceTime(), 0.2f);
    // Frames of 0.03 s: a change on every second frame (strictly more than 0.05 s since the last).
    std::string seen;
    for (int i = 0; i < 12; ++i) {
        Frames(1, 0.03);
        seen += Shown(a) + " ";
    }
    // The index steps on before the sprite is shown, so the first change goes from the creation
    // sprite 0 to 13. Sprite 12 first appears on the eighth frame, after the index has wrapped at
    // 16.
    EXPECT_EQ(seen, "0 13 13 14 14 15 15 12 12 13 13 14 ");
}

TEST_F(SpriteSheet, SetActionShowsTheNewRowAtOnceAndAnUnknownRowPlaysRowZero) {
    auto a = Walker();
    a->SetAction(static_cast<int>(Action::Left));
    EXPECT_EQ(Shown(a), "8");
    // Index 9 lies inside the Left row (8 to 11) but is not its start, so a restart of the row
    // would show up as 8.
    a->currentC = 9;
    a->SetAction(static_cast<int>(Action::Left));
    EXPECT_EQ(a->currentC, 9) << "the same action changes nothing";
    // Rows run from 0 to 3, so 4 is the first number past them.
    a->SetAction(4);
    EXPECT_EQ(Shown(a), "0");
    EXPECT_EQ(a->startC, 0);
    EXPECT_EQ(a->endC, 4);
    a->SetAction(-1);
    EXPECT_EQ(a->startC, 0);

    // Stopped: the requested row's first sprite, every frame.
    a->SetAction(static_cast<int>(Action::Right));
    // Twenty frames of 0.05 s make a full second, time enough for a running animation to leave
    // sprite 4.
    a->SetStop(true);
    Frames(20, 0.05);
    EXPECT_EQ(Shown(a), "4");
}

TEST_F(SpriteSheet, TheLimitShrinksTheImageKeepingItsAspect) {
    // The longer side is brought down to 100 and the other scaled with it: 80 x 160 is multiplied
    // by 100 / 160 and becomes 50 x 100. A cell already within the limit, such as 60 x 60, is not
    // enlarged.
    const struct {
        Vector2 native, shown;
    } cases[] = {{{200, 50}, {100, 25}}, {{80, 160}, {50, 100}}, {{60, 60}, {60, 60}}, {{300, 300}, {100, 100}}};
    for (auto c : cases) {
        auto go = Rect("Big", {1, 1});
        auto a = go->AddComponent<QZSpriteAnimation>();
        // The texture is four cells each way, so a native cell of 200 x 50 needs a sheet of 800 x
        // 200.
        a->texture = Solid(static_cast<int>(c.native.x) * 4, static_cast<int>(c.native.y) * 4);
        a->ui = true;
        a->limit = 100;
        rt.Tick();
        // The component starts on Down, and repeating an action is ignored, so a different one is
        // needed to make it show a sprite again.
        a->SetAction(static_cast<int>(Action::Up));
        EXPECT_EQ(RectOf(go)->sizeDelta(), c.shown) << "native " << c.native.x << " x " << c.native.y;
        Engine::Object::DestroyImmediate(go.Shared());
    }
}

TEST_F(SpriteSheet, APlayOnceRunHidesTheObjectAtTheRowsEndAndPlayResumesIt) {
    auto a = Walker(false);
    a->loop = false;
    EXPECT_TRUE(a->srenderer);
    Frames(30, 0.11);
    EXPECT_FALSE(a->gameObject()->activeSelf());
    // The index is left at the exclusive end, 16, which names no sprite of the sheet. Play has to
    // take it back to the row's start, 12.
    EXPECT_EQ(a->currentC, a->endC);
    a->Play();
    EXPECT_TRUE(a->gameObject()->activeSelf());
    EXPECT_EQ(a->currentC, 12);
    Frames(1, 0.11);
    EXPECT_EQ(Shown(a), "13");
}

// Without a texture the start cuts nothing and adds no Image, and later frames must cope with the
// empty sprite list.
TEST_F(SpriteSheet, AnInertComponentWithoutATextureAndTheScriptSurface) {
    auto go = Rect("Empty", {1, 1});
    auto a = go->AddComponent<QZSpriteAnimation>();
    Frames(3, 0.2);
    EXPECT_TRUE(a->sprites.empty());
    EXPECT_FALSE(go->GetComponent<Engine::UI::Image>());

    // The chunk reads onceTime before any frame has run: with frame 5 and the speed untouched it
    // is 4 / 5 = 0.8 s. The component is kept in the global hero because the next chunk cannot see
    // this one's locals.
    auto r = state->DoString(R"(
        local go = Engine.GameObject.CreateUI("Hero")
        go.transform:SetParent(Engine.GameObject.Find("Canvas").transform, false)
        local a = go:AddComponent("QZ_Game.QZSpriteAnimation")
        a.texture = Engine.Texture2D.New(128, 64)
        a.ui = true
        a.frame = 5
        hero = a
        return a.onceTime, a.aniTriget, a.hCount, a.VCount
    )");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_FLOAT_EQ(static_cast<float>(r[0].ToNumber()), 0.8f);
    EXPECT_EQ(r[1].ToNumber(), 3);
    rt.Tick();
    // Row 1 starts at sprite 4. The Image is fetched before SetComponent switches to the sprite
    // renderer, and it must still hold that sprite afterwards.
    auto names = state->DoString(R"(
        hero:SetAction(1)
        local img = hero.gameObject:GetComponent("Image")
        hero:SetStop(true)
        hero.ui = false
        hero:SetComponent()
        return img.sprite.name, hero.gameObject:GetComponent("SpriteRenderer") ~= nil
    )");
    EXPECT_EQ(names, (std::vector<Value>{Value("4"), Value(true)}));
}

}  // namespace
}  // namespace WidgetTest
