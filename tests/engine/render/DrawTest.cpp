// What the canvases draw, checked in the pixels: placement by anchors and pivots, rotation and scale,
// canvas-group alpha, colour tint, drawing order, mask clipping, sliced and filled images, raw images by
// their UV rectangle, uploads after Apply, effects, and elements whose texture has gone.
#include "engine/render/TextureCache.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectMask2D.h"
#include "engine/ui/Shadow.h"
#include "tests/engine/render/RenderFixture.h"

namespace Engine::Testing {
namespace {

using UI::Image;

const Color32 BLACK = Rgb(0, 0, 0);
const Color32 RED = Rgb(255, 0, 0), GREEN = Rgb(0, 255, 0), BLUE = Rgb(0, 0, 255), WHITE = Rgb(255, 255, 255);

// Adds a rectangle check to the render fixture. Pixel positions count from the lower-left corner
// of the screen, with y growing upwards, as in the rectangles given to the UI elements.
class DrawTest : public RenderTest {
protected:
    // The rectangle is drawn in colour and its surroundings are not: checked two pixels in and out of
    // each edge.
    void ExpectFilled(Rect r, Color32 c, const std::string& what) {
        int x0 = int(r.xMin()), y0 = int(r.yMin()), x1 = int(r.xMax()), y1 = int(r.yMax());
        int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        // The maximum edges are exclusive, hence -3 inside and +2 outside. For {110, 215, 100, 50}
        // the columns 112 and 207 must be filled, 107 and 212 black. The caller has to leave at
        // least three black pixels around the rectangle, or the outside points meet something
        // else.
        for (auto [x, y] : {std::pair{x0 + 2, cy}, {x1 - 3, cy}, {cx, y0 + 2}, {cx, y1 - 3}, {cx, cy}})
            EXPECT_TRUE(Near(At(x, y), c)) << what << ": inside at " << x << "," << y;
        for (auto [x, y] : {std::pair{x0 - 3, cy}, {x1 + 2, cy}, {cx, y0 - 3}, {cx, y1 + 2}})
            EXPECT_TRUE(Near(At(x, y), BLACK)) << what << ": outside at " << x << "," << y;
    }
};

TEST_F(DrawTest, RectanglesSitWhereAnchorsPivotsAndPositionsPutThem) {
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, pivot, position, size;
        Rect expected;  // on the 320x480 screen
    };
    // The size is the span between the anchors plus the size delta: stretched over 320x480 with
    // {-40, -80} gives 280x400. The pivot then lands at the anchor plus the position: in the
    // upper-right case at (310, 460), and taking off the full size of 60x40 gives (250, 420).
    const Case cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {110, 215, 100, 50}},
        {"upper-right anchor and pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -20}, {60, 40}, {250, 420, 60, 40}},
        {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-40, -80}, {20, 40, 280, 400}},
        {"bottom anchor, lower-left pivot",
         {0.5f, 0},
         {0.5f, 0},
         {0, 0},
         {10, 30},
         {50, 50},
         {170, 30, 50, 50}},
    };
    for (const Case& c : cases) {
        auto image = MakeImage(canvasObject, c.what, {}, Color::green());
        auto rt = image->rectTransform();
        rt->SetAnchorMin(c.anchorMin);
        rt->SetAnchorMax(c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetAnchoredPosition(c.position);
        rt->SetSizeDelta(c.size);
        Frame();
        ExpectFilled(c.expected, GREEN, c.what);
        // Removed at once, because the next case expects black around its own rectangle.
        Object::DestroyImmediate(image->gameObject().Shared());
    }
}

