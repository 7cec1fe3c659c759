#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/AStar.h"

using namespace Quarzel;

namespace {

std::vector<std::string> Cells(const std::vector<Ref<AStarPoint>>& path) {
    std::vector<std::string> out;
    for (auto& p : path) out.push_back(p->ToString());
    return out;
}

Ref<AStarPoint> At(AStar& a, int x, int y) {
    return Ref<AStarPoint>(std::static_pointer_cast<AStarPoint>(a.GetPoint(x, y)->shared_from_this()));
}

TEST(AStarMap, ParsesRowsColumnsAndWalkableCells) {
    AStar a("2,3\n1,1,1\n0,0,1");
    EXPECT_EQ(a.SizeX, 2);
    EXPECT_EQ(a.SizeY, 3);
    EXPECT_TRUE(a.CanMove(0, 2));
    EXPECT_FALSE(a.CanMove(1, 0));
    EXPECT_FALSE(a.CanMove(2, 0));
    EXPECT_FALSE(a.CanMove(-1, 0));
    EXPECT_FALSE(a.CanMove(0, 3));
    EXPECT_EQ(Cells(a.canRun), (std::vector<std::string>{"0, 0", "0, 1", "0, 2", "1, 2"}));
    // Only the exact text "1" is walkable; a carriage return or a blank makes a cell blocked.
    AStar crlf("1,3,ignored\r\n1\r, 1,1");
    EXPECT_FALSE(crlf.CanMove(0, 0));
    EXPECT_FALSE(crlf.CanMove(0, 1));
    EXPECT_TRUE(crlf.CanMove(0, 2));
}

TEST(AStarMap, AFinalLineFeedIsNotARow) {
    AStar a("2,3\n1,1,1\n0,0,1\n");
    EXPECT_EQ(a.canRun.size(), 4u);
    EXPECT_TRUE(a.CanMove(1, 2));
}

TEST(AStarMap, MalformedTextIsRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* words;
    } cases[] = {
        {"x,3\n1,1,1", "line 1"},
        {"2\n1,1", "line 1"},
        {"1,2\n1,1\n1,1", "line 3: more rows"},
        {"1,2\n1,1,1", "line 2: 3 cells"},
        {"1,2\n1,1\n\n", "line 3"},  // two final line feeds: one empty row too many
        {"-1,2", "negative"},
    };
    for (auto& c : cases) {
        try {
            AStar a(c.text);
            ADD_FAILURE() << c.text;
        } catch (const Engine::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    // Fewer cells than declared leave holes; asking about one is an error, not a crash.
    AStar holes("2,2\n1,1");
    EXPECT_THROW(holes.CanMove(1, 1), Engine::Error);
}

TEST(AStarSearch, PathsAndUnreachableTargets) {
    AStar a("2,3\n1,1,1\n0,0,1");
    EXPECT_EQ(Cells(a.FindPath(At(a, 0, 0), At(a, 1, 2))),
              (std::vector<std::string>{"0, 0", "0, 1", "0, 2", "1, 2"}));
    EXPECT_EQ(Cells(a.FindPath(At(a, 0, 1), At(a, 0, 1))), (std::vector<std::string>{"0, 1"}));
    EXPECT_TRUE(a.FindPath(At(a, 0, 0), At(a, 1, 0)).empty());  // blocked target
    AStar walled("3,3\n1,0,1\n1,0,1\n1,0,1");
    EXPECT_TRUE(walled.FindPath(At(walled, 0, 0), At(walled, 2, 2)).empty());
    // A search clears the flags of the one before.
    EXPECT_EQ(walled.FindPath(At(walled, 0, 0), At(walled, 2, 0)).size(), 3u);
    EXPECT_EQ(walled.FindPath(At(walled, 0, 0), At(walled, 2, 0)).size(), 3u);
    EXPECT_THROW(a.FindPath(At(a, 0, 0), nullptr), Engine::Error);
}

TEST(AStarSearch, DeadEndsAreSteppedBackFromAndEveryStepIsANeighbour) {
    // The greedy step first runs right into the pocket on row 0, then backs out and goes round.
    AStar a("4,5\n1,1,1,1,0\n1,0,0,1,0\n1,1,1,1,1\n0,0,0,0,1");
    auto path = a.FindPath(At(a, 0, 0), At(a, 3, 4));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front()->ToString(), "0, 0");
    EXPECT_EQ(path.back()->ToString(), "3, 4");
    for (size_t i = 1; i < path.size(); ++i) {
        EXPECT_EQ(std::abs(path[i]->x - path[i - 1]->x) + std::abs(path[i]->y - path[i - 1]->y), 1);
        EXPECT_TRUE(path[i]->canRun);
    }
    // A start made apart from the grid leaves the grid's own start cell open.
    auto own = std::make_shared<AStarPoint>(0, 1);
    auto p = a.FindPath(own, At(a, 0, 0));
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Get(), own.get());
    EXPECT_FALSE(At(a, 0, 1)->closed);
}

TEST(AStarWorld, PositionsAndPoints) {
    AStar a("2,3\n1,1,1\n0,0,1");
    EXPECT_EQ(a.GetPosition(At(a, 1, 2)), Engine::Vector3(0, 0, 0));
    a.SetMapWidthAndHeigth(200, 300);
    EXPECT_EQ(a.GetPosition(At(a, 0, 0)), Engine::Vector3(-50, -100, 0));
    EXPECT_EQ(a.GetPosition(At(a, 1, 2)), Engine::Vector3(50, 100, 0));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(a.RandomCanRun()->canRun);
    EXPECT_THROW(AStar("1,2\n0,0").RandomCanRun(), Engine::Error);

    auto p = std::make_shared<AStarPoint>(3, 7);
    EXPECT_EQ(p->ToString(), "3, 7");
    EXPECT_EQ(p->Distance(AStarPoint(1, 10)), 5);
    EXPECT_TRUE(p->IsEqual(std::make_shared<AStarPoint>(3, 7)));
    EXPECT_FALSE(p->IsEqual(nullptr));
    EXPECT_EQ(p->Finded().Get(), p.get());
    EXPECT_EQ(p->Distance(AStarPoint(3, 7)), 2147483647);
    AStarPoint blank;
    EXPECT_FALSE(blank.canRun);
}

}  // namespace
