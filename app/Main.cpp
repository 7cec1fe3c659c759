/*
 * Takes the program from its first scene to a started facade. AddFirstScene registers a scene
 * builder, and the Main component it creates runs Start, which begins the LoadSetting coroutine.
 * That coroutine gets the settings file, hands its bytes to ReadSetting and ends in Startup.
 * ReadSetting leaves its results in static fields of AppConst and BodyLimits and in the web
 * request settings, so they must be filled before the facade starts. When the file cannot be read
 * or parsed, an error screen is shown, a failure is reported to HostStatus, and Startup is not
 * reached.
 */
#include "app/Main.h"

#include <cmath>

#include <pugixml.hpp>

#include "app/HostStatus.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/ErrorScreen.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "update/BodyLimits.h"
#include "util/Util.h"

namespace Quarzel {

void Main::Start() {
    if (AppFacade::Instance().MainObject()) {
        // The return belongs to the Destroy: without it this object would read the settings and
        // start the facade a second time while on its way out.
        Engine::Object::Destroy(gameObject().Shared());
        return;
    }
    // Only an event system without a parent is kept; one placed under another object stays where
    // it is.
    if (auto* events = Engine::EventSystems::EventSystem::current(); events && !events->transform()->parent())
        Engine::Object::DontDestroyOnLoad(events->gameObject().Shared());
    Engine::Screen::SetSleepTimeout(Engine::Screen::NeverSleep);
    Engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
    StartCoroutine(LoadSetting());
}

Engine::Routine Main::LoadSetting() {
    const std::string path = AppConst::SettingPath();
    Util::Log("Load Setting File...\n" + path);
    std::string bytes;
    // A path with a scheme in it is fetched by a web request, which suspends the coroutine until
    // the answer is there; a plain path is read from disk at once.
    if (path.find("://") != std::string::npos) {
        auto request = Engine::WebRequest::Get(path);
        request->Send();
        co_await request;
        if (request->isNetworkError() || request->isHttpError()) {
            Util::Log("Failed to Load Setting Xml: " + path + "\n" + request->error());
            Engine::ErrorScreen::Show("Startup stopped",
                                      "Failed to Load Setting Xml: " + path + "\n" + request->error());
            HostStatus::Fail(ExitCode::SettingUnreadable, "cannot load " + path + ": " + request->error());
            // Disposed only after the last use of error(); the success path likewise copies text()
            // out first.
            request->Dispose();
            co_return;
        }
        bytes = request->text();
        request->Dispose();
    } else {
        auto data = Engine::Files::Read(path);
        if (!data) {
            Util::Log("Failed to Load Setting Xml: " + path + "\nCould not find or read file '" + path + "'");
            Engine::ErrorScreen::Show("Startup stopped", "Failed to Load Setting Xml: " + path +
                                                             "\nCould not find or read file '" + path + "'");
            HostStatus::Fail(ExitCode::SettingUnreadable, "could not find or read the file " + path);
            co_return;
        }
        bytes = std::move(*data);
    }
    // ReadSetting's message already names the file, so it is shown as it stands. Startup is kept
    // outside the try block, so that an exception from it is not reported as a bad setting file.
    try {
        ReadSetting(bytes, path);
    } catch (const std::exception& e) {
        Util::LogError(std::string("Failed to Read Setting Xml: ") + e.what());
        Engine::ErrorScreen::Show("Startup stopped", e.what());
        HostStatus::Fail(ExitCode::SettingUnreadable, e.what());
        co_return;
    }
    Startup();
}

namespace {

// A cap on answers kept in memory (docs/update.md, "Answers kept in memory"): the attribute's value, else
// the default.
void ReadLimit(const pugi::xml_node& setting, const char* name, uint64_t& limit, uint64_t fallback) {
    // Written before the attribute is looked at, so an element without it goes back to the default
    // instead of keeping the limit of an earlier element.
    limit = fallback;
    const pugi::xml_attribute attribute = setting.attribute(name);
    if (!attribute) return;
    if (!BodyLimits::Parse(attribute.as_string(), limit)) {
        // Parse was handed the limit itself, so the default is set again after a refused value.
        limit = fallback;
        Util::LogWarning(std::string("Setting file: ") + name + " '" + attribute.as_string() +
                         "' is not a size from 1 byte to 1G (such as 65536, 64K or 32M); using " +
                         std::to_string(fallback) + " bytes");
    }
}

}  // namespace

// Being static and free of coroutine state, this can run on any bytes; path serves the error
// message only. A well-formed file without a "setting" element changes nothing and is no error.
void Main::ReadSetting(const std::string& bytes, const std::string& path) {
    Util::Log("Read Setting File...");
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    if (!parsed)
        throw Engine::Error("malformed setting file '" + path + "': " + parsed.description() + " at byte " +
                            std::to_string(parsed.offset));
    // Every "setting" element, wherever it stands, in document order: the last one wins.
    for (pugi::xpath_node node : doc.select_nodes("//setting")) {
        // Elements do not simply add up. With a first element holding version and updatekey and a
        // second holding only server, version ends up empty while updatekey survives: the plain
        // assignments overwrite with empty or false when the attribute is absent, but updatekey,
        // scripttimeout and scriptmemory are touched only when present.
        pugi::xml_node setting = node.node();
        AppConst::AppVersion = setting.attribute("version").as_string();
        AppConst::ConfigURI = setting.attribute("server").as_string();
        AppConst::AppID = setting.attribute("appid").as_string();
        AppConst::AppChannel = setting.attribute("channel").as_string();
        // The public key that the update's version files must be signed with (docs/update.md).
        if (auto key = setting.attribute("updatekey")) AppConst::UpdateKey = key.as_string();
        // pugixml decides by the first character: 1, t, T, y or Y gives true, anything else or a
        // missing attribute gives false.
        AppConst::RequireSigned = setting.attribute("requiresigned").as_bool();
        // Only the exact word "allow" turns this on; "Allow" or "true" leaves it off.
        AppConst::OfflineStart = std::string_view(setting.attribute("offline").as_string()) == "allow";
        if (auto timeout = setting.attribute("scripttimeout")) {
            const double seconds = timeout.as_double(-1);
            // A NaN fails the comparison and an infinity fails isfinite, so neither can reach the
            // timeout; a refused value such as -5 leaves the field as it was.
            if (seconds >= 0 && std::isfinite(seconds))
                AppConst::ScriptTimeout = seconds;
            else
                Util::LogWarning(std::string("Setting file: scripttimeout '") + timeout.as_string() +
                                 "' is not a number of seconds; the script watchdog stays off");
        }
        ReadLimit(setting, "configlimit", BodyLimits::configBytes, BodyLimits::kDefaultConfigBytes);
        ReadLimit(setting, "listlimit", BodyLimits::listBytes, BodyLimits::kDefaultListBytes);
        ReadLimit(setting, "signaturelimit", BodyLimits::signatureBytes, BodyLimits::kDefaultSignatureBytes);
        ReadLimit(setting, "requestlimit", Engine::WebRequestService::Settings().maxBodyBytes,
                  Engine::WebSettings::kDefaultMaxBodyBytes);
        // Reset for each element, as ReadLimit does for the byte limits.
        BodyLimits::listEntries = BodyLimits::kDefaultListEntries;
        if (auto entries = setting.attribute("listentries")) {
            const long long n = entries.as_llong(-1);
            // Both ends are included: 1 and 100000000 are taken, 0 and 100000001 fall back to the
            // default.
            if (n >= 1 && n <= 100000000)
                BodyLimits::listEntries = static_cast<size_t>(n);
            else
                Util::LogWarning(std::string("Setting file: listentries '") + entries.as_string() +
                                 "' is not a number of files from 1 to 100000000; using " +
                                 std::to_string(BodyLimits::kDefaultListEntries));
        }
        if (auto memory = setting.attribute("scriptmemory")) {
            const double mib = memory.as_double(-1);
            // Fractions are allowed, and 0 passes. The upper end is excluded, so 9999999 is
            // accepted and 10000000 is refused with the warning.
            if (mib >= 0 && std::isfinite(mib) && mib < 1e7)
                AppConst::ScriptMemoryMiB = mib;
            else
                Util::LogWarning(std::string("Setting file: scriptmemory '") + memory.as_string() +
                                 "' is not a number of MiB; the scripts' memory is not capped");
        }
    }
}

void Main::Startup() {
    Util::Log("Start Game...");
    AppFacade::Instance().Startup(gameObject());
}

void AddFirstScene(Engine::Runtime& runtime) {
    // The builder captures nothing and creates its objects afresh on each run, so loading scene 0
    // again works the same way as the first time.
    runtime.scenes().AddScene(0, "Main", [](Engine::Scene&) {
        auto main = GameObject::Create("Main");
        // Main sits on an object of its own, apart from UIRoot, so that a surplus Main can destroy
        // its object without taking the canvas along.
        main->AddComponent<Main>();
        auto root = GameObject::CreateUI("UIRoot");
        auto rect = root->transform().As<Engine::RectTransform>();
        rect->SetSizeDelta({720, 1280});
        root->AddComponent<Engine::UI::Canvas>();
        auto scaler = root->AddComponent<Engine::UI::CanvasScaler>();
        scaler->SetUiScaleMode(Engine::UI::CanvasScaler::ScaleMode::ScaleWithScreenSize);
        scaler->SetReferenceResolution({720, 1280});
        // At 0 the width alone sets the scale: a screen 1080 pixels wide gives 1080 / 720 = 1.5
        // whatever its height.
        scaler->SetMatchWidthOrHeight(0);
        root->AddComponent<Engine::UI::GraphicRaycaster>();
        // Pointer and key input reach the UI only through an event system. The first scene's one stays
        // across scene loads, so every later scene has working controls without making its own; the first
        // scene loaded again (a restart) finds it still there.
        // (Main::Start moves it out of the scene, once the scene's objects are awake.)
        if (!Engine::EventSystems::EventSystem::current())
            GameObject::Create("EventSystem")->AddComponent<Engine::EventSystems::EventSystem>();
    });
}

void Main::Bind(Engine::TypeRegistry& r) {
    // Only the name and base are registered here; no method is listed.
    r.Class<Main>("Main").Base("MonoBehaviour").Component();
}

}  // namespace Quarzel