TEST_F(DrawTest, RotationAndScaleComeFromTheHierarchy) {
    // A 100x100 square turned by 45 degrees about its centre is a diamond reaching 70 pixels out.
    auto turned = MakeImage(canvasObject, "Turned", {110, 290, 100, 100}, Color::white());
    // The pivot moves to the centre and the position to (160, 340), which is the centre of {110,
    // 290, 100, 100}. The square stays where it was, but now turns about its middle.
    turned->rectTransform()->SetPivot({0.5f, 0.5f});
    turned->rectTransform()->SetAnchoredPosition({160, 340});
    turned->rectTransform()->SetLocalEulerAngles({0, 0, 45});
    // A 20x20 child of a parent scaled twice is 40x40 pixels at twice its offset.
    auto parent = MakeRect(canvasObject, "Scaled", {0, 0, 100, 100});
    parent->transform()->SetLocalScale({2, 2, 1});
    MakeImage(parent, "Child", {10, 10, 20, 20}, Color::red());
    Frame();

    EXPECT_TRUE(Near(At(160, 340), WHITE));
    // The diamond reaches 50 x 1.414 = 70.7 pixels along each axis, so 62 is inside it though
    // beyond the square's 50. The point 44 across and 44 up is inside the square but outside the
    // diamond, as 44 + 44 is more than 70.7.
    EXPECT_TRUE(Near(At(160 + 62, 340), WHITE)) << "the diamond's corner reaches past the square's edge";
    EXPECT_TRUE(Near(At(160, 340 - 62), WHITE));
    EXPECT_TRUE(Near(At(160 + 44, 340 + 44), BLACK)) << "the square's corner is cut off by the turn";
    ExpectFilled({20, 20, 40, 40}, RED, "scaled child");
}

TEST_F(DrawTest, CanvasGroupAlphaMultipliesDownTheTreeAndTintsMultiplyTheTexture) {
    auto outer = MakeRect(canvasObject, "Outer", {0, 0, 320, 240});
    outer->AddComponent<UI::CanvasGroup>()->SetAlpha(0.5f);
    auto inner = MakeRect(outer, "Inner", {0, 0, 320, 240});
    // The group below another one multiplies its alpha: 0.5 x 0.5 = 0.25, and 255 x 0.25 is about
    // 64. If the inner value replaced the outer one, both images would come out at 128.
    inner->AddComponent<UI::CanvasGroup>()->SetAlpha(0.5f);
    MakeImage(inner, "Quarter", {10, 10, 50, 50}, Color::white());
    MakeImage(outer, "Half", {100, 10, 50, 50}, Color::white());

    // One colour all over, so filtering and the exact sampling point cannot change the result: red
    // is 200 x 0.5 = 100, while green and blue keep 100 and 50.
    auto texture = Paint(8, 8, [](int, int) { return Rgb(200, 100, 50); });
    auto sprite = Sprite::Create(Ref<Texture2D>(texture), {0, 0, 8, 8}, {0.5f, 0.5f});
    auto tinted = MakeImage(canvasObject, "Tinted", {10, 300, 50, 50}, Color(0.5f, 1, 1, 1));
    tinted->SetSprite(Ref<Object>(sprite));
    Frame();

    EXPECT_TRUE(Near(At(30, 30), Rgb(64, 64, 64))) << "0.5 x 0.5 of white over black";
    EXPECT_TRUE(Near(At(120, 30), Rgb(128, 128, 128)));
    EXPECT_TRUE(Near(At(30, 320), Rgb(100, 100, 50))) << "the colour multiplies the texture's pixels";
}

TEST_F(DrawTest, LayersDrawBySortingOrderAndGraphicsByHierarchy) {
    // Created first but sorted above: the order, not the creation, decides.
    auto front = GameObject::CreateUI("Front");
    front->AddComponent<UI::Canvas>()->SetSortingOrder(1);
    MakeImage(front, "Red", {50, 50, 100, 100}, Color::red());
    MakeImage(canvasObject, "Green", {100, 100, 100, 100}, Color::green());
    // A nested canvas that overrides sorting is a layer of its own, here above both.
    auto nested = MakeRect(canvasObject, "Nested", {0, 0, 320, 480});
    auto nestedCanvas = nested->AddComponent<UI::Canvas>();
    nestedCanvas->SetOverrideSorting(true);
    nestedCanvas->SetSortingOrder(5);
    // Covers 140 to 160, across the corner of the red square at 150, which itself overlaps the
    // green one from 100 to 150. That gives the later checks a point over red (145) and a point
    // over green alone (155).
    MakeImage(nested, "Blue", {140, 140, 20, 20}, Color::blue());
    // Within a canvas later siblings draw on top.
    MakeImage(canvasObject, "Lower", {200, 300, 60, 60}, Color::red());
    auto upper = MakeImage(canvasObject, "Upper", {230, 330, 60, 60}, Color::white());
    Frame();

    EXPECT_TRUE(Near(At(120, 120), RED)) << "sorting order 1 is above order 0";
    EXPECT_TRUE(Near(At(180, 180), GREEN));
    EXPECT_TRUE(Near(At(150, 150), BLUE)) << "the overriding nested canvas is above both";
    // This point is in both squares: Lower covers x 200 to 260 and y 300 to 360, Upper starts at
    // (230, 330).
    EXPECT_TRUE(Near(At(245, 345), WHITE));

    // Both changes follow a drawn frame, so the drawing order has to be worked out anew and not
    // kept from the first frame.
    upper->transform()->SetAsFirstSibling();
    nestedCanvas->SetSortingOrder(-1);
    Frame();
    EXPECT_TRUE(Near(At(245, 345), RED)) << "moved to the first sibling, it draws first";
    EXPECT_TRUE(Near(At(145, 145), RED)) << "order -1 puts the nested canvas below the others";
    EXPECT_TRUE(Near(At(155, 155), GREEN));
}

