// The scratch card: the brush disc, clipping at the edges, the finishing frame, texels that were
// transparent from the start, Reset, and real presses through the event system.
#include "engine/ui/Image.h"
#include "tests/ui/WidgetKit.h"
#include "ui/ScrapeImage.h"

namespace WidgetTest {
namespace {

using Quarzel::ScrapeImage;

// Checks a scratch-off image by rubbing a brush over an opaque card and counting the texels whose
// alpha drops to 0. The fixture builds a card from a solid source texture and ticks once, so that
// its start-up has run before a test touches it. Most tests then call SetPixel with texel
// coordinates and compare the card's own counter, mChangePixels, with alphas read back from
// mTexture. Script callbacks append to the Lua global `calls`, which shows whether and when a
// callback ran. The last test goes through pointer input and frames instead, so there each event
// needs a tick before its effect can be read.
class ScratchCard : public Widgets {
protected:
    // A w x h card at the canvas centre, shown at its native size; started (Reset has run).
    Ref<ScrapeImage> Card(int w, int h, Engine::UI::RectOffset padding = {}) {
        source = Solid(w, h);
        auto go = Rect("Card", {static_cast<float>(w), static_cast<float>(h)});
        go->AddComponent<Engine::UI::Image>()->SetSprite(SpriteOf(source));
        auto card = go->AddComponent<ScrapeImage>();
        // Set before the tick, because the scratch area is worked out when the card starts.
        card->padding = padding;
        rt.Tick();
        return card;
    }
    static int Alpha(const Ref<ScrapeImage>& card, int x, int y) { return card->mTexture->GetPixel32(x, y).a; }
    // Scans the whole texture, so unlike mChangePixels it includes texels outside the padded area
    // and any that began transparent.
    static int Cleared(const Ref<ScrapeImage>& card) {
        int n = 0;
        for (auto& c : card->mTexture->GetPixels32()) n += c.a == 0;
        return n;
    }
    std::shared_ptr<Engine::Texture2D> source;
};

TEST_F(ScratchCard, TheBrushReachesRadiusLeftAndBelowButOneLessRightAndAbove) {
    auto card = Card(100, 100);
    ASSERT_TRUE(card->mTexture);
    card->SetPixel(50, 50);
    // A texel is cleared when its squared offset is at most 100: (-6, 8) gives 36 + 64 = 100 and
    // goes, while (-10, -1) gives 101 and stays. Offsets of +10 stay because the brush's square
    // ends at 9.
    const struct {
        int dx, dy, alpha;
    } texels[] = {{-10, 0, 0}, {10, 0, 255}, {9, 0, 0}, {0, -10, 0}, {0, 10, 255}, {0, 9, 0},
                  {-7, -7, 0}, {-8, -8, 255}, {-6, 8, 0}, {-10, -1, 255}, {0, 0, 0}};
    for (auto t : texels)
        EXPECT_EQ(Alpha(card, 50 + t.dx, 50 + t.dy), t.alpha) << "offset (" << t.dx << ", " << t.dy << ")";
    // Every offset in [-10, 9]^2 within a length of 10, counted once; the source is untouched.
    int disc = 0;
    for (int i = -10; i < 10; ++i)
        for (int j = -10; j < 10; ++j) disc += i * i + j * j <= 100;
    EXPECT_EQ(Cleared(card), disc);
    EXPECT_EQ(card->mChangePixels, disc);
    card->SetPixel(50, 50);
    EXPECT_EQ(card->mChangePixels, disc) << "cleared texels are skipped";
    EXPECT_EQ(source->GetPixel32(50, 50).a, 255);
}

TEST_F(ScratchCard, ABrushAtACornerClearsOnlyTexelsInsideAndNothingWraps) {
    auto card = Card(40, 30);
    card->SetPixel(0, 0);
    int quarter = 0;
    // With the centre at (0, 0), only offsets 0 to 9 fall on the card.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) quarter += i * i + j * j <= 100;
    EXPECT_EQ(Cleared(card), quarter);
    // An offset of -1 that wrapped round would land in column 39 or row 29, so these two edges
    // must stay opaque.
    for (int y = 0; y < 30; ++y) EXPECT_EQ(Alpha(card, 39, y), 255) << "right column, row " << y;
    for (int x = 0; x < 40; ++x) EXPECT_EQ(Alpha(card, x, 29), 255) << "top row, column " << x;
    // A centre far outside clears nothing and does not crash.
    card->SetPixel(-1000, 5000);
    // The brush's offsets added to these extremes do not fit an int, so clipping has to cope
    // without overflowing.
    card->SetPixel(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    EXPECT_EQ(Cleared(card), quarter);
}

TEST_F(ScratchCard, OnFinishRunsOnTheFrameOfTheThresholdTexelThenTheCardIgnoresThePointer) {
    auto card = Card(100, 100);
    card->percent = 0.5f;
    card->onFinish = Recorder<std::shared_ptr<Engine::LuaFunction>>();
    // The recorder looks up `calls` each time it runs, so a table assigned after it was made still
    // receives the entries.
    Run("calls = {}");
    bool finished = false;
    for (int y = 0; y < 100 && !finished; y += 10)
        for (int x = 0; x < 100 && !finished; x += 10) {
            const int before = card->mChangePixels;
            card->SetPixel(x, y);
            const bool called = Run("return #calls").Get<int64_t>() == 1;
            // Half of 100 x 100 is 5000 texels. Comparing after every stroke catches a callback
            // that comes too early as well as one that comes too late.
            EXPECT_EQ(called, card->mChangePixels >= 5000) << "at " << before << " -> " << card->mChangePixels;
            finished = called;
        }
    ASSERT_TRUE(finished);
    EXPECT_FALSE(card->enabled());
}

TEST_F(ScratchCard, TexelsTransparentFromTheStartNeverCount) {
    // Built by hand rather than with Card(), which would make a solid source and start the card
    // before the left half could be made transparent.
    source = Solid(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) source->SetPixel32(x, y, {0, 0, 0, 0});
    auto go = Rect("Card", {20, 20});
    go->AddComponent<Engine::UI::Image>()->SetSprite(SpriteOf(source));
    auto card = go->AddComponent<ScrapeImage>();
    // The farthest corner is about 14 texels from (10, 10), so one stroke covers all 400 texels
    // and only the 200 opaque ones may count.
    card->radius = 30;
    rt.Tick();
    card->SetPixel(10, 10);
    EXPECT_EQ(card->mChangePixels, 200);
}

TEST_F(ScratchCard, ResetRestoresTheCardClampsPercentAndEnablesIt) {
    auto card = Card(30, 30);
    // 1% of 900 texels is 9, so the single stroke below finishes the card and disables it.
    card->percent = 0.01f;
    card->onFinish = Recorder<std::shared_ptr<Engine::LuaFunction>>();
    card->SetPixel(15, 15);
    ASSERT_FALSE(card->enabled());
    // Kept for the pointer comparison below: Reset must supply another texture, not refill the
    // scratched one.
    auto scratched = card->mTexture;
    card->percent = 3;
    card->Reset();
    EXPECT_TRUE(card->enabled());
    EXPECT_EQ(card->percent, 1.0f);
    EXPECT_EQ(card->mChangePixels, 0);
    EXPECT_NE(card->mTexture.Raw(), scratched.Raw());
    EXPECT_EQ(Cleared(card), 0);
    // The Image has to show the new texture too, or the player would go on seeing the scratched
    // one.
    auto shown = card->gameObject()->GetComponent<Engine::UI::Image>()->sprite().As<Engine::Sprite>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texture().Raw(), card->mTexture.Raw());
}

TEST_F(ScratchCard, AResetInsideOnFinishStartsAFreshCardThatStaysEnabled) {
    auto card = Card(30, 30);
    card->percent = 0.01f;
    Run("function finisher(card) return function() card:Reset() resets = (resets or 0) + 1 end end");
    auto made = state->Call("finisher", std::vector<Value>{Value(Ref<Engine::Object>(card))});
    ASSERT_TRUE(made && !made->empty());
    card->onFinish = Engine::ValueConvert<std::shared_ptr<Engine::LuaFunction>>::From(made->front());
    // The script calls Reset while SetPixel is still running. What is left of that stroke must not
    // clear texels of the new texture, add to its count or disable the card.
    card->SetPixel(15, 15);
    EXPECT_EQ(Run("return resets").Get<int64_t>(), 1);
    EXPECT_TRUE(card->enabled()) << "the finish disabled the card after the game's Reset";
    EXPECT_EQ(card->mChangePixels, 0);
    EXPECT_EQ(Cleared(card), 0);
}

TEST_F(ScratchCard, PaddingInsetsTheAreaAndAnEmptyAreaNeedsACountedTexelToFinish) {
    // top insets from the bottom edge, bottom from the top edge.
    auto card = Card(100, 80, {5, 10, 20, 30});
    // The offsets are left, right, top, bottom: x 5, y 20, width 100 - 5 - 10 = 85, height 80 - 20
    // - 30 = 30.
    EXPECT_EQ(card->mInteraction, Engine::Rect(5, 20, 85, 30));
    EXPECT_EQ(card->mTotalPixels, 85 * 30);

    // Insets wider than the card: an empty area. Nothing counted never finishes, even at percent 0; the
    // first counted texel does.
    Run("calls = {}");
    auto empty = Card(100, 100, {60, 60, 0, 0});
    ASSERT_EQ(empty->mTotalPixels, 0);
    // Zero percent of zero texels is a threshold of 0, which a count of 0 already meets; hence the
    // separate demand for a counted texel.
    empty->percent = 0;
    empty->onFinish = Recorder<std::shared_ptr<Engine::LuaFunction>>();
    empty->SetPixel(10, 50);  // centre outside the area: cleared, not counted
    EXPECT_EQ(empty->mChangePixels, 0);
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 0);
    EXPECT_TRUE(empty->enabled());
    empty->SetPixel(60, 50);  // on the area's edge
    EXPECT_GT(empty->mChangePixels, 0);
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 1);
    EXPECT_FALSE(empty->enabled());
}

