#include "base/AppConst.h"

#include "engine/core/Application.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::Application;

std::string AppConst::CachePath() { return Application::persistentDataPath() + "/cache/" + AppVersion + "/"; }
std::string AppConst::StreamPath() { return Application::streamingAssetsPath() + "/cache/"; }
std::string AppConst::DataPath() { return Application::persistentDataPath() + "/data/"; }
std::string AppConst::SettingPath() { return Application::streamingAssetsPath() + "/Setting.xml"; }
std::string AppConst::ABZipPath() { return Application::streamingAssetsPath() + "/ab.zip"; }
std::string AppConst::ConfigPath() { return ConfigURI + AppVersion + "/config.txt"; }
std::string AppConst::AssetPath() { return AssetURI + OS + "/"; }

bool AppConst::Is32Bit() {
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

}  // namespace Quarzel