TEST_F(DrawTest, RectMasksClipWhatIsBelowThemAndNestedMasksIntersect) {
    auto outer = MakeRect(canvasObject, "Outer", {100, 100, 100, 100});
    outer->AddComponent<UI::RectMask2D>();
    // Reaches 50 pixels past the mask on every side, from 50 to 250 on the screen, so black just
    // outside 100 to 200 can only come from clipping.
    MakeImage(outer, "Big", {-50, -50, 200, 200}, Color::green());
    // On the screen this mask spans 150 to 250 and the outer one 100 to 200. What is below it may
    // show only where they overlap, 150 to 200, even though its image covers 50 to 350.
    auto inner = MakeRect(outer, "Inner", {50, 50, 100, 100});
    inner->AddComponent<UI::RectMask2D>();
    MakeImage(inner, "Corner", {-100, -100, 300, 300}, Color::red());
    Frame();

    EXPECT_TRUE(Near(At(120, 120), GREEN));
    EXPECT_TRUE(Near(At(97, 150), BLACK)) << "left of the mask";
    EXPECT_TRUE(Near(At(150, 203), BLACK)) << "above the mask";
    EXPECT_TRUE(Near(At(175, 175), RED)) << "inside both masks";
    EXPECT_TRUE(Near(At(203, 175), BLACK)) << "inside the inner mask only";
}

TEST_F(DrawTest, SlicedImagesKeepTheirCornersAndStretchTheRest) {
    // 12x12: 4-pixel corners in four colours, grey edges, a white centre; the border is 4 on every side.
    auto texture = Paint(12, 12, [](int x, int y) {
        // Rows count from the bottom, so y < 4 is the lower border.
        bool left = x < 4, right = x >= 8, bottom = y < 4, top = y >= 8;
        if (left && bottom) return RED;
        if (right && bottom) return GREEN;
        if (left && top) return BLUE;
        if (right && top) return Rgb(255, 255, 0);
        // The four corners have returned by now, so what is left on a border is an edge between
        // two corners.
        if (left || right || bottom || top) return Rgb(128, 128, 128);
        return WHITE;
    });
    // Point filtering keeps the colour blocks sharp. Blending neighbouring texels would mix the
    // colours near the borders, where the checks below sample.
    texture->filterMode = FilterMode::Point;
    auto sprite = Sprite::Create(Ref<Texture2D>(texture), {0, 0, 12, 12}, {0.5f, 0.5f}, 100, {4, 4, 4, 4});
    // Covers x 100 to 220 and y 100 to 180, which puts the right-hand corners at 216 to 220 and
    // the upper ones at 176 to 180.
    auto image = MakeImage(canvasObject, "Panel", {100, 100, 120, 80}, Color::white());
    image->SetSprite(Ref<Object>(sprite));
    image->SetType(Image::Type::Sliced);
    Frame();

    EXPECT_TRUE(Near(At(102, 102), RED));
    EXPECT_TRUE(Near(At(217, 102), GREEN));
    EXPECT_TRUE(Near(At(102, 177), BLUE));
    EXPECT_TRUE(Near(At(217, 177), Rgb(255, 255, 0)));
    // Stretching the whole sprite evenly would make the corner 4 x 120 / 12 = 40 pixels wide, and
    // this point would still be red.
    EXPECT_TRUE(Near(At(106, 102), Rgb(128, 128, 128))) << "the corner stays 4 pixels wide";
    EXPECT_TRUE(Near(At(102, 106), Rgb(128, 128, 128))) << "and 4 pixels high";
    EXPECT_TRUE(Near(At(160, 102), Rgb(128, 128, 128))) << "the bottom edge stretches along";
    EXPECT_TRUE(Near(At(160, 140), WHITE));

    // Drops only the middle piece; the corner is checked again to show that the border is still
    // drawn.
    image->SetFillCenter(false);
    Frame();
    EXPECT_TRUE(Near(At(160, 140), BLACK)) << "without its centre the panel is a frame";
    EXPECT_TRUE(Near(At(102, 102), RED));
}

