#pragma once
// The update driver: brings the cache folder up to date before the scripts run, reporting progress to the
// preload view, then sends "Startup". It also carries the patch channel and the restart of the sequence.
//
// The flow is a chain of routines on the main thread: LoadConfig (retried every 3 s) → ExtractConfig
// (copies the shipped configuration files) or ExtractFile (unpacks the shipped archive on the worker) →
// CheckVersion (retried every 3 s) → downloads → UpdateComplete. A failure that ends the flow never
// sends "Startup"; the preload view keeps its last report.
//
// This class runs the flow and reports; the work is done by its parts (docs/update.md, "The driver's
// parts"): UpdateSource (the configuration and the signed lists), ArchiveBranch, VersionCheck,
// DownloadBatch, DiskSpace, OfflineStart, and PatchChannel for the patch channel.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Manager.h"
#include "base/PatchEvents.h"
#include "base/PreloadViewData.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/lua/LuaCallback.h"
#include "update/DownloadBatch.h"
#include "update/Downloader.h"
#include "update/PatchChannel.h"
#include "update/VersionFile.h"

namespace Engine {
class TypeRegistry;
class WebRequest;
}

namespace Quarzel {

class VersionCheck;

class GameManager : public Manager, public PatchEvents {
    // First, since mPatchEvents below refers into it.
    PatchChannel mPatch;

public:
    QZ_MANAGER(GameManager, "GameManager")
    using PatchAction = PatchChannel::Action;
    // A patch subscription: the callback and an identity that RemovePatchEvent compares (the script
    // function's reference, or the host object's address).
    using PatchEvent = PatchChannel::Subscription;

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
    // The patch channel's subscriptions (absent until the first CheckPatch).
    std::optional<PatchChannel::Subscriptions>& mPatchEvents = mPatch.mPatchEvents;

    // Seconds between retries of a failed configuration or version fetch.
    static constexpr float kRetrySeconds = 3;
    // Failed configuration fetches after which an offline start is tried (when the setting allows one).
    static constexpr int kOfflineAttempts = 3;

private:
    // The configuration could not be fetched: an offline start when it is due and the cache allows one;
    // *started is set when the game started.
    Engine::Routine TryOffline(std::shared_ptr<bool> started);
    // Release control (a root of trust shipped): the snapshot decides, then the configuration is applied.
    Engine::Routine LoadRelease(std::string configText);
    // The set the device has, started without an update (a refused snapshot, no release for it).
    Engine::Routine StartKept();
    // The files the game shipped with, checked; directed: the snapshot says so, and the cache's lists
    // stop vouching for anything else.
    Engine::Routine RevertToShipped(bool directed);
    // Fetches the listed files of a checked main list as one batch and records the list once all are
    // placed; then UpdateComplete.
    Engine::Routine DownloadUpdate(std::shared_ptr<VersionCheck> check, DownloadBatch::Plan plan);
    // A published release: how many files come by patch, and the bytes to fetch against the files' sizes.
    static void LogDelivery(const DownloadBatch::Plan& plan, uint64_t wholeBytes);

    int mSceneLoadedHandler = 0;
    int mConfigFailures = 0;
    bool mRestarting = false;  // from ExitGame until the restart hands over to the new update
};

}  // namespace Quarzel
