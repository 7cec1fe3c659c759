#pragma once
// The app version the cache folder was last prepared for from what the app ships (preference "Version"):
// stored only once a preparation succeeded, so a stopped one is repeated at the next launch.
#include "base/AppConst.h"
#include "engine/core/PlayerPrefs.h"

namespace Quarzel {

class PreparedVersion {
public:
    static constexpr const char* KEY = "Version";

    // The cache folder was prepared for this app version.
    static bool IsCurrent() { return Engine::PlayerPrefs::GetString(KEY) == AppConst::AppVersion; }
    // Records (and saves) that it is now.
    static void MarkCurrent() {
        Engine::PlayerPrefs::SetString(KEY, AppConst::AppVersion);
        Engine::PlayerPrefs::Save();
    }
};

}  // namespace Quarzel