TEST_F(DrawTest, FilledImagesShowTheFillAmountFromTheirOrigin) {
    struct Case {
        const char* what;
        Image::FillMethod method;
        // Its meaning depends on the method: 1 is the right for a horizontal fill but the top for
        // a vertical one, and a radial 360 fill starts from the top at 2.
        int origin;
        bool clockwise;
        float amount;
        std::vector<Vector2> filled, empty;  // in the 100x100 image, from its lower-left corner
    };
    using M = Image::FillMethod;
    // The points lie on either side of the fill's limit: 0.3 of 100 pixels ends at 30, so 25 is
    // filled and 35 empty; from the right it ends at 70. Clockwise from the bottom turns towards
    // the left, so a quarter fills the lower-left part. The radial 90 fill begins at the left
    // edge, and its half is what lies above the diagonal.
    const std::vector<Case> cases = {
        {"horizontal from the left", M::Horizontal, 0, true, 0.3f, {{5, 50}, {25, 50}}, {{35, 50}, {90, 50}}},
        {"horizontal from the right",
         M::Horizontal,
         1,
         true,
         0.3f,
         {{95, 50}, {75, 50}},
         {{65, 50}, {10, 50}}},
        {"vertical from the bottom", M::Vertical, 0, true, 0.5f, {{50, 10}, {50, 45}}, {{50, 55}, {50, 90}}},
        {"vertical from the top", M::Vertical, 1, true, 0.25f, {{50, 90}}, {{50, 70}, {50, 10}}},
        {"radial 360 from the bottom, a quarter clockwise",
         M::Radial360,
         0,
         true,
         0.25f,
         {{25, 25}},
         {{75, 25}, {25, 75}, {75, 75}}},
        {"radial 360 from the bottom, half clockwise",
         M::Radial360,
         0,
         true,
         0.5f,
         {{25, 25}, {25, 75}},
         {{75, 25}, {75, 75}}},
        {"radial 360 from the top, a quarter counter-clockwise",
         M::Radial360,
         2,
         false,
         0.25f,
         {{25, 75}},
         {{75, 75}, {25, 25}, {75, 25}}},
        {"radial 90 from the lower left, half clockwise",
         M::Radial90,
         0,
         true,
         0.5f,
         {{20, 80}, {10, 40}},
         {{80, 20}, {40, 10}}},
        {"radial 180 from the bottom, half clockwise",
         M::Radial180,
         0,
         true,
         0.5f,
         {{20, 30}, {40, 80}},
         {{80, 30}, {60, 80}}},
        {"radial 180 from the bottom, half counter-clockwise",
         M::Radial180,
         0,
         false,
         0.5f,
         {{80, 30}},
         {{20, 30}}},
    };
    // One image serves all the cases, so each case sets all four fill properties and nothing
    // carries over from the one before. It has no sprite yet: the fill must also cut a plain
    // coloured rectangle.
    auto image = MakeImage(canvasObject, "Fill", {100, 100, 100, 100}, Color::white());
    image->SetType(Image::Type::Filled);
    for (const Case& c : cases) {
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        Frame();
        for (Vector2 p : c.filled)
            EXPECT_TRUE(Near(At(100 + int(p.x), 100 + int(p.y)), WHITE)) << c.what << " at " << p.ToString();
        for (Vector2 p : c.empty)
            EXPECT_TRUE(Near(At(100 + int(p.x), 100 + int(p.y)), BLACK)) << c.what << " at " << p.ToString();
    }

    // The fill cuts the sprite, it does not squeeze it: half of a red-green texture shows only red.
    auto texture = Paint(2, 1, [](int x, int) { return x == 0 ? RED : GREEN; });
    texture->filterMode = FilterMode::Point;
    image->SetSprite(Ref<Object>(Sprite::Create(Ref<Texture2D>(texture), {0, 0, 2, 1}, {0.5f, 0.5f})));
    // The origin is still 0 from the last case, so this fill runs from the left.
    image->SetFillMethod(M::Horizontal);
    image->SetFillAmount(0.5f);
    Frame();
    // At 45 of 100 pixels the uncut texture is still red. Squeezed into the filled half, it would
    // turn green from x = 125 on.
    EXPECT_TRUE(Near(At(145, 150), RED));
    EXPECT_TRUE(Near(At(155, 150), BLACK));
}

