/*
 * Checks a list that lays its children out in slots towards negative x or y and closes the gaps
 * when some are removed. AddToStart begins a new layout, AddToList appends to it, and Refresh
 * takes slot numbers out of the list at once, while the removed objects stay alive for a short
 * animation. The timed checks sit on both sides of the moment an object is destroyed.
 */
#include <vector>

#include "tests/ui/game/PiecesFixture.h"
#include "ui/game/QZElasticList.h"

using namespace Engine;
using QZ_Game::QZElasticList;

namespace PiecesTest {
namespace {

class ElasticList : public Pieces {
protected:
    void SetUp() override {
        Pieces::SetUp();
        root = GameObject::Create("list");
        list = root->AddComponent<QZElasticList>();
        for (const char* n : {"a", "b", "c"}) items.push_back(Child(root, n));
    }
    // Goes through the list's own children, so an item that was removed but is still shrinking
    // does not appear here.
    std::vector<float> Xs() const {
        std::vector<float> out;
        for (auto& t : list->children()) out.push_back(t->localPosition().x);
        return out;
    }
    Ref<GameObject> root;
    Ref<QZElasticList> list;
    std::vector<Ref<Transform>> items;
};

TEST_F(ElasticList, SlotsAlongARowOrAColumn) {
    list->AddToStart(items, 90, true);
    // Slot i lies at -(size + 10) * i, so size 90 gives steps of 100 and size 40 further down
    // gives steps of 50.
    EXPECT_EQ(Xs(), (std::vector<float>{0, -100, -200}));
    auto more = Child(root, "d");
    list->AddToList({more});
    EXPECT_EQ(more->localPosition(), Vector3(-300, 0, 0));
    // A fresh start destroys the old children's objects at once and lays out a column.
    std::vector<Ref<Transform>> column{Child(root, "x"), Child(root, "y"), Child(root, "z")};
    // The new items already hang under the same root, yet they survive: only the former list
    // children are destroyed.
    list->AddToStart(column, 40, false);
    runtime->Tick();
    EXPECT_FALSE(items[0]);
    EXPECT_FALSE(more);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(column[i]->localPosition(), Vector3(0, -50.f * i, 0));
}

TEST_F(ElasticList, RemovalDropsShrinksAndDestroysAt055Seconds) {
    list->AddToStart(items, 90, true);
    list->Refresh({0});
    EXPECT_EQ(list->children().size(), 2u);  // out of the list at once
    RunTo(0.32);
    EXPECT_NEAR(items[0]->localPosition().y, -100, 1e-3);
    EXPECT_NEAR(items[0]->localScale().x, 0, 1e-3);
    // The other two have moved up one slot by now, from -100 and -200.
    EXPECT_EQ(Xs(), (std::vector<float>{0, -100}));
    RunTo(0.53);
    EXPECT_TRUE(items[0]);
    RunTo(0.58);
    EXPECT_FALSE(items[0]);
    EXPECT_TRUE(items[1]);
}

TEST_F(ElasticList, RemovingFirstAndLastLetsTheMiddleGlideToTheFront) {
    list->AddToStart(items, 90, true);
    list->Refresh({2, 0});
    ASSERT_EQ(list->children().size(), 1u);
    EXPECT_EQ(list->children()[0], items[1]);
    // The survivor starts in slot 1, at -100, and has to reach slot 0.
    RunTo(0.35);
    EXPECT_NEAR(items[1]->localPosition().x, 0, 1e-3);
}

TEST_F(ElasticList, TheDestroyDelayDoesNotFollowMoveTime) {
    list->moveTime = 1;
    list->AddToStart(items, 90, true);
    list->Refresh({1});
    RunTo(0.5);
    // With a move time of 1 the drop is still under way here, and the object is destroyed before
    // it can finish.
    const float y = items[1]->localPosition().y;
    EXPECT_GT(y, -100);
    EXPECT_LT(y, 0);
    RunTo(0.6);
    EXPECT_FALSE(items[1]);
}

TEST_F(ElasticList, BadSlotsAreRefusedBeforeAnythingChanges) {
    list->AddToStart(items, 90, true);
    // One past the end, negative, a duplicate, and a good slot followed by a bad one; the last
    // shows that slot 0 is not removed before 5 is refused.
    for (auto bad : {std::vector<int32_t>{3}, {-1}, {1, 1}, {0, 5}}) {
        EXPECT_THROW(list->Refresh(bad), Engine::Error);
        EXPECT_EQ(list->children().size(), 3u);
    }
    // Runs well past the 0.55 second delay, so a destruction wrongly scheduled by a refused call
    // would show.
    RunTo(1);
    for (auto& t : items) EXPECT_TRUE(t);
}

}  // namespace
}  // namespace PiecesTest
