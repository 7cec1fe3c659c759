#include "engine/core/PlayerPrefs.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace Engine {
namespace {

// Each value is stored with its kind so that GetInt on a float key answers the default, as expected.
// The file (docs/engine.md): a JSON object, key -> {"t": kind, "v": value}, kinds
//   "s" text (valid UTF-8), "b" a string of any bytes as base64, "i" integer, "f" finite number.
struct Store {
    std::mutex mutex;
    // True once a load was attempted, even if there was no file or it was corrupt. Reload clears
    // it.
    bool loaded = false;
    bool dirty = false;
    nlohmann::json values = nlohmann::json::object();  // key -> {"t": "s"|"b"|"i"|"f", "v": value}
};

Store& S() {
    static Store s;
    return s;
}

bool ValidUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes become 24 bits, read back as four 6-bit digits: "Man" is 0x4D616E, digits
        // 19, 22, 5, 46, so "TWFu". Without the uint8_t casts, a negative char would sign-extend
        // over its neighbours' bits.
        const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += kBase64[n >> 18 & 63];
        out += kBase64[n >> 12 & 63];
        out += kBase64[n >> 6 & 63];
        out += kBase64[n & 63];
    }
    // One byte left over gives two digits and "==", two bytes give three digits and "=": "M"
    // becomes "TQ==".
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += kBase64[n >> 18 & 63];
        out += kBase64[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict decoder: a wrong length, a foreign character or misplaced padding gives nullopt. Empty
// text is valid and decodes to an empty string.
std::optional<std::string> Base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t n = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // strchr also matches the terminator of kBase64, so a NUL in the text has to be ruled
            // out first.
            const char* at = c ? std::strchr(kBase64, c) : nullptr;
            // Padding is accepted only as the third or fourth character of the last group. A digit
            // following it is refused below because pad is no longer zero.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
                // Shifting for padding too keeps the real digits in place: "TQ==" gives 19, 16 and
                // two empty digits, n = 0x4D0000, whose top byte is "M".
                n <<= 6;
                continue;
            }
            if (!at || pad) return std::nullopt;
            n = n << 6 | static_cast<uint32_t>(at - kBase64);
        }
        out += static_cast<char>(n >> 16 & 255);
        if (pad < 2) out += static_cast<char>(n >> 8 & 255);
        if (pad < 1) out += static_cast<char>(n & 255);
    }
    return out;
}

// Why an entry of the file cannot be kept, or "" when it is sound.
std::string EntryProblem(const std::string& key, const nlohmann::json& entry) {
    if (!ValidUtf8(key) || key.find('\0') != std::string::npos) return "a key that is not text";
    if (!entry.is_object() || !entry.contains("t") || !entry.contains("v") || !entry["t"].is_string())
        return "no kind and value";
    const std::string t = entry["t"].get<std::string>();
    const auto& v = entry["v"];
    // An integer is accepted under "f", but a fraction is refused under "i". Base64 is decoded
    // here once so that a broken "b" entry is dropped at load.
    const bool ok = (t == "s" && v.is_string()) || (t == "i" && v.is_number_integer()) ||
                    (t == "f" && v.is_number()) ||
                    (t == "b" && v.is_string() && Base64Decode(v.get<std::string>()).has_value());
    return ok ? "" : "a value of the wrong kind";
}

// The entries of a document that are sound; the others are logged and dropped (dropped set).
nlohmann::json SoundEntries(const std::string& path, const nlohmann::json& doc, bool& dropped) {
    nlohmann::json values = nlohmann::json::object();
    for (auto& [key, entry] : doc.items()) {
        const std::string problem = EntryProblem(key, entry);
        if (problem.empty()) {
            values[key] = entry;
            continue;
        }
        Log::Error("Preference file '" + path + "': entry '" + key + "' dropped (" + problem + ")");
        dropped = true;
    }
    return values;
}

std::optional<nlohmann::json> ParseObject(const std::string& text, std::string* why) {
    try {
        nlohmann::json doc = nlohmann::json::parse(text);
        if (doc.is_object()) return doc;
        if (why) *why = "not a JSON object";
    } catch (const std::exception& e) {
        if (why) *why = e.what();
    }
    return std::nullopt;
}

// The copy every save leaves beside the file: what a file that cannot be read (replaced by a folder,
// corrupt) is replaced with at the next start.
std::string LastGoodPath() {
    return PlayerPrefs::FilePath() + ".last";
}

bool LoadLastGood(Store& s) {
    const std::string path = LastGoodPath();
    auto text = Files::Read(path);
    if (!text) return false;
    auto doc = ParseObject(*text, nullptr);
    if (!doc) return false;
    bool dropped = false;
    s.values = SoundEntries(path, *doc, dropped);
    s.dirty = true;
    return true;
}

