/*
 * Checks how scenes are loaded by build index and how a scene keeps its list of root objects.
 * Loads are requested first and carried out by the next Tick, which runs the registered builder
 * and then raises the loaded event. The list test mirrors its changes by hand in a vector of
 * expected names and compares the two.
 */
#include <gtest/gtest.h>

#include "TestBehaviours.h"
#include "engine/core/Log.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

TEST(Scenes, LoadReplacesSceneKeepsSurvivorsAndRaisesEventOnce) {
    Runtime rt;
    // The journal is static and outlives a single test, so entries from earlier tests would spoil
    // the check of its front.
    Journal().clear();
    int builds = 0;
    rt.scenes().AddScene(0, "Start", [&](Scene&) {
        ++builds;
        auto go = GameObject::Create("Main");
        auto r = go->AddComponent<EngineTest::Recorder>();
        // The tag is set after AddComponent, yet the journal shows main1:Awake, so Awake must wait
        // until the builder has got past this line.
        r->tag = "main" + std::to_string(builds);
    });
    std::vector<std::string> loaded;
    rt.scenes().AddSceneLoaded([&](Scene& s, LoadSceneMode) { loaded.push_back(s.name()); });

    rt.scenes().LoadScene(0);
    rt.Tick();
    EXPECT_EQ(loaded, std::vector<std::string>{"Start"});
    EXPECT_EQ(rt.scenes().GetActiveScene().buildIndex(), 0);
    // Awake of the scene's objects before the event.
    EXPECT_EQ(Journal().front(), "main1:Awake");

    auto keeper = GameObject::Create("Keeper");
    auto keeperChild = GameObject::Create("KeeperChild");
    keeperChild->transform()->SetParent(keeper->transform());
    Object::DontDestroyOnLoad(keeper.Shared());
    auto first = GameObject::Find("Main");
    auto plain = GameObject::Create("Plain");

    rt.scenes().LoadScene(0);
    rt.scenes().LoadScene(0);  // asked twice before the frame: one load
    rt.Tick();
    // One event from the first load and one from the merged pair of requests.
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(first);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(keeper);
    EXPECT_TRUE(keeperChild);
    EXPECT_TRUE(GameObject::Find("Main"));
    // The new Main is the sole root: Plain went with the old scene, and Keeper no longer counts as
    // a root of the active one.
    EXPECT_EQ(rt.scenes().GetActiveScene().rootCount(), 1);
}

TEST(Scenes, UnknownBuildIndexIsAnError) {
    Runtime rt;
    LogCapture log;
    // The request itself does not throw; the bad index is reported through the log.
    rt.scenes().LoadScene(3);
    rt.Tick();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "build index 3"));
}

}  // namespace

namespace {

// Roots leave their scene in constant time; order, sibling indices and moves stay as they were.
TEST(Scenes, RootListKeepsOrderThroughManyLeavesAndMoves) {
    Runtime rt;
    auto parent = GameObject::Create("parent");
    std::vector<Ref<GameObject>> made;
    for (int i = 0; i < 600; ++i) made.push_back(GameObject::Create("r" + std::to_string(i)));
    for (int i = 0; i < 600; i += 2) made[i]->transform()->SetParent(parent->transform());
    // With r599 gone too, the roots left are parent and the odd names r1 to r597: 1 + 299 = 300.
    made[599]->transform()->SetParent(parent->transform());
    Scene& scene = rt.scenes().GetActiveScene();
    std::vector<std::string> expected{"parent"};
    for (int i = 1; i < 599; i += 2) expected.push_back("r" + std::to_string(i));
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& r : scene.GetRootGameObjects()) out.push_back(r->name());
        return out;
    };
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(scene.rootCount(), static_cast<int>(expected.size()));
    // Ahead of r7 stand parent, r1, r3 and r5, hence index 4.
    EXPECT_EQ(made[7]->transform()->GetSiblingIndex(), 4);
    // Moves, a root coming back, and destruction.
    made[7]->transform()->SetSiblingIndex(0);
    made[0]->transform()->SetParent(nullptr);
    Object::DestroyImmediate(made[1].Shared());
    // Erase before inserting: with a second r7 already at the front, find would hit that one and
    // remove it instead.
    expected.erase(std::find(expected.begin(), expected.end(), "r7"));
    expected.insert(expected.begin(), "r7");
    expected.erase(std::find(expected.begin(), expected.end(), "r1"));
    expected.push_back("r0");
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(made[0]->transform()->GetSiblingIndex(), static_cast<int>(expected.size()) - 1);
    EXPECT_EQ(GameObject::Find("r9").Raw(), made[9].Raw());
}

}  // namespace
