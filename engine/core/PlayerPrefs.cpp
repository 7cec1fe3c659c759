#include "engine/core/PlayerPrefs.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine {
namespace {

// Each value is stored with its kind so that GetInt on a float key answers the default, as expected.
struct Store {
    std::mutex mutex;
    bool loaded = false;
    bool dirty = false;
    nlohmann::json values = nlohmann::json::object();  // key -> {"t": "s"|"i"|"f", "v": value}
};

Store& S() {
    static Store s;
    return s;
}

void LoadLocked(Store& s) {
    if (s.loaded) return;
    s.loaded = true;
    s.values = nlohmann::json::object();
    if (Application::persistentDataPath().empty()) return;
    std::string path = PlayerPrefs::FilePath();
    auto text = Files::Read(path);
    if (!text) return;
    try {
        auto doc = nlohmann::json::parse(*text);
        if (!doc.is_object()) throw std::runtime_error("not a JSON object");
        for (auto& [key, entry] : doc.items()) {
            if (!entry.is_object() || !entry.contains("t") || !entry.contains("v"))
                throw std::runtime_error("entry '" + key + "' has no kind and value");
            const std::string t = entry["t"].get<std::string>();
            const auto& v = entry["v"];
            bool ok = (t == "s" && v.is_string()) || (t == "i" && v.is_number_integer()) || (t == "f" && v.is_number());
            if (!ok) throw std::runtime_error("entry '" + key + "' has a value of the wrong kind");
        }
        s.values = std::move(doc);
    } catch (const std::exception& e) {
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        std::string aside = path + ".corrupt-" + std::to_string(stamp);
        std::rename(path.c_str(), aside.c_str());
        Log::Error("Preference file '" + path + "' is corrupt (" + e.what() + "); moved to '" + aside +
                   "', starting empty");
        s.values = nlohmann::json::object();
    }
}

template <class F>
auto WithStore(F&& f) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    LoadLocked(s);
    return f(s);
}

void Put(const std::string& key, const char* kind, nlohmann::json value) {
    WithStore([&](Store& s) {
        s.values[key] = {{"t", kind}, {"v", std::move(value)}};
        s.dirty = true;
        return 0;
    });
}

}  // namespace

std::string PlayerPrefs::FilePath() { return Application::persistentDataPath() + "/prefs.json"; }

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    return WithStore([&](Store& s) {
        auto it = s.values.find(key);
        if (it == s.values.end() || (*it)["t"] != "s") return defaultValue;
        return (*it)["v"].get<std::string>();
    });
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    return WithStore([&](Store& s) {
        auto it = s.values.find(key);
        if (it == s.values.end() || (*it)["t"] != "i") return defaultValue;
        return (*it)["v"].get<int>();
    });
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    return WithStore([&](Store& s) {
        auto it = s.values.find(key);
        if (it == s.values.end() || (*it)["t"] != "f") return defaultValue;
        return (*it)["v"].get<float>();
    });
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) { Put(key, "s", value); }
void PlayerPrefs::SetInt(const std::string& key, int value) { Put(key, "i", value); }
void PlayerPrefs::SetFloat(const std::string& key, float value) { Put(key, "f", value); }

bool PlayerPrefs::HasKey(const std::string& key) {
    return WithStore([&](Store& s) { return s.values.contains(key); });
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    WithStore([&](Store& s) {
        if (s.values.erase(key)) s.dirty = true;
        return 0;
    });
}

void PlayerPrefs::DeleteAll() {
    WithStore([&](Store& s) {
        s.values = nlohmann::json::object();
        s.dirty = true;
        return 0;
    });
}

void PlayerPrefs::Save() {
    WithStore([&](Store& s) {
        if (Application::persistentDataPath().empty()) {
            Log::Warning("PlayerPrefs.Save: no writable data folder set; preferences not saved");
            return 0;
        }
        try {
            Files::WriteAtomic(FilePath(), s.values.dump(1));
            s.dirty = false;
        } catch (const std::exception& e) {
            Log::Error(std::string("PlayerPrefs.Save: ") + e.what());
        }
        return 0;
    });
}

void PlayerPrefs::Reload() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.dirty = false;
    s.values = nlohmann::json::object();
}

}  // namespace Engine
