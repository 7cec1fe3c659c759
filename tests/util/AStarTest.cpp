/*
 * Builds small grids from text and checks how they are parsed, searched and mapped to world
 * positions. In a point, x is the row and y the column, so the header "2,3" means two rows of
 * three cells. The search is a greedy walk that backs out of dead ends and does not promise the
 * shortest path. Its results are compared as "x, y" strings, on fixed maps and against a plain
 * second implementation on random ones. Each search marks the points it enters as closed, and the
 * flags remain readable until the next search on that grid clears them.
 */
#include <gtest/gtest.h>

#include <random>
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

// Shares ownership with the grid's own point through shared_from_this and creates no copy. Flags
// read through the result are therefore the ones the search has set.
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
            // The constructor must throw; without this line a text that is accepted would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const Engine::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    // Fewer cells than declared leave holes; asking about one is an error, not a crash.
    AStar holes("2,2\n1,1");
    EXPECT_THROW(holes.CanMove(1, 1), Engine::Error);
    // ...until a search steps next to one: it becomes a walkable cell.
    EXPECT_EQ(Cells(holes.FindPath(At(holes, 0, 0), At(holes, 1, 1))), (std::vector<std::string>{"0, 0", "1, 0", "1, 1"}));
    EXPECT_TRUE(holes.CanMove(1, 0));
}

TEST(AStarSearch, PathsAndUnreachableTargets) {
    AStar a("2,3\n1,1,1\n0,0,1");
    EXPECT_EQ(Cells(a.FindPath(At(a, 0, 0), At(a, 1, 2))),
              (std::vector<std::string>{"0, 0", "0, 1", "0, 2", "1, 2"}));
    EXPECT_EQ(Cells(a.FindPath(At(a, 0, 1), At(a, 0, 1))), (std::vector<std::string>{"0, 1"}));
    EXPECT_TRUE(a.FindPath(At(a, 0, 0), At(a, 1, 0)).empty());  // blocked target
    // A blocked middle column splits the map in two. The walk uses up the left side, steps back
    // past its start and returns an empty path, not a partial one.
    AStar walled("3,3\n1,0,1\n1,0,1\n1,0,1");
    EXPECT_TRUE(walled.FindPath(At(walled, 0, 0), At(walled, 2, 2)).empty());
    // A search clears the flags of the one before.
    EXPECT_EQ(walled.FindPath(At(walled, 0, 0), At(walled, 2, 0)).size(), 3u);
    // The repeat gives three cells again. Had the closed flags of the first run remained, the way
    // down column 0 would be barred.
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
        // Row and column differences that add up to 1 rule out both diagonal steps and jumps. This
        // also holds after stepping back, since abandoned cells are taken off the path.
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

// The search as the format describes it, step by step on plain flags: the path finder must agree with it
// on every map, including where it backtracks.
std::vector<std::string> ReferenceWalk(const std::vector<std::vector<bool>>& open, int sx, int sy, int tx, int ty) {
    const int n = static_cast<int>(open.size()), m = static_cast<int>(open[0].size());
    std::vector<std::vector<bool>> closed(n, std::vector<bool>(m, false));
    std::vector<std::pair<int, int>> path{{sx, sy}};
    closed[sx][sy] = true;
    int cx = sx, cy = sy;
    while (cx != tx || cy != ty) {
        // The order of the directions settles ties, because only a strictly smaller distance
        // replaces the best one. From 0, 0 to 1, 1 on an open map both neighbours are at distance
        // 1, and the row step to 1, 0 wins.
        const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        int best = -1, bestD = 2147483647;
        for (int k = 0; k < 4; ++k) {
            int x = cx + dx[k], y = cy + dy[k];
            if (x < 0 || y < 0 || x >= n || y >= m || !open[x][y]) continue;
            // A closed neighbour gets the same value that bestD starts with, so it can never be
            // chosen. If all neighbours are closed or blocked, best stays -1 and the walk steps
            // back.
            int d = closed[x][y] ? 2147483647 : std::abs(tx - x) + std::abs(ty - y);
            if (d < bestD) bestD = d, best = k;
        }
        if (best >= 0) {
            cx += dx[best], cy += dy[best];
            closed[cx][cy] = true;
            path.push_back({cx, cy});
        } else {
            // Drops the current cell and goes on from the one before. The dropped cell stays
            // closed, so the walk cannot enter it again and must come to an end.
            path.pop_back();
            if (path.empty()) break;
            cx = path.back().first, cy = path.back().second;
        }
    }
    std::vector<std::string> out;
    for (auto [x, y] : path) out.push_back(std::to_string(x) + ", " + std::to_string(y));
    return out;
}

TEST(AStarSearch, AgreesWithTheStepByStepWalkOnRandomMaps) {
    // The fixed seed gives the same maps on every run, so a failure can be repeated. Sides range
    // from 2 to 8 cells, and about 70 in 100 cells are open.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + static_cast<int>(rng() % 7), m = 2 + static_cast<int>(rng() % 7);
        std::vector<std::vector<bool>> open(n, std::vector<bool>(m));
        std::string text = std::to_string(n) + "," + std::to_string(m) + "\n";
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < m; ++y) {
                open[x][y] = rng() % 100 < 70;
                text += std::string(y ? "," : "") + (open[x][y] ? "1" : "0") + (y == m - 1 ? "\n" : "");
            }
        AStar a(text);
        // Five searches share one grid, so flags left over from an earlier one would make a later
        // path differ from the reference.
        for (int q = 0; q < 5; ++q) {
            int sx = static_cast<int>(rng() % n), sy = static_cast<int>(rng() % m);
            int tx = static_cast<int>(rng() % n), ty = static_cast<int>(rng() % m);
            if (!open[sx][sy]) continue;
            auto want = ReferenceWalk(open, sx, sy, tx, ty);
            auto got = Cells(a.FindPath(At(a, sx, sy), At(a, tx, ty)));
            ASSERT_EQ(got, want) << text << "from " << sx << "," << sy << " to " << tx << "," << ty;
            // The closed flags it leaves are those of the walk: every cell it entered.
            for (auto& c : got) {
                // For "3, 7" stoi stops at the comma and gives 3; the text after the blank gives
                // 7.
                int x = std::stoi(c), y = std::stoi(c.substr(c.find(' ') + 1));
                EXPECT_TRUE(At(a, x, y)->closed);
            }
        }
    }
}

TEST(AStarWorld, PositionsAndPoints) {
    AStar a("2,3\n1,1,1\n0,0,1");
    EXPECT_EQ(a.GetPosition(At(a, 1, 2)), Engine::Vector3(0, 0, 0));
    a.SetMapWidthAndHeigth(200, 300);
    // Without a map size every position is zero. With 200 by 300 over 2 rows and 3 columns each
    // cell measures 100 by 100, and positions are cell centres around the middle of the map: 50 -
    // 100 = -50 and 50 - 150 = -100.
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
    // After Finded the distance is the largest int even to the point's own coordinates, where it
    // would otherwise be 0. This is how the search avoids cells it has already entered.
    EXPECT_EQ(p->Distance(AStarPoint(3, 7)), 2147483647);
    AStarPoint blank;
    EXPECT_FALSE(blank.canRun);
}

}  // namespace
