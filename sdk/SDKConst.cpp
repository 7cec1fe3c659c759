/*
 * Answers each SDK setting from a map that is built on first use and cached under one mutex. A
 * name is looked up in its environment variable, then in a JSON file under the streaming assets,
 * then in the built-in fallback, so every name in the table ends up with a value. Reload empties
 * the cache and the next read builds it again.
 */
#include "sdk/SDKConst.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

struct Entry {
    const char* name;
    const char* env;
    const char* fallback;  // a placeholder of the documented form; a shipped game sets its own
};

constexpr Entry kSettings[] = {
    {"TD_AD_KEY", "QZ_SDK_TD_AD_KEY", "0123456789ABCDEF0123456789ABCDEF"},
    {"TD_GAME_KEY", "QZ_SDK_TD_GAME_KEY", "FEDCBA9876543210FEDCBA9876543210"},
    {"PRODUCT_KEY", "QZ_SDK_PRODUCT_KEY", "com.qz.games"},
    {"SECRET", "QZ_SDK_SECRET", "qz3itaqgmi3zxasvm99"},
    {"ABNAME", "QZ_SDK_ABNAME", "zasdf.zip"},
};

std::mutex gMutex;
std::optional<std::map<std::string, std::string>> gValues;

std::map<std::string, std::string> Load() {
    std::map<std::string, std::string> values;
    nlohmann::json file = nlohmann::json::object();
    const std::string path = Engine::Application::streamingAssetsPath() + "/" + SDKConst::kFile;
    if (std::ifstream in{path, std::ios::binary}) {
        std::stringstream text;
        text << in.rdbuf();
        file = nlohmann::json::parse(text.str(), nullptr, false);
        // A failed parse gives a discarded value, which is not an object either, so this one test
        // covers broken text and a wrong top-level type. A file that cannot be opened is passed
        // over without a warning.
        if (!file.is_object()) {
            Util::LogWarning(path + ": not a JSON object; the SDK settings keep their defaults");
            file = nlohmann::json::object();
        }
    }
    for (const Entry& s : kSettings) {
        // A variable set to an empty text counts as not set.
        if (const char* env = std::getenv(s.env); env && *env) {
            values[s.name] = env;
            continue;
        }
        auto it = file.find(s.name);
        if (it != file.end()) {
            if (it->is_string()) {
                values[s.name] = it->get<std::string>();
                continue;
            }
            Util::LogWarning(path + ": \"" + s.name + "\" must be a text; its default is used");
        }
        values[s.name] = s.fallback;
    }
    return values;
}

// Loading happens under the lock, so threads that arrive together load once. Load must not call
// Setting, which would lock the same mutex twice. The result is a copy and outlives a Reload.
std::string Setting(const char* name) {
    std::lock_guard lock(gMutex);
    if (!gValues) gValues = Load();
    return (*gValues)[name];
}

}  // namespace

std::string SDKConst::TD_AD_KEY() {
    return Setting("TD_AD_KEY");
}
std::string SDKConst::TD_GAME_KEY() {
    return Setting("TD_GAME_KEY");
}
std::string SDKConst::PRODUCT_KEY() {
    return Setting("PRODUCT_KEY");
}
std::string SDKConst::SECRET() {
    return Setting("SECRET");
}
std::string SDKConst::ABNAME() {
    return Setting("ABNAME");
}

void SDKConst::Reload() {
    std::lock_guard lock(gMutex);
    gValues.reset();
}

}  // namespace Quarzel