void LoadLocked(Store& s) {
    if (s.loaded) return;
    s.loaded = true;
    s.values = nlohmann::json::object();
    if (Application::persistentDataPath().empty()) return;
    namespace fs = std::filesystem;
    std::string path = PlayerPrefs::FilePath();
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // No file: a first start, or a store someone removed on purpose (a save writes the file before its
    // copy, so a crash never leaves the copy alone); either way the store starts empty.
    if (!fs::exists(status)) return;
    std::optional<std::string> text = fs::is_regular_file(status) ? Files::Read(path) : std::nullopt;
    std::string why;
    std::optional<nlohmann::json> doc = text ? ParseObject(*text, &why) : std::nullopt;
    if (!doc) {
        // Not a file that can be read (a folder, a link, no permission) or not one that parses: it goes
        // aside, so the next save can write the file again, and the last good copy takes its place.
        const std::string aside = path + (text ? ".corrupt-" : ".unreadable-") + std::to_string(stamp);
        std::rename(path.c_str(), aside.c_str());
        const std::string what = text ? "is corrupt (" + why + ")" : std::string("is not a file that can be read");
        if (LoadLastGood(s))
            Log::Error("Preference file '" + path + "' " + what + "; moved to '" + aside +
                       "', the last good copy is used");
        else
            Log::Error("Preference file '" + path + "' " + what + "; moved to '" + aside + "', starting empty");
        return;
    }
    // One bad entry never costs the others: it is dropped and logged, the rest kept, and the file as it
    // was is kept aside until the next save replaces it.
    bool dropped = false;
    s.values = SoundEntries(path, *doc, dropped);
    if (dropped) {
        const std::string aside = path + ".dropped-" + std::to_string(stamp);
        try {
            Files::WriteAtomic(aside, *text);
            Log::Warning("Preference file '" + path + "' as it was is kept at '" + aside + "'");
        } catch (const std::exception& e) {
            Log::Warning(std::string("Preference file: ") + e.what());
        }
    }
}

template <class F>
auto WithStore(F&& f) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    LoadLocked(s);
    // The lambda runs with the lock held and the mutex is not recursive, so it must not call
    // another PlayerPrefs method that locks. FilePath takes no lock, which is why LoadLocked and
    // Save may use it.
    return f(s);
}

// Keys are stored as JSON text: a key that is not text could not be saved, so Set refuses it.
void RequireKey(const std::string& key, const char* what) {
    if (key.find('\0') != std::string::npos)
        throw Error(std::string("PlayerPrefs.") + what + ": the key contains a NUL byte");
    if (!ValidUtf8(key)) throw Error(std::string("PlayerPrefs.") + what + ": the key is not valid UTF-8 text");
}

void Put(const std::string& key, const char* kind, nlohmann::json value) {
    WithStore([&](Store& s) {
        // The whole entry is replaced, kind included: after SetInt on a key that held a float,
        // GetFloat answers its default.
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
        if (it == s.values.end()) return defaultValue;
        if ((*it)["t"] == "s") return (*it)["v"].get<std::string>();
        // Bytes that were not valid UTF-8 were stored as base64 and are turned back here, so
        // callers never see which form was used.
        if ((*it)["t"] == "b") return Base64Decode((*it)["v"].get<std::string>()).value_or(defaultValue);
        return defaultValue;
    });
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    return WithStore([&](Store& s) {
        auto it = s.values.find(key);
        // Kinds are not converted: a key written by SetFloat gives the default here, even if its
        // value is whole.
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

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    RequireKey(key, "SetString");
    // Byte for byte: text as it is, any other bytes (an encrypted value) as base64.
    if (ValidUtf8(value))
        Put(key, "s", value);
    else
        Put(key, "b", Base64Encode(value));
}
void PlayerPrefs::SetInt(const std::string& key, int value) {
    RequireKey(key, "SetInt");
    Put(key, "i", value);
}
void PlayerPrefs::SetFloat(const std::string& key, float value) {
    RequireKey(key, "SetFloat");
    // JSON has no NaN or infinity. The library would write null, which EntryProblem would reject
    // at the next load, losing the value.
    if (!std::isfinite(value))
        throw Error("PlayerPrefs.SetFloat: the value of '" + key + "' is not a finite number (" +
                    (std::isnan(value) ? std::string("nan") : std::to_string(value)) + ")");
    // The float widens to a double without loss, so GetFloat narrows it back to the same value.
    Put(key, "f", value);
}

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
        // The file, then its copy: whichever a crash or a replaced file spoils, the other one holds the
        // store at the next start.
        const std::string text = s.values.dump(1);
        bool saved = false;
        for (const std::string& path : {FilePath(), LastGoodPath()}) {
            try {
                Files::WriteAtomic(path, text);
                saved = true;
            } catch (const std::exception& e) {
                Log::Error(std::string("PlayerPrefs.Save: ") + e.what());
            }
        }
        if (saved) s.dirty = false;
        return 0;
    });
}

void PlayerPrefs::Reload() {
    auto& s = S();
    // Locks directly instead of using WithStore, which would first load the file. Changes not yet
    // saved are lost.
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.dirty = false;
    s.values = nlohmann::json::object();
}

}  // namespace Engine
