// Layout groups and size fitters placing children, run by the frame's layout pass.
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/VerticalLayoutGroup.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

using Layout = UiTest;

// Where a child sits in its parent, measured from the parent's upper-left corner (as rows are read).
Rect FromTopLeft(const Ref<GameObject>& child) {
    // Corner 0 is the lower left, 1 the upper left and 2 the upper right. World y grows upwards,
    // so the distance from the top is the parent's top minus the child's top, while x is a plain
    // difference.
    Vector3 c[4], p[4];
    child->transform().As<RectTransform>()->GetWorldCorners(c);
    child->transform()->parent().As<RectTransform>()->GetWorldCorners(p);
    return {c[1].x - p[1].x, p[1].y - c[1].y, c[2].x - c[1].x, c[1].y - c[0].y};
}

// A value of -1 means the element states nothing for that property. The component is returned so
// that a call can go on to set more on it, as the row that ignores layout does.
Ref<LayoutElement> Element(const Ref<GameObject>& go, float minW, float prefW, float flexW, float minH,
                           float prefH) {
    auto e = go->AddComponent<LayoutElement>();
    e->SetMinWidth(minW);
    e->SetPreferredWidth(prefW);
    e->SetFlexibleWidth(flexW);
    e->SetMinHeight(minH);
    e->SetPreferredHeight(prefH);
    return e;
}

// Reads the places as they are now, so it has to be called after the tick that runs the layout
// pass. The order of the children is kept, to match the expected lists by index.
std::vector<Rect> Placement(const std::vector<Ref<GameObject>>& children) {
    std::vector<Rect> out;
    for (auto& c : children) out.push_back(FromTopLeft(c));
    return out;
}

// The rows are made 10 wide but come out 300 - 10 - 10 = 280 wide, filling the panel between its
// paddings. Their tops are at 20, then 20 + 100 + 5 = 125, then 125 + 50 + 5 = 180.
TEST_F(Layout, VerticalGroupStacksPreferredHeightsInsideThePadding) {
    auto panel = MakeRect(canvas, "Panel", {0, 0, 300, 600});
    auto group = panel->AddComponent<VerticalLayoutGroup>();
    group->SetPadding({10, 10, 20, 20});
    group->SetSpacing(5);
    // Without this the spare height of the 600-high panel would be shared out and the rows would
    // not keep 100, 50 and 30.
    group->SetChildForceExpandHeight(false);
    std::vector<Ref<GameObject>> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(MakeRect(panel, "Row" + std::to_string(i), {0, 0, 10, 10}));
    Element(kids[0], -1, -1, -1, -1, 100);
    Element(kids[1], -1, -1, -1, -1, 50);
    Element(kids[2], -1, -1, -1, 30, -1);  // min only: the preferred size is at least the min
    // This child and the hidden one each ask for a height of 500. Neither may take a place in the
    // stack, nor add to the height the size fitter reads later.
    auto skipped = MakeRect(panel, "Free", {7, 7, 10, 10});
    Element(skipped, -1, -1, -1, -1, 500)->SetIgnoreLayout(true);
    auto hidden = MakeRect(panel, "Hidden", {0, 0, 10, 10});
    Element(hidden, -1, -1, -1, -1, 500);
    hidden->SetActive(false);
    rt.Tick();
    EXPECT_EQ(Placement(kids),
              (std::vector<Rect>{{10, 20, 280, 100}, {10, 125, 280, 50}, {10, 180, 280, 30}}));
    // MakeRect counts y from the parent's lower edge and FromTopLeft from its upper edge, so the
    // untouched child reads 600 - 7 - 10 = 583.
    EXPECT_EQ(FromTopLeft(skipped), Rect(7, 583, 10, 10))
        << "an element ignoring layout is left where it was";

    // A size fitter on the panel makes it exactly as tall as the stack.
    auto fitter = panel->AddComponent<ContentSizeFitter>();
    fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    rt.Tick();
    // The sum is 230: both vertical paddings, the three rows and the two gaps between them. The
    // panel was 600 high before the fitter.
    EXPECT_FLOAT_EQ(panel->transform().As<RectTransform>()->rect().height, 20 + 100 + 5 + 50 + 5 + 30 + 20);
}

