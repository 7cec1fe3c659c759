#pragma once
// The preference store: typed values under text keys, kept as "prefs.json" in the writable data folder.
// Read on first use; written whole and atomically by Save() (and when the runtime ends).
// Every value Set accepts is saved and reads back: strings byte for byte (any bytes), integers, finite
// floats. Set throws Error for a key with a NUL byte or one that is not UTF-8 text, and SetFloat for NaN
// or an infinity. A bad entry in the file is dropped and logged, the others kept; a file that is not JSON
// at all is logged, moved aside and the store starts empty.
#include <string>

namespace Engine {

class PlayerPrefs {
public:
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    static void Save();
    // Forgets what is in memory; the next access reads the file again (after the data folder changed).
    static void Reload();
    static std::string FilePath();
};

}  // namespace Engine
