// Text drawn through the fonts: ink inside the label's rectangle where its alignment puts it, CJK, size,
// colour, wrapping against overflow, rich-text colour, measuring for layout, and a font that is missing.
#include "engine/ui/Text.h"
#include "tests/engine/render/RenderFixture.h"

namespace Engine::Testing {
namespace {

using UI::Text;
using UI::TextAnchor;

// The bounding box of the lit pixels in a region of the screen; empty when nothing is lit.
struct Ink {
    // While count is 0 the two centres are meaningless, so tests check that something was drawn
    // before they use them.
    int count = 0;
    // The minimums start above every pixel coordinate and the maximums below, so the first lit
    // pixel sets all four through min and max.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    // Both edges are lit pixels, hence the + 1: ink in columns 10 to 12 is 3 wide.
    int width() const { return count ? x1 - x0 + 1 : 0; }
    int height() const { return count ? y1 - y0 + 1 : 0; }
    float cx() const { return (x0 + x1) / 2.0f; }
    float cy() const { return (y0 + y1) / 2.0f; }
};

class TextTest : public RenderTest {
protected:
    // The base constructor opens the player, so a derived fixture that needs other render settings
    // has to hand them up through here.
    explicit TextTest(RenderSettings settings = {}) : RenderTest(W, H, std::move(settings)) {}

