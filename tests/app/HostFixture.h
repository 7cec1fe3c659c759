#pragma once
// A host on the fixed-step clock with its own shipped and writable folders, and a log that records the
// game time of every line.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/tween/Shortcuts.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace HostTest {

namespace fs = std::filesystem;

struct TimedLine {
    double time;
    std::string text;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = fs::temp_directory_path() / ("qz-host-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "shipped");
        fs::create_directories(root / "data");
        Engine::Application::SetStreamingAssetsPath((root / "shipped").string());
        Engine::Application::SetPersistentDataPath((root / "data").string());
        Engine::Screen::SetSize(720, 1280);
        Quarzel::RegisterHostTypes();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        Quarzel::AppConst::AppVersion = Quarzel::AppConst::ConfigURI = Quarzel::AppConst::AppID =
            Quarzel::AppConst::AppChannel = Quarzel::AppConst::AssetURI = "";
        Quarzel::AppConst::OS = "android";
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::WebRequestService::AttachTo(*rt);
        Engine::Tweening::AttachTo(*rt);
        Quarzel::AddFirstScene(*rt);
        Engine::Runtime* r = rt.get();
        sink = Engine::Log::AddSink([this, r](Engine::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex);
            // Drop the time stamp: "MM/dd/yyyy HH:mm:ss: ".
            std::string t(text);
            if (t.size() > 21 && t[2] == '/' && t.compare(19, 2, ": ") == 0) t = t.substr(21);
            lines.push_back({r->time().time, t});
        });
    }

    void TearDown() override {
        server.Stop();
        Engine::Log::RemoveSink(sink);
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        fs::remove_all(root);
    }

    void WriteSetting(const std::string& xml) { std::ofstream(root / "shipped" / "Setting.xml") << xml; }

    // Packs the fixture game with its server folder served on a free loopback port, and makes its shipped
    // folder the one the host reads. Options a test sets (an archive, a signing key) are kept.
    void PackAndServe(Quarzel::Tools::PackOptions options = {}) {
        fs::create_directories(root / "out" / "server");
        server.Start((root / "out" / "server").string());
        options.project = fs::path(QZ_SOURCE_DIR) / "tests" / "fixtures" / "game";
        options.out = root / "out";
        options.server = server.address();
        // The runtime's base script travels in the script bundles, as `quarzel demo` packs it.
        options.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                           fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
        Quarzel::Tools::Pack(options);
        Engine::Application::SetStreamingAssetsPath((root / "out" / "shipped").string());
    }

    // Ticks until the line appears or this much game time has passed; true when it appeared. The
    // fixed-step clock waits for outside work, so the frame of the line does not depend on the machine.
    bool RunUntilLogged(const std::string& text, double seconds = 20) {
        for (long frame = 0; TimeOf(text) < 0 && frame < std::lround(seconds * 60); ++frame) rt->Tick();
        return TimeOf(text) >= 0;
    }

    void Start(int frames) {
        rt->scenes().LoadScene(0);
        rt->RunFrames(frames);
    }

    // The game time of the first line that begins with text, or -1.
    double TimeOf(const std::string& text) {
        std::lock_guard lock(mutex);
        for (auto& l : lines)
            if (l.text.rfind(text, 0) == 0) return l.time;
        return -1;
    }
    int CountOf(const std::string& text) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (auto& l : lines) n += l.text.rfind(text, 0) == 0;
        return n;
    }

    fs::path root;
    std::unique_ptr<Engine::Runtime> rt;
    Quarzel::Tools::StaticServer server;
    Engine::LogCapture quiet;
    std::mutex mutex;
    std::vector<TimedLine> lines;
    int sink = 0;
};

inline const char* kSetting =
    R"(<?xml version="1.0"?><setting version="1.0.3" server="http://cfg.example/" appid="42" channel="test"/>)";

}  // namespace HostTest
