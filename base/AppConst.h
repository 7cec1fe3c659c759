#pragma once
// The application's fixed vocabulary: build constants, the seven run-time settings filled in at start-up,
// and the folder and address paths derived from them (recomputed on every read, never cached).
#include <any>
#include <cstdint>
#include <string>

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

struct AppConst {
    static constexpr bool BundleMode = true;
    static constexpr int32_t TimerInterval = 1;
    static constexpr int32_t GameFrameRate = 60;
    static inline const std::string AppName = "Quarzel";
    static inline const std::string AppPrefix = AppName + "_";
    static inline const std::string VerionName = "version.txt";
    static inline const std::string PatchName = "pversion.txt";
    static inline const std::string PatchAsset = "patch.ab";
    static inline const std::string AssetRoot = "Assets/Quarzel/Assets/";

    // Settings: the setting file fills the first four, the server configuration the next two; only
    // scripts change OS.
    static inline std::string OS = "android";
    static inline std::string AppVersion;
    static inline std::string AppID;
    static inline std::string AppChannel;
    static inline std::string ConfigURI;
    static inline std::string AssetURI;
    static inline bool IsVerify = false;
    // The Ed25519 public key (64 hex digits) the resource server's version files are signed with; empty:
    // they are taken unsigned. A build sets it with -DQZ_UPDATE_KEY=\"...\", "Setting.xml" with updatekey.
#ifndef QZ_UPDATE_KEY
#define QZ_UPDATE_KEY ""
#endif
    static inline std::string UpdateKey = QZ_UPDATE_KEY;
    // Setting.xml's requiresigned="true": with no update key the configuration and the lists are refused
    // rather than taken unsigned (the packer writes it beside updatekey; docs/update.md).
    static inline bool RequireSigned = false;
    // Setting.xml's offline="allow": without the configuration server, start from a complete cached version.
    static inline bool OfflineStart = false;
    // The script watchdog (docs/scripting.md): a call from the host into the scripts that runs longer than
    // this many seconds is stopped with a script error. "Setting.xml" sets it with scripttimeout (shipped
    // games: off, 0, unless set); the command line's --script-timeout overrides it (< 0: no override).
    static inline double ScriptTimeout = 0;
    static inline double ScriptTimeoutOverride = -1;
    // A cap on the scripts' memory in MiB ("Setting.xml" scriptmemory; 0: none beyond the machine's).
    static inline double ScriptMemoryMiB = 0;
    static double EffectiveScriptTimeout() { return ScriptTimeoutOverride >= 0 ? ScriptTimeoutOverride : ScriptTimeout; }

    static std::string CachePath();    // writable data folder + "/cache/" + AppVersion + "/"
    static std::string StreamPath();   // shipped data folder + "/cache/"
    static std::string DataPath();     // writable data folder + "/data/"
    static std::string SettingPath();  // shipped data folder + "/Setting.xml"
    static std::string ABZipPath();    // shipped data folder + "/ab.zip"
    static std::string ConfigPath();   // ConfigURI + AppVersion + "/config.txt"
    static std::string AssetPath();    // AssetURI + OS + "/"
    // Logs the word size it found on every read; true on 32-bit (and unknown) devices.
    static bool Is32Bit();

    // The scripts' AppConst: the settings and paths as static properties; AppConst.New() gives an
    // object with nothing of its own.
    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);
};

struct NotiConst {
    static inline const std::string SPLASH = "Splash";
    static inline const std::string PRELOAD = "Preload";
    static inline const std::string STARTUP = "Startup";
    static inline const std::string RESTART = "Restart";
    static inline const std::string UPDATE_PROGRESS = "UpdateProgress";
    static inline const std::string UPDATE_FINISH = "UpdateFinish";
    static inline const std::string EXTRACT_FILE = "ExtractFile";
    static inline const std::string EXTRACT_UPDATE = "ExtractUpdate";
    static inline const std::string EXTRACT_FINISH = "ExtractFinish";
    static inline const std::string EXTRACT_STREAM = "ExtractStream";
};

// The extraction worker's event record: a name from NotiConst and an optional parameter.
struct NotiData {
    NotiData(std::string name, std::any param) : evName(std::move(name)), evParam(std::move(param)) {}
    std::string evName;
    std::any evParam;
};

}  // namespace Quarzel
