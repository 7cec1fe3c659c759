#include <gtest/gtest.h>

#include "TestBehaviours.h"
#include "engine/core/Log.h"

using namespace Engine;
using EngineTest::Journal;

namespace {

TEST(Scenes, LoadReplacesSceneKeepsSurvivorsAndRaisesEventOnce) {
    Runtime rt;
    Journal().clear();
    int builds = 0;
    rt.scenes().AddScene(0, "Start", [&](Scene&) {
        ++builds;
        auto go = GameObject::Create("Main");
        auto r = go->AddComponent<EngineTest::Recorder>();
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
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(builds, 2);
    EXPECT_FALSE(first);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(keeper);
    EXPECT_TRUE(keeperChild);
    EXPECT_TRUE(GameObject::Find("Main"));
    EXPECT_EQ(rt.scenes().GetActiveScene().rootCount(), 1);
}

TEST(Scenes, UnknownBuildIndexIsAnError) {
    Runtime rt;
    LogCapture log;
    rt.scenes().LoadScene(3);
    rt.Tick();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "build index 3"));
}

}  // namespace