    Ref<Text> MakeText(const std::string& text, Rect r, int size, TextAnchor anchor = TextAnchor::UpperLeft) {
        auto t = MakeRect(canvasObject, "Label", r)->AddComponent<Text>();
        t->SetText(text);
        t->SetFontSize(size);
        t->SetAlignment(anchor);
        return t;
    }
    // x1 and y1 are exclusive here, while the bounds in the returned Ink are inclusive.
    Ink InkIn(int x0, int y0, int x1, int y1) const {
        Ink ink;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Color32 c = At(x, y);
                // Darker pixels count as background, which drops faint glyph edges on the black
                // screen. The sum still admits saturated text: pure green adds up to 255 and the
                // red label below to 357.
                if (c.r + c.g + c.b < 180) continue;
                ++ink.count;
                ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
            }
        return ink;
    }
    Ink InkAll() const { return InkIn(0, 0, W, H); }
};

TEST_F(TextTest, TextIsDrawnInsideItsRectangleWhereItsAlignmentPutsIt) {
    struct Case {
        TextAnchor anchor;
        float fx, fy;  // where the ink's centre sits in the rectangle: 0 left/bottom, 1 right/top
    };
    const Case cases[] = {{TextAnchor::UpperLeft, 0, 1},
                          {TextAnchor::MiddleCenter, 0.5f, 0.5f},
                          {TextAnchor::LowerRight, 1, 0},
                          {TextAnchor::UpperRight, 1, 1},
                          {TextAnchor::MiddleLeft, 0, 0.5f}};
    // Spans x 40 to 280 and y 100 to 300, so LowerRight aims at (280, 100).
    const Rect r(40, 100, 240, 200);
    auto label = MakeText("Abc", r, 30);
    for (const Case& c : cases) {
        label->SetAlignment(c.anchor);
        Frame();
        Ink ink = InkAll();
        // Stops here when nothing is lit, since the starting bounds of an empty Ink would make the
        // checks below misleading.
        ASSERT_GT(ink.count, 50) << "alignment " << int(c.anchor);
        EXPECT_GE(ink.x0, r.xMin()) << "alignment " << int(c.anchor);
        EXPECT_LE(ink.x1, r.xMax());
        EXPECT_GE(ink.y0, r.yMin());
        EXPECT_LE(ink.y1, r.yMax());
        // The ink is within a third of the rectangle of where it should be.
        float gx = r.xMin() + c.fx * r.width, gy = r.yMin() + c.fy * r.height;
        // The tolerance is wide because text has a size of its own: aligned to a corner, its
        // centre lies some way inside. Here it is 80 pixels across and about 67 up.
        EXPECT_LT(std::abs(ink.cx() - gx), r.width / 3) << "alignment " << int(c.anchor);
        EXPECT_LT(std::abs(ink.cy() - gy), r.height / 3) << "alignment " << int(c.anchor);
    }
}

TEST_F(TextTest, CjkTextRendersAtTheFontSizeInItsColour) {
    auto label = MakeText("你好世界", {10, 200, 300, 80}, 40, TextAnchor::MiddleCenter);
    label->SetColor({1, 0.2f, 0.2f, 1});
    Frame();
    Ink big = InkAll();
    ASSERT_GT(big.count, 300) << "CJK characters are drawn, not left out";
    EXPECT_GT(big.width(), 3 * 40) << "four full-width characters";
    // Four 40-pixel cells make 160. Glyphs do not fill their cells, so anything between 120 and
    // 170 passes.
    EXPECT_LT(big.width(), 4 * 40 + 10);
    // Edge pixels blend towards black and miss the red threshold, so only a third of the ink has
    // to match.
    int reddish = Count(0, 0, W, H, [](Color32 c) { return c.r > 200 && c.g < 90 && c.b < 90; });
    EXPECT_GT(reddish, big.count / 3) << "in the label's colour";

    label->SetFontSize(20);
    Frame();
    Ink small = InkAll();
    EXPECT_NEAR(float(big.height()) / float(small.height()), 2.0f, 0.3f) << "half the size, half the height";
}

TEST_F(TextTest, LongTextWrapsInsideItsWidthUnlessItOverflows) {
    const std::string words = "The quick brown fox jumps over the lazy dog again";
    auto label = MakeText(words, {20, 100, 140, 300}, 20);
    Frame();
    Ink wrapped = InkAll();
    // The right edge is 20 + 140 = 160.
    EXPECT_LE(wrapped.x1, 160) << "wrapped lines stay inside the rectangle";
    EXPECT_GT(wrapped.height(), 4 * 20) << "several lines";

    label->SetHorizontalOverflow(UI::HorizontalWrapMode::Overflow);
    Frame();
    Ink overflowing = InkAll();
    EXPECT_GT(overflowing.x1, 250) << "one line running past the rectangle";
    EXPECT_LT(overflowing.height(), 2 * 20 + 4);

    // CJK text breaks between characters, without spaces.
    label->SetHorizontalOverflow(UI::HorizontalWrapMode::Wrap);
    // Sixteen characters of about 20 pixels need some 320, and 140 holds seven, so they take three
    // lines.
    label->SetText("一二三四五六七八九十一二三四五六");
    Frame();
    Ink cjk = InkAll();
    EXPECT_LE(cjk.x1, 160);
    EXPECT_GT(cjk.height(), 2 * 20);
}

TEST_F(TextTest, LinesThatDoNotFitAreDroppedUnlessTextOverflowsAndBestFitShrinks) {
    // The rectangle spans y 200 to 236: room for one line of size 20 but not for two.
    auto label = MakeText("one two three four five six seven", {20, 200, 120, 36}, 20);
    Frame();
    Ink truncated = InkAll();
    EXPECT_LT(truncated.height(), 30) << "only the line that fits the height";
    EXPECT_GE(truncated.y0, 200);

    label->SetVerticalOverflow(UI::VerticalWrapMode::Overflow);
    Frame();
    EXPECT_GT(InkAll().height(), 60) << "every line, below the rectangle too";

    label->SetVerticalOverflow(UI::VerticalWrapMode::Truncate);
    label->SetText("Fit");
    label->SetResizeTextForBestFit(true);
    // Far more than a height of 36 can hold, so the rectangle limits the size and not this
    // maximum.
    label->SetResizeTextMaxSize(200);
    Frame();
    Ink fitted = InkAll();
    EXPECT_GT(fitted.height(), 20) << "grown past its font size";
    EXPECT_LE(fitted.y1, 236);
    EXPECT_LE(fitted.x1, 140) << "yet inside the rectangle";
}

TEST_F(TextTest, RichTextColoursPartsAndItsTagsAreNotDrawn) {
    auto label = MakeText("<color=#00ff00>GO</color> WW", {20, 200, 280, 60}, 30);
    Frame();
    Ink ink = InkAll();
    int green = Count(0, 0, W, H, [](Color32 c) { return c.g > 200 && c.r < 80 && c.b < 80; });
    int white = Count(0, 0, W, H, [](Color32 c) { return c.r > 200 && c.g > 200 && c.b > 200; });
    EXPECT_GT(green, 30);
    EXPECT_GT(white, 30);
    EXPECT_LT(ink.width(), 130) << "the tags take no room: only 'GO WW' is drawn";
}

TEST_F(TextTest, LayoutMeasuresWithTheRealFont) {
    auto narrow = MakeText("iiiiiiii", {0, 0, 300, 40}, 20);
    auto wide = MakeText("WWWWWWWW", {0, 50, 300, 40}, 20);
    // Both strings have eight characters. Equal estimates show that the difference in preferred
    // width below must come from the font's glyphs.
    EXPECT_EQ(Text::EstimateSize(*narrow, 0).x, Text::EstimateSize(*wide, 0).x) << "the estimate cannot tell";
    EXPECT_LT(narrow->preferredWidth() * 2, wide->preferredWidth());
    Frame();
    // Only the rows of the wide label; the narrow one ends at y 40.
    Ink ink = InkIn(0, 50, W, 90);
    EXPECT_NEAR(float(ink.width()), wide->preferredWidth(), 4) << "the measured width is the drawn width";
}

class MissingFontTest : public TextTest {
protected:
    MissingFontTest() : TextTest(RenderSettings{"/nonexistent/NoSuchFont.ttf", "", Color::black()}) {}
};

TEST_F(MissingFontTest, TextIsDrawnEmptyWithAClearLogLine) {
    MakeText("Hello", {20, 200, 280, 60}, 30);
    MakeImage(canvasObject, "Beside", {20, 100, 40, 40}, Color::green());
    Frame();
    // A second frame with the same missing font, so the count of one below proves the error is not
    // repeated on each draw.
    Frame();
    // The label's own rectangle, which leaves out the green image at y 100 to 140.
    EXPECT_EQ(InkIn(20, 200, 300, 260).count, 0);
    EXPECT_TRUE(Near(At(40, 120), Rgb(0, 255, 0))) << "everything else still draws";
    EXPECT_EQ(log.Count(LogLevel::Error, "/nonexistent/NoSuchFont.ttf"), 1);

    // A named font that is not there falls back to the default font, which is also missing here.
    auto named = MakeText("Named", {20, 300, 280, 60}, 30);
    named->SetFont("NoSuchFace");
    Frame();
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "no font 'NoSuchFace'"));
}

TEST_F(TextTest, AnUnknownFontNameFallsBackToTheDefaultFont) {
    auto label = MakeText("Fallback", {20, 200, 280, 60}, 30);
    label->SetFont("Arial");
    Frame();
    // The warning alone would also pass with a blank label; the ink shows that the default font
    // really drew it.
    EXPECT_GT(InkAll().count, 50);
    EXPECT_EQ(log.Count(LogLevel::Warning, "no font 'Arial'"), 1);
}

}  // namespace
}  // namespace Engine::Testing