TEST_F(DrawTest, RawImagesShowTheirUvRectangle) {
    // 2x2: red, green along the bottom; blue, white along the top.
    auto texture =
        Paint(2, 2, [](int x, int y) { return y == 0 ? (x == 0 ? RED : GREEN) : (x == 0 ? BLUE : WHITE); });
    // With only four texels, blending would leave hardly any pixel in a pure colour.
    texture->filterMode = FilterMode::Point;
    struct Case {
        const char* what;
        // The width may be negative or above 1: the left edge of the image shows x and the right
        // edge x + width.
        Rect uv;
        bool repeat;
        std::vector<std::pair<Vector2, Color32>> expect;  // in the 100x100 image
    };
    // The texture coordinate is x + width x position. Mirrored, the point at 20 reads 1 - 0.2 =
    // 0.8, which is green. Repeated, 60 reads 1.2, which wraps to 0.2 and red. Clamped, 80 reads
    // 1.6 and must be black: past the edge nothing is drawn, and the last column is not smeared
    // outwards.
    const std::vector<Case> cases = {
        {"the whole texture",
         {0, 0, 1, 1},
         false,
         {{{20, 20}, RED}, {{80, 20}, GREEN}, {{20, 80}, BLUE}, {{80, 80}, WHITE}}},
        {"its upper-right quarter", {0.5f, 0.5f, 0.5f, 0.5f}, false, {{{10, 10}, WHITE}, {{90, 90}, WHITE}}},
        {"its left column", {0, 0, 0.5f, 1}, false, {{{90, 20}, RED}, {{90, 80}, BLUE}}},
        {"mirrored", {1, 0, -1, 1}, false, {{{20, 20}, GREEN}, {{80, 20}, RED}}},
        {"repeated twice across",
         {0, 0, 2, 1},
         true,
         {{{10, 20}, RED}, {{35, 20}, GREEN}, {{60, 20}, RED}, {{85, 20}, GREEN}}},
        {"clamped past the edge",
         {0, 0, 2, 1},
         false,
         {{{20, 20}, RED}, {{40, 20}, GREEN}, {{80, 20}, BLACK}}},
    };
    auto raw = MakeRect(canvasObject, "Raw", {100, 100, 100, 100})->AddComponent<UI::RawImage>();
    raw->SetTexture(Ref<Object>(texture));
    for (const Case& c : cases) {
        // Changed on the same texture between frames with no Apply, so the mode has to take effect
        // without one.
        texture->wrapMode = c.repeat ? TextureWrapMode::Repeat : TextureWrapMode::Clamp;
        raw->SetUvRect(c.uv);
        Frame();
        for (auto& [p, color] : c.expect)
            EXPECT_TRUE(Near(At(100 + int(p.x), 100 + int(p.y)), color)) << c.what << " at " << p.ToString();
    }
}

TEST_F(DrawTest, TexturesUploadOnceAndAgainOnlyAfterApply) {
    auto texture = Paint(4, 4, [](int, int) { return RED; });
    auto raw = MakeRect(canvasObject, "Raw", {10, 10, 40, 40})->AddComponent<UI::RawImage>();
    raw->SetTexture(Ref<Object>(texture));
    Frame();
    Frame();
    EXPECT_TRUE(Near(At(30, 30), RED));
    // The count is for the whole renderer, so it is exact only while this test draws no other
    // texture.
    EXPECT_EQ(player->renderer().textures().uploads(), 1) << "drawing again does not upload again";

    // Writes the texture's own pixels only; the frame drawn before Apply shows that the screen
    // keeps the earlier upload.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) texture->SetPixel32(x, y, GREEN);
    Frame();
    EXPECT_TRUE(Near(At(30, 30), RED)) << "pixels set without Apply are not seen yet";
    texture->Apply();
    Frame();
    EXPECT_TRUE(Near(At(30, 30), GREEN));
    // Sixteen pixel writes and one Apply cost a single upload.
    EXPECT_EQ(player->renderer().textures().uploads(), 2);
}

