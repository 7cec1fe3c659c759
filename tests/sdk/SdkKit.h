#pragma once
// The setting of the SDK tests: a runtime under the fixed-step clock, the facade with its main object, a
// started Lua host (base script from the source tree) whose sdkmanager.onmessage writes down every message
// in the table `got`, and a desktop channel with fixed outcomes installed as the process's channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/HostTypes.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/mvc/Facade.h"
#include "engine/net/WebRequestService.h"
#include "engine/sdk/DesktopChannel.h"
#include "engine/ui/Input.h"
#include "scripting/LuaManager.h"
#include "sdk/SDKClient.h"

namespace Engine {
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << v.ToString();
}
}  // namespace Engine

namespace SdkTest {

namespace fs = std::filesystem;
using Engine::LogLevel;
using Engine::Ref;
using Engine::Value;

class SdkHost : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("qz-sdkhost-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        fs::create_directories(data);
        Engine::Application::SetPersistentDataPath(data.string());
        Quarzel::RegisterHostTypes();
        Engine::Mvc::Facade::ResetForTests();
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::WebRequestService::AttachTo(*rt);
        main = Engine::GameObject::Create("Main");
        auto& facade = Quarzel::AppFacade::Instance();
        facade.RemoveCommand(Quarzel::NotiConst::SPLASH);
        facade.Startup(main);
        lua = facade.AddManager<Quarzel::LuaManager>();
        // Scripts from the source tree instead of packed bundles.
        Engine::LuaFileUtils::Instance().beZip = false;
        Engine::LuaFileUtils::Instance().AddSearchPath(std::string(QZ_SOURCE_DIR) + "/engine/lua/lua");
        lua->lua->Start();
        Run(R"(
            got = {}
            sdkmanager = {}
            function sdkmanager.onmessage(code, payload) got[#got + 1] = {code, payload} end
        )");
        channel = std::make_shared<Engine::DesktopChannel>();
        Engine::DesktopChannel::Outcomes o;
        o.delay = 0;
        channel->SetOutcomes(o);
        Engine::ChannelSdk::Install(channel);
    }

    void TearDown() override {
        Engine::ChannelSdk::Install(nullptr);
        channel.reset();
        lua.Reset();
        main.Reset();
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Input::Reset();
        fs::remove_all(data);
    }

    void Fix(std::function<void(Engine::DesktopChannel::Outcomes&)> edit) {
        Engine::DesktopChannel::Outcomes o;
        o.delay = 0;
        edit(o);
        channel->SetOutcomes(o);
    }

    std::vector<Value> Run(const std::string& code) { return lua->lua->DoString(code); }
    // Runs a chunk in protected mode: its error text, or "" when it ran.
    std::string ErrorOf(const std::string& code) {
        auto r = Run("local ok, e = pcall(function() " + code + " end) return ok and '' or tostring(e)");
        return r.empty() ? "?" : r[0].Get<std::string>();
    }
    // The messages sdkmanager.onmessage got, as "CODE|payload".
    std::vector<std::string> Got() {
        auto r =
            Run("local t = {} for i, m in ipairs(got) do t[i] = m[1] .. '|' .. m[2] end "
                "return #got, table.concat(t, '\\0')");
        std::vector<std::string> out;
        const auto n = r.at(0).ToInteger();
        const std::string all = r.at(1).Get<std::string>();
        size_t start = 0;
        for (int64_t i = 0; i < n; ++i) {
            size_t end = all.find('\0', start);
            out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end + 1;
        }
        return out;
    }
    // Ticks until sdkmanager has n messages or the frame limit; the frame limit is no clock.
    bool WaitForMessages(size_t n, int frames = 600) {
        return rt->RunUntil([&] { return Got().size() >= n; }, frames);
    }

    fs::path data;
    Engine::LogCapture log;
    std::unique_ptr<Engine::Runtime> rt;
    Ref<Engine::GameObject> main;
    Ref<Quarzel::LuaManager> lua;
    std::shared_ptr<Engine::DesktopChannel> channel;
};

}  // namespace SdkTest
