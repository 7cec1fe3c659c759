/*
 * Runs the application's start-up through HostFixture, which supplies the runtime, the temporary
 * folders and the log that the checks search. Loading scene 0 reads Setting.xml into AppConst, and
 * a good file leads on through splash, preload view, configuration and version check to a main
 * object that carries the managers. The tests follow that path mostly by log lines and their
 * times, then look at the state left in AppFacade. Other tests call AppConst and Main::ReadSetting
 * directly, or load scenes again to see that nothing is doubled.
 */
#include "HostFixture.h"

#include "assets/AssetManager.h"
#include "assets/PoolManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Input.h"
#include "scripting/LuaManager.h"
#include "services/NetworkManager.h"
#include "ui/LayerManager.h"
#include "ui/PreloadView.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"

using namespace Quarzel;
using namespace HostTest;

namespace {

class Startup : public HostFixture {};

// Paths are put together from the AppConst fields at the moment of the call, so a changed field
// shows in the next read with no refresh step.
TEST_F(Startup, PathsFollowTheSettingsOnEveryRead) {
    std::string data = (root / "data").string();
    // The version is still empty here, and the separators around it stay, hence the two slashes at
    // the end. Setting "1.0.3" below fills the gap: "/cache/1.0.3/".
    EXPECT_EQ(AppConst::CachePath(), data + "/cache//") << "before the setting file";
    AppConst::AssetURI = "http://res.example/";
    EXPECT_EQ(AppConst::AssetPath(), "http://res.example/android/");
    AppConst::OS = "ios";
    EXPECT_EQ(AppConst::AssetPath(), "http://res.example/ios/");
    AppConst::ConfigURI = "http://cfg/";
    EXPECT_EQ(AppConst::ConfigPath(), "http://cfg//config.txt");
    AppConst::AppVersion = "1.0.3";
    EXPECT_EQ(AppConst::ConfigPath(), "http://cfg/1.0.3/config.txt");
    EXPECT_EQ(AppConst::CachePath(), data + "/cache/1.0.3/");
    EXPECT_EQ(AppConst::StreamPath(), (root / "shipped").string() + "/cache/");
    // The word size of the processor the host was built for.
    const bool is32 = sizeof(void*) == 4;
    EXPECT_EQ(AppConst::Is32Bit(), is32);
    EXPECT_EQ(AppConst::Is32Bit(), is32);
    // Two reads must give two log lines, so the result may not be kept from the first read.
    EXPECT_EQ(CountOf(is32 ? "System is 32 bit" : "System is 64 bit"), 2) << "logged on each read";
}

// The setting element is found at any of the depths tried here, and when there are two, the later
// one wins: the third row ends with version 4, not 3.
TEST_F(Startup, SettingFileVariants) {
    struct Case {
        const char* xml;
        const char* version;
        const char* server;
        const char* appid;
    } cases[] = {
        {R"(<setting version="1" server="s/" appid="a" channel="c"/>)", "1", "s/", "a"},
        {R"(<root><group><setting version="2" server="t/" appid="b"/></group></root>)", "2", "t/", "b"},
        {R"(<r><setting version="3" server="u/" appid="x"/><setting version="4" server="v/" appid="y"/></r>)", "4", "v/", "y"},
        {R"(<setting version="5" appid="z"/>)", "5", "", "z"},
    };
    // The rows share the AppConst fields, and their order matters: the third leaves "v/" as the
    // server, so the empty server of the fourth shows that an absent attribute clears the field
    // instead of keeping the old value.
    for (auto& c : cases) {
        Main::ReadSetting(c.xml, "Setting.xml");
        EXPECT_EQ(AppConst::AppVersion, c.version) << c.xml;
        EXPECT_EQ(AppConst::ConfigURI, c.server) << c.xml;
        EXPECT_EQ(AppConst::AppID, c.appid) << c.xml;
    }
    // Builds on the last row above: empty server, then "5", then "/config.txt".
    EXPECT_EQ(AppConst::ConfigPath(), "5/config.txt") << "without a server the address begins with the version";
    EXPECT_THROW(Main::ReadSetting("<setting version='1'", "Setting.xml"), Engine::Error);
}

// Follows one whole start against the served files, first by the log and then by the objects that
// remain.
TEST_F(Startup, RunsTheSequenceInOrderWithSplashTiming) {
    PackAndServe();
    rt->scenes().LoadScene(0);
    ASSERT_TRUE(RunUntilLogged("App Startup..."));
    rt->Tick();
    const char* order[] = {"Load Setting File...", "Read Setting File...", "Start Game...", "App Splash...",
                           "App Preload...", "Load config file: ", "Load config finish", "Extract Config: ",
                           "check game version: ", "Check version finish...", "App Startup..."};
    // Starts below any real time, so the first step passes the comparison.
    double last = -1;
    for (const char* step : order) {
        double t = TimeOf(step);
        ASSERT_GE(t, 0) << step << " missing";
        // Equal times are allowed, because several steps may be logged within one frame.
        EXPECT_GE(t, last) << step;
        last = t;
    }
    // The preload begins 2.5 seconds after the splash; the small tolerance only takes up
    // floating-point error.
    EXPECT_NEAR(TimeOf("App Preload...") - TimeOf("App Splash..."), 2.5, 1e-4);
    EXPECT_EQ(CountOf("App Preload..."), 1);
    EXPECT_EQ(CountOf("App Restart..."), 0);
    EXPECT_EQ(AppConst::AppVersion, "1.0.0");
    EXPECT_EQ(AppConst::ConfigURI, server.address() + "config/");

    auto& facade = AppFacade::Instance();
    ASSERT_TRUE(facade.MainObject());
    // Managers on the main object in the stated order, after the layer manager.
    std::vector<std::string> names;
    // The cast skips components that are not managers, and the component list gives the order in
    // which the rest were added.
    for (auto& c : facade.MainObject()->components())
        if (dynamic_cast<Manager*>(c.get())) names.push_back(c->TypeName());
    EXPECT_EQ(names, (std::vector<std::string>{"LayerManager", "LuaManager", "SoundManager", "TimerManager",
                                               "NetworkManager", "AssetManager", "ThreadManager", "PoolManager",
                                               "GameManager"}));
    EXPECT_TRUE(facade.GetManager<AssetManager>()->isInit);
    EXPECT_TRUE(facade.GetManager<LuaManager>()->isInit);
    EXPECT_TRUE(facade.GetManager<NetworkManager>()->isInit);
    EXPECT_FALSE(facade.HasMediator(PreloadMediator::NAME));
    rt->Tick();
    // Both names are tried, as an instantiated template carries the "(Clone)" ending and a
    // directly built object does not.
    EXPECT_FALSE(Engine::GameObject::Find("PreloadView(Clone)"));
    EXPECT_FALSE(Engine::GameObject::Find("PreloadView"));
    EXPECT_FALSE(Engine::GameObject::Find("SplashView")) << "the splash is destroyed after its fade";
}

// Start-up has to stop before "Start Game..." in both rounds, leaving no main object behind.
TEST_F(Startup, BadSettingFileEndsStartUpCleanly) {
    // The round with no file must come first, because the file written for the second round stays
    // on disk.
    for (bool malformed : {false, true}) {
        SCOPED_TRACE(malformed ? "malformed" : "missing");
        if (malformed) WriteSetting("<setting version='1' <<<");
        Start(30);
        // The two failures come at different stages. A malformed file is found and reaches the
        // reading step, while a missing one already fails in loading, with its full path in the
        // message.
        if (malformed)
            EXPECT_GE(TimeOf("Read Setting File..."), 0);
        else
            EXPECT_GE(TimeOf("Failed to Load Setting Xml: " + (root / "shipped").string() + "/Setting.xml"), 0);
        EXPECT_EQ(CountOf("Start Game..."), 0);
        EXPECT_EQ(CountOf("App Splash..."), 0);
        EXPECT_FALSE(AppFacade::Instance().MainObject());
    }
}

// Scene 0 brings its start-up object along on each load, so a second load has to notice the
// running main object and add nothing.
TEST_F(Startup, LoadingTheFirstSceneAgainKeepsOneMainObjectAndOneSetOfManagers) {
    WriteSetting(kSetting);
    Start(200);
    auto& facade = AppFacade::Instance();
    // Taken before the reload, to compare identity and not just presence afterwards.
    auto main = facade.MainObject();
    auto managers = facade.managers().size();
    rt->scenes().LoadScene(0);
    rt->RunFrames(5);
    EXPECT_EQ(&AppFacade::Instance(), &facade);
    EXPECT_EQ(facade.MainObject(), main);
    EXPECT_EQ(facade.managers().size(), managers);
    // The main object may sit in the active or in the persistent scene, so the roots of both are
    // counted; a duplicate in either would raise the sum to 2.
    int mains = 0;
    for (auto* s : {&rt->scenes().GetActiveScene(), &rt->scenes().PersistentScene()})
        for (auto& r : s->GetRootGameObjects()) mains += r->GetComponent<Main>() ? 1 : 0;
    EXPECT_EQ(mains, 1);
    EXPECT_EQ(CountOf("Start Game..."), 1);
    EXPECT_EQ(facade.MainObject()->GetComponents<GameManager>().size(), 1u);
}

// The event system has to outlive its scene, since a later scene may bring none, and coming back
// to scene 0 must not add a second one.
TEST_F(Startup, TheFirstScenesEventSystemServesEveryLaterSceneAndStaysOne) {
    WriteSetting(kSetting);
    Start(2);
    auto events = Engine::EventSystems::EventSystem::current();
    ASSERT_TRUE(events) << "the first scene has an event system";
    // A scene of the game's with a button and no event system of its own.
    int clicks = 0;
    // The click handler holds a reference to the counter above, which therefore has to outlive the
    // scene.
    rt->scenes().AddScene(1, "Game", [&](Engine::Scene&) {
        auto canvas = Engine::GameObject::CreateUI("Canvas");
        canvas->AddComponent<Engine::UI::Canvas>();
        canvas->AddComponent<Engine::UI::GraphicRaycaster>();
        auto button = Engine::GameObject::CreateUI("Button");
        button->transform()->SetParent(canvas->transform());
        auto rect = button->transform().As<Engine::RectTransform>();
        // The click is aimed at the middle of the screen, so the button gets an area large enough
        // to be hit there.
        rect->SetSizeDelta({200, 200});
        button->AddComponent<Engine::UI::Image>();
        button->AddComponent<Engine::UI::Button>()->onClick.AddListener([&] { ++clicks; });
    });
    rt->scenes().LoadScene(1);
    rt->RunFrames(2);
    EXPECT_EQ(Engine::EventSystems::EventSystem::current(), events);
    const Engine::Vector2 centre(Engine::Screen::width() / 2.0f, Engine::Screen::height() / 2.0f);
    // A press and a release at the same point make one click; the handler's count is read after
    // the next frame has processed them.
    Engine::Input::SendPointerDown(-1, centre);
    Engine::Input::SendPointerUp(-1, centre);
    rt->Tick();
    EXPECT_EQ(clicks, 1) << "the button of the later scene got the click";

    rt->scenes().LoadScene(0);
    rt->RunFrames(2);
    // Counts in both scenes, as the surviving event system need not belong to the active one.
    int systems = 0;
    for (auto* s : {&rt->scenes().GetActiveScene(), &rt->scenes().PersistentScene()})
        for (auto& r : s->GetRootGameObjects())
            systems += r->GetComponent<Engine::EventSystems::EventSystem>() ? 1 : 0;
    EXPECT_EQ(systems, 1);
    // Input state is static, so pointer data from this test would otherwise reach the next one.
    Engine::Input::Reset();
}

// A second AddManager for the same type returns the manager already there, and RemoveManager makes
// the look-up empty again.
TEST_F(Startup, AddManagerNeverCreatesASecond) {
    WriteSetting(kSetting);
    Start(1);
    auto& facade = AppFacade::Instance();
    ASSERT_TRUE(facade.MainObject());
    auto a = facade.AddManager<PoolManager>();
    auto b = facade.AddManager<PoolManager>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(facade.GetManager<PoolManager>(), a);
    facade.RemoveManager<PoolManager>();
    EXPECT_FALSE(facade.GetManager<PoolManager>());
}

}  // namespace

namespace {

// A shipped folder inside a package is read through a web request; here a file:// address stands for it.
class SettingAddress : public HostTest::HostFixture {};

TEST_F(SettingAddress, ReadThroughAWebRequestWhenThePathIsAnAddress) {
    WriteSetting(HostTest::kSetting);
    Engine::Application::SetStreamingAssetsPath("file://" + (root / "shipped").string());
    rt->scenes().LoadScene(0);
    EXPECT_TRUE(RunUntilLogged("Start Game...", 1));
    EXPECT_EQ(Quarzel::AppConst::AppVersion, "1.0.3");

    // A missing file at an address: the request's error ends the load.
    Engine::Mvc::Facade::ResetForTests();
    // The facade was reset first because a main object left from the first load would keep the
    // second from starting up again. This folder does not exist, so the request fails.
    Engine::Application::SetStreamingAssetsPath("file://" + (root / "nowhere").string());
    rt->scenes().LoadScene(0);
    EXPECT_TRUE(RunUntilLogged("Failed to Load Setting Xml: file://", 1));
    // Still the one start from the first half; the failed load must not add another.
    EXPECT_EQ(CountOf("Start Game..."), 1);
}

}  // namespace