TEST_F(DrawTest, ShadowsAndOutlinesDrawBeneathTheGraphic) {
    auto shadowed = MakeImage(canvasObject, "Shadowed", {50, 300, 50, 50}, Color::white());
    auto shadow = shadowed->gameObject()->AddComponent<UI::Shadow>();
    shadow->SetEffectColor(Color::red());
    // Moves the shadow 10 right and 10 down, to x 60 to 110 and y 290 to 340. It overlaps the
    // graphic at (75, 325), where white must win, and shows alone at (105, 295).
    shadow->SetEffectDistance({10, -10});
    auto outlined = MakeImage(canvasObject, "Outlined", {200, 300, 50, 50}, Color::white());
    auto outline = outlined->gameObject()->AddComponent<UI::Outline>();
    outline->SetEffectColor(Color::green());
    outline->SetEffectDistance({5, 5});
    Frame();

    EXPECT_TRUE(Near(At(75, 325), WHITE)) << "the graphic is on top of its shadow";
    EXPECT_TRUE(Near(At(105, 295), RED)) << "the shadow shows past the lower-right edges";
    EXPECT_TRUE(Near(At(45, 355), BLACK)) << "and nowhere else";
    // The graphic covers 200 to 250 across and 300 to 350 up, and the outline adds 5 pixels. Each
    // point is about 3 pixels outside a different side, so all four sides are checked.
    for (auto [x, y] : {std::pair{197, 325}, {253, 325}, {225, 297}, {225, 353}})
        EXPECT_TRUE(Near(At(x, y), GREEN)) << "outline at " << x << "," << y;
    EXPECT_TRUE(Near(At(225, 325), WHITE));
}

TEST_F(DrawTest, ElementsWhoseTextureIsGoneDrawEmptyWithOneLogLine) {
    auto texture = Paint(
        4, 4, [](int, int) { return RED; }, "gone");
    // The image reaches the texture through this sprite and the raw image holds it directly, so
    // both ways of losing it are covered.
    auto sprite = Sprite::Create(Ref<Texture2D>(texture), {0, 0, 4, 4}, {0.5f, 0.5f});
    auto image = MakeImage(canvasObject, "Icon", {10, 10, 40, 40}, Color::white());
    image->SetSprite(Ref<Object>(sprite));
    auto raw = MakeRect(canvasObject, "Picture", {100, 10, 40, 40})->AddComponent<UI::RawImage>();
    raw->SetTexture(Ref<Object>(texture));
    // Has had no sprite from the start, which must stay different from a sprite whose texture is
    // lost: it goes on drawing its colour.
    auto plain = MakeImage(canvasObject, "Plain", {200, 10, 40, 40}, Color::green());
    // Drawn once while the texture exists, so the later black shows that pixels already drawn from
    // it are not used again.
    Frame();
    EXPECT_TRUE(Near(At(30, 30), RED));

    // Only the texture goes; the sprite and both elements stay and still refer to it.
    Object::DestroyImmediate(texture);
    // Three frames, so an error logged on each frame would be counted three times.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(Near(At(30, 30), BLACK)) << "the image is drawn empty";
    EXPECT_TRUE(Near(At(120, 30), BLACK)) << "the raw image is drawn empty";
    EXPECT_TRUE(Near(At(220, 30), GREEN)) << "an image without a sprite is its colour";
    // The quoted path picks out one element, so each of the two must report its own loss exactly
    // once although they share the texture.
    EXPECT_EQ(log.Count(LogLevel::Error, "'Canvas/Icon'"), 1) << "reported once, not every frame";
    EXPECT_EQ(log.Count(LogLevel::Error, "'Canvas/Picture'"), 1);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "drawn empty"));
}

}  // namespace
}  // namespace Engine::Testing
