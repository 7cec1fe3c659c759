/*
 * Builds the folder and address paths from the current settings and publishes both to scripts. The
 * paths are functions rather than stored strings, so a setting changed from C++ or from a script
 * shows in the next read. Bind hands out closures that point at the static strings themselves,
 * which is how both sides share one state.
 */
#include "base/AppConst.h"

#include "engine/core/Application.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::Application;

// The version is part of the path, so each AppVersion has a cache folder of its own; AppVersion
// must be filled in before this is used.
std::string AppConst::CachePath() { return Application::persistentDataPath() + "/cache/" + AppVersion + "/"; }
std::string AppConst::StreamPath() { return Application::streamingAssetsPath() + "/cache/"; }
std::string AppConst::DataPath() { return Application::persistentDataPath() + "/data/"; }
std::string AppConst::SettingPath() { return Application::streamingAssetsPath() + "/Setting.xml"; }
std::string AppConst::ABZipPath() { return Application::streamingAssetsPath() + "/ab.zip"; }
// No separator is put after ConfigURI, so the setting must end with its own slash: "cfg/" with
// version "1.2" gives "cfg/1.2/config.txt". AssetURI below follows the same rule.
std::string AppConst::ConfigPath() { return ConfigURI + AppVersion + "/config.txt"; }
std::string AppConst::AssetPath() { return AssetURI + OS + "/"; }

bool AppConst::Is32Bit() {
    // The branch is chosen at compile time from the pointer size, so the answer describes this
    // build of the program, not the processor it runs on.
    constexpr size_t pointer = sizeof(void*);
    if constexpr (pointer == 4) {
        Util::Log("System is 32 bit");
        return true;
    } else if constexpr (pointer == 8) {
        Util::Log("System is 64 bit");
        return false;
    } else {
        Util::Log("System is unknow bit");
        return true;
    }
}

namespace {

// AppConst.New() for scripts: an instance carries nothing, the members live on the class table.
class AppConstScript : public Engine::Object {
public:
    QZ_TYPE_NAME("AppConst")
};

}  // namespace

void AppConst::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<AppConstScript>("AppConst").Base("Object").Constructor();
    // Captures the address, not the text, so s must outlive the binding; the static members passed
    // below do. Each read returns a copy.
    auto text = [](const std::string& s) { return [p = &s] { return *p; }; };
    // Gives a getter and setter over the same string. A script that assigns AppVersion thereby
    // moves CachePath and ConfigPath too.
    auto setting = [](std::string& s) {
        return std::pair([p = &s] { return *p; }, [p = &s](std::string v) { *p = std::move(v); });
    };
    auto c = b.Class<AppConstScript>("AppConst");
    for (auto [name, field] : {std::pair<const char*, std::string*>{"OS", &AppConst::OS},
                               {"AppVersion", &AppConst::AppVersion},
                               {"AppID", &AppConst::AppID},
                               {"AppChannel", &AppConst::AppChannel},
                               {"ConfigURI", &AppConst::ConfigURI},
                               {"AssetURI", &AppConst::AssetURI}}) {
        // Both closures hold the pointer to the setting, not the loop's variables, so they stay
        // valid after the loop ends.
        auto [get, set] = setting(*field);
        c.StaticProperty(name, get, set);
    }
    // These have a getter only, as do the derived paths further down; IsVerify is the one entry in
    // this chain that scripts can assign.
    c.StaticProperty("AppName", text(AppConst::AppName))
        .StaticProperty("AppPrefix", text(AppConst::AppPrefix))
        .StaticProperty("VerionName", text(AppConst::VerionName))
        .StaticProperty("PatchName", text(AppConst::PatchName))
        .StaticProperty("PatchAsset", text(AppConst::PatchAsset))
        .StaticProperty("AssetRoot", text(AppConst::AssetRoot))
        .StaticProperty(
            "IsVerify", [] { return AppConst::IsVerify; }, [](bool v) { AppConst::IsVerify = v; })
        .StaticProperty("CachePath", &AppConst::CachePath)
        .StaticProperty("StreamPath", &AppConst::StreamPath)
        .StaticProperty("DataPath", &AppConst::DataPath)
        .StaticProperty("SettingPath", &AppConst::SettingPath)
        .StaticProperty("ABZipPath", &AppConst::ABZipPath)
        .StaticProperty("ConfigPath", &AppConst::ConfigPath)
        .StaticProperty("AssetPath", &AppConst::AssetPath)
        .StaticProperty("Is32Bit", &AppConst::Is32Bit);
}

}  // namespace Quarzel