TEST_F(ScratchCard, APressScratchesUnderThePointerAndOnStartRunsOnEveryPress) {
    auto card = Card(100, 100);
    card->onStart = Recorder<std::shared_ptr<Engine::LuaFunction>>();
    Run("calls = {}");
    // The card's centre is the screen's (360, 640); screen y grows upwards as texel y does.
    Engine::Input::SendPointerDown(0, {360, 640});
    rt.Tick();
    // 20 left and 30 up from the centre, which is texel (30, 80).
    Engine::Input::SendPointerMove(0, {340, 670});
    rt.Tick();
    const int updates = card->mTexture->updateCount();
    rt.Tick();  // held still: nothing new, uploaded again
    EXPECT_EQ(card->mTexture->updateCount(), updates + 1);
    Engine::Input::SendPointerUp(0, {340, 670});
    rt.Tick();
    EXPECT_EQ(Alpha(card, 50, 50), 0);
    EXPECT_EQ(Alpha(card, 30, 80), 0);
    // The mirror image of (30, 80) about the centre; it would be cleared if the axes were flipped.
    EXPECT_EQ(Alpha(card, 80, 20), 255);
    // Read after the release frame, so anything that frame uploaded is already included.
    const int after = card->mTexture->updateCount();
    rt.Tick();
    EXPECT_EQ(card->mTexture->updateCount(), after) << "released: no more scratching";
    Engine::Input::SendPointerDown(0, {360, 640});
    rt.Tick();
    // Two presses give two calls: the move and the held frames in between added none.
    EXPECT_EQ(Run("return #calls").Get<int64_t>(), 2);
}

}  // namespace
}  // namespace WidgetTest