// First case: the preferred widths 100 + 100 + 50 leave 150 of 400, shared 1 to 3 as 37.5 and
// 112.5; the last cell has no flexible share and stays at 50. Second: 150 lies (150 - 40) / (200 -
// 40) = 0.6875 of the way from the minimum to the preferred total, so each cell gets 20 + 0.6875 *
// 80 = 75. Third: two cells of 50 leave (400 - 100) / 2 = 150 on the left and (200 - 50) / 2 = 75
// above.
TEST_F(Layout, HorizontalGroupSharesSpaceByFlexibleAndSqueezesTowardsMin) {
    struct Case {
        const char* what;
        float width;
        bool controlWidth;
        TextAnchor alignment;
        std::vector<std::array<float, 3>> elements;  // min, preferred, flexible width
        std::vector<Rect> placed;
    };
    const Case cases[] = {
        {"the surplus goes by flexible share",
         400,
         true,
         TextAnchor::UpperLeft,
         {{-1, 100, 1}, {-1, 100, 3}, {50, -1, -1}},
         {{0, 0, 137.5f, 100}, {137.5f, 0, 212.5f, 100}, {350, 0, 50, 100}}},
        {"short of space, sizes move from preferred towards min",
         150,
         true,
         TextAnchor::UpperLeft,
         {{20, 100, -1}, {20, 100, -1}},
         {{0, 0, 75, 100}, {75, 0, 75, 100}}},
        {"children keep their size and the row is centred",
         400,
         false,
         TextAnchor::MiddleCenter,
         {{-1, -1, -1}, {-1, -1, -1}},
         {{150, 75, 50, 50}, {200, 75, 50, 50}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = MakeRect(canvas, "Panel", {0, 0, c.width, 200});
        auto group = panel->AddComponent<HorizontalLayoutGroup>();
        group->SetChildForceExpandWidth(false);
        group->SetChildForceExpandHeight(false);
        group->SetChildControlWidth(c.controlWidth);
        // One flag drives both axes. When it is off the cells stay 50 by 50, and the preferred
        // height of 100 given below has no effect.
        group->SetChildControlHeight(c.controlWidth);
        group->SetChildAlignment(c.alignment);
        std::vector<Ref<GameObject>> kids;
        for (auto& e : c.elements) {
            auto kid = MakeRect(panel, "Cell", {0, 0, 50, 50});
            Element(kid, e[0], e[1], e[2], -1, 100);
            kids.push_back(kid);
        }
        rt.Tick();
        EXPECT_EQ(Placement(kids), c.placed);
        // Removed at once, so that the next case lays out its own panel without this one beside
        // it.
        Object::DestroyImmediate(panel.Shared());
    }
}

// Five cells in two columns make three rows, the last with a single cell. Columns are 100 + 10 =
// 110 apart and rows 50 + 10 = 60. The start corner only changes the filling order inside the 210
// by 170 block, which stays at the panel's upper left: from UpperRight the first cell is at x 110,
// not at the panel's right edge.
TEST_F(Layout, GridFillsRowsFromItsStartCorner) {
    using Corner = GridLayoutGroup::Corner;
    struct Case {
        Corner corner;
        std::vector<Rect> placed;
    };
    const Case cases[] = {
        {Corner::UpperLeft,
         {{0, 0, 100, 50}, {110, 0, 100, 50}, {0, 60, 100, 50}, {110, 60, 100, 50}, {0, 120, 100, 50}}},
        {Corner::UpperRight,
         {{110, 0, 100, 50}, {0, 0, 100, 50}, {110, 60, 100, 50}, {0, 60, 100, 50}, {110, 120, 100, 50}}},
        {Corner::LowerLeft,
         {{0, 120, 100, 50}, {110, 120, 100, 50}, {0, 60, 100, 50}, {110, 60, 100, 50}, {0, 0, 100, 50}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.corner));
        auto panel = MakeRect(canvas, "Grid", {0, 0, 400, 400});
        auto grid = panel->AddComponent<GridLayoutGroup>();
        grid->SetCellSize({100, 50});
        grid->SetSpacing({10, 10});
        // The fixed count is what keeps two columns, since three cells with their gaps need only
        // 320 of the 400 available.
        grid->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
        grid->SetConstraintCount(2);
        grid->SetStartCorner(c.corner);
        std::vector<Ref<GameObject>> kids;
        for (int i = 0; i < 5; ++i) kids.push_back(MakeRect(panel, "Cell", {0, 0, 10, 10}));
        rt.Tick();
        EXPECT_EQ(Placement(kids), c.placed);
        // The preferred height depends on the number of rows, 3 * 50 + 2 * 10 = 170, and must be
        // the same for each start corner.
        EXPECT_FLOAT_EQ(grid->preferredHeight(), 3 * 50 + 2 * 10);
        Object::DestroyImmediate(panel.Shared());
    }

    // Degenerate cells fit without bound; the grid must still place its children sanely.
    auto panel = MakeRect(canvas, "Grid", {0, 0, 400, 400});
    auto grid = panel->AddComponent<GridLayoutGroup>();
    grid->SetCellSize({0, 0});
    for (int i = 0; i < 5; ++i) MakeRect(panel, "Cell", {0, 0, 10, 10});
    rt.Tick();
    // The last child is the one checked because its place depends on the column count the grid
    // worked out. With cells of no size it must end in the panel's upper-left corner.
    EXPECT_EQ(FromTopLeft(panel->transform()->GetChild(4)->gameObject()), Rect(0, 0, 0, 0));
}

}  // namespace
}  // namespace Engine::UI::Testing
