#pragma once
// The update driver: brings the cache folder up to date before the scripts run, reporting progress to the
// preload view, then sends "Startup". It also carries the patch channel and the restart of the sequence.
//
// The flow is a chain of routines on the main thread: LoadConfig (retried every 3 s) → ExtractConfig
// (copies the shipped configuration files) or ExtractFile (unpacks the shipped archive on the worker) →
// CheckVersion (retried every 3 s) → downloads → UpdateComplete. A failure that ends the flow never
// sends "Startup"; the preload view keeps its last report.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Manager.h"
#include "base/PatchEvents.h"
#include "base/PreloadViewData.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/lua/LuaCallback.h"
#include "update/Downloader.h"
#include "update/VersionFile.h"

namespace Engine {
class TypeRegistry;
class WebRequest;
}

namespace Quarzel {

class GameManager : public Manager, public PatchEvents {
public:
    QZ_MANAGER(GameManager, "GameManager")
    using PatchAction = std::function<void()>;
    // A patch subscription: the callback and an identity that RemovePatchEvent compares (the script
    // function's reference, or the host object's address).
    struct PatchEvent {
        PatchAction action;
        const void* identity = nullptr;
        Engine::LuaAction script;  // set for a script's function, which is compared by function
    };

    GameManager() = default;
    GameManager(const GameManager& o) : Manager(o) {}

    // Created last by the preload step: keeps the main object across scene loads and starts the update.
    void Awake() override;
    void OnDestroy() override;

    // Sets the report (progress clamped to 0..1) and sends "UpdateProgress" with it.
    void UpdateView(const std::string& label, float progress);

    Engine::Routine LoadConfig();
    Engine::Routine ExtractConfig();
    Engine::Routine ExtractFile();
    Engine::Routine CheckVersion();
    // The end of every update: reports completion, sends "Startup", and "Restart" while one is registered.
    void UpdateComplete();

    static void DecodeVersionFile(const std::string& content, VersionFile::HashMap& dict,
                                  VersionFile::SizeMap& size);
    void CompareVersionFile(const VersionFile::HashMap& local, const VersionFile::HashMap& remote,
                            std::vector<std::string>& files);
    void CompareStreamFile(const VersionFile::HashMap& stream, const VersionFile::HashMap& remote);

    // The patch channel.
    void CheckPatch();
    void AddPatchEvent(const std::string& name, PatchAction action, const void* identity) override;
    void RemovePatchEvent(const std::string& name, const void* identity) override;
    // A script's subscription: removed again by the same function.
    void AddPatchEvent(const std::string& name, Engine::LuaAction action);
    void RemovePatchEvent(const std::string& name, const Engine::LuaAction& action);
    void InvokePatchEvent(const std::string& name);
    void UpdatePatchComplete();
    Engine::Routine CheckPatchVersion();

    // The restart of the whole sequence: reload the first scene, rebuild the scripts and the UI root, and
    // run the update again.
    void ExitGame();
    void OnSceneLoaded(Engine::Scene& scene, Engine::LoadSceneMode mode);
    Engine::Routine RestartGame();
    // The host-wide steps RestartGame runs before the new update (a fresh Lua state, the UI root, the
    // bundles unloaded): set by the composition root, which knows those subsystems.
    using RestartSteps = Engine::Routine (*)();
    static void SetRestartSteps(RestartSteps steps);

    static void Bind(Engine::TypeRegistry& r);

    std::shared_ptr<PreloadViewData> mViewData = std::make_shared<PreloadViewData>();
    std::optional<std::map<std::string, std::vector<PatchEvent>>> mPatchEvents;

    // Seconds between retries of a failed configuration or version fetch.
    static constexpr float kRetrySeconds = 3;
    // Failed configuration fetches after which an offline start is tried (when the setting allows one).
    static constexpr int kOfflineAttempts = 3;

private:
    // A remote version file as fetched: its text when ok, otherwise why not.
    struct VersionFetch {
        std::string address;
        bool ok = false;
        std::string text;
        std::string error;
    };
    // Fetches out->address (AssetPath + name + query) and, when an update key is configured, its signature,
    // which must match.
    Engine::Routine FetchVersionFile(std::string name, std::shared_ptr<VersionFetch> out);
    // False (logged with both figures, and label reported when given) when total bytes do not fit in the
    // cache folder's file system with a margin.
    bool FitsOnDisk(uint64_t total, const std::string& label);
    // DOWNLOAD_CONNECTIONS of the server's configuration, 1 to Downloader::kMaxConnections (default 1).
    static size_t DownloadConnections();
    static std::vector<Downloader::Item> DownloadItems(const std::vector<std::string>& files,
                                                       const VersionFile::HashMap& hashes,
                                                       const VersionFile::SizeMap& sizes,
                                                       const std::string& list);
    // Decodes the local version file into the maps; an unreadable one is logged and vouches for nothing.
    static void ReadLocalVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                     VersionFile::SizeMap& sizes);
    // Verifies a signed list (its signature file's text) with the update key, refuses an expired one and
    // one older than the newest accepted before; records a newer sequence number. False with why.
    static bool AcceptSignedList(const std::string& name, std::string_view body, std::string_view sigText,
                                 std::string& why);
    // Throws Engine::Error when the remote main list is empty or has an entry whose hash is not 32
    // lower-case hex digits or that has no size.
    static void CheckRemoteList(const VersionFile::HashMap& hashes, const VersionFile::SizeMap& sizes);

    // Fetches url and waits; the request is done when this returns.
    static std::shared_ptr<Engine::WebRequest> Send(const std::string& url);
    static bool Failed(const Engine::WebRequest& request);
    static std::string WithTime(const std::string& address);
    std::string ScriptPrefix() const;
    // Starts the game from the cached version when it is complete (sets *started); logs why not otherwise.
    Engine::Routine StartOffline(std::shared_ptr<bool> started);
    int mSceneLoadedHandler = 0;
    int mConfigFailures = 0;
    bool mRestarting = false;  // from ExitGame until the restart hands over to the new update
};

}  // namespace Quarzel
