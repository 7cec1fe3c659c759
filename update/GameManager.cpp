/*
 * Runs one update pass as coroutines that hand over to each other, from the fetched configuration
 * to the notification that lets the game start. Each step either awaits the next, restarts itself
 * after a pause, or returns early and so ends the pass with the last report still showing. The
 * branches that start the game first pass two version lists to CompareStreamFile and then call
 * UpdateComplete. Steps pass results through shared objects such as VersionCheck, while AppConst,
 * GameConfig and the ReleaseControl plan carry the settings they all read. ExitGame leads back to
 * the same entry by way of a scene load.
 */
#include "update/GameManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/GameMarks.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaCallback.h"
#include "engine/net/WebRequest.h"
#include "engine/types/TypeRegistry.h"
#include "update/ArchiveBranch.h"
#include "update/DiskSpace.h"
#include "update/DownloadBatch.h"
#include "update/GameConfig.h"
#include "update/Mirrors.h"
#include "update/OfflineStart.h"
#include "update/PreparedVersion.h"
#include "update/ReleaseControl.h"
#include "update/ReleaseState.h"
#include "update/ReleaseTrial.h"
#include "update/UpdateSource.h"
#include "update/VersionCheck.h"
#include "util/ShortText.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::WaitForSeconds;

namespace {

// Each name is appended to both StreamPath and CachePath, so a file keeps its name when copied. A
// copy that fails ends ExtractConfig.
const char* const kConfigFiles[] = {"version.txt", "index.ab", "assetconfig.ab", "luaconfig.ab"};

}  // namespace

// ReleaseTrial::AtLaunch comes before the first routine, because later steps of the pass report to
// ReleaseTrial as well. RestartGame repeats that order, since Awake does not run again for an
// object kept across scene loads.
void GameManager::Awake() {
    Engine::Object::DontDestroyOnLoad(gameObject().Shared());
    ReleaseTrial::AtLaunch();
    StartCoroutine(LoadConfig());
}

void GameManager::OnDestroy() {
    Util::Log("GameManager was destroyed");
    ReleaseTrial::CleanExit();
    // The handler is non-zero only between ExitGame and OnSceneLoaded. It captures this, so one
    // left subscribed would call into a destroyed object. TryCurrent allows for the runtime being
    // gone already.
    if (mSceneLoadedHandler)
        if (auto* rt = Engine::Runtime::TryCurrent()) rt->scenes().RemoveSceneLoaded(mSceneLoadedHandler);
}

void GameManager::UpdateView(const std::string& label, float progress) {
    mViewData->label = label;
    mViewData->progress = std::min(std::max(progress, 0.0f), 1.0f);
    // The same mViewData object goes out with every report, so a receiver that keeps it sees its
    // values change with the next call.
    facade->SendNotification(NotiConst::UPDATE_PROGRESS, mViewData);
}

Engine::Routine GameManager::LoadConfig() {
    auto fetch = std::make_shared<UpdateSource::Fetched>();
    fetch->address = UpdateSource::WithTime(AppConst::ConfigPath());
    Util::Log("Load config file: " + fetch->address);
    co_await UpdateSource::FetchConfig(fetch, [this](float p) { UpdateView("加载服务器配置文件", p); });
    // Under release control the fetched text is not put into GameConfig here; LoadRelease gets it
    // as unverified input, and the co_return keeps this routine from reaching the retry below.
    if (fetch->ok && ReleaseControl::Active()) {
        Util::Log("Load config finish\n" + fetch->text);
        co_await LoadRelease(fetch->text);
        co_return;
    }
    if (fetch->ok) {
        Util::Log("Load config finish\n" + ShortText(fetch->text));
        GameConfig::Set(fetch->text);
        AppConst::AssetURI = GameConfig::Get("URL_RESOURCES_SERVER");
        Mirrors::Reset();
        if (!AppConst::AssetURI.empty()) {
            // GetInt gives 0 for an absent or unreadable value, so verification is on only for a
            // number equal to 1: "1" enables it, "true" and "2" do not.
            AppConst::IsVerify = GameConfig::GetInt("IS_VERIFY") == 1;
            if (AppConst::OS == "android")
                co_await ExtractConfig();
            else
                co_await ExtractFile();
            co_return;
        }
        // An error page or a wrong file in place of the configuration: fetched again like a failure.
        Util::Log("Failed to load config file: " + fetch->address + "\nit gives no URL_RESOURCES_SERVER");
    } else {
        Util::Log("Failed to load config file: " + fetch->address + "\n" + fetch->error);
        // Only a server that cannot be reached counts towards an offline start, not a refused answer.
        if (!fetch->reached) {
            // A routine hands back no value here, so TryOffline reports through this shared flag.
            // Without the test after it, a game started offline would also be followed by the
            // retry.
            auto started = std::make_shared<bool>(false);
            co_await TryOffline(started);
            if (*started) co_return;
        }
    }
    co_await WaitForSeconds{kRetrySeconds};
    // The retry is a fresh coroutine and this one ends, so repeated failures do not pile up nested
    // routines. A caller awaiting this routine resumes at that point, not when the update is done.
    StartCoroutine(LoadConfig());
}

// The text is taken by value, so it lives in the coroutine's own frame across the suspensions.
Engine::Routine GameManager::LoadRelease(std::string configText) {
    // Under release control the configuration is applied only once the snapshot vouches for it.
    auto control = std::make_shared<ReleaseControl>();
    co_await control->Check(configText);
    // An unreachable snapshot repeats the whole pass from the configuration fetch. It does not go
    // through TryOffline, so it adds nothing to mConfigFailures.
    if (control->plan() == ReleaseControl::Plan::Unreachable) {
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(LoadConfig());
        co_return;
    }
    // With no configuration from the control, the store keeps what it had. If that holds no
    // resource address either, the address alone is taken from the unapplied text; nothing else of
    // that text enters GameConfig.
    if (!control->config().empty()) GameConfig::Set(control->config());
    AppConst::AssetURI = GameConfig::Get("URL_RESOURCES_SERVER");
    if (AppConst::AssetURI.empty()) AppConst::AssetURI = ReleaseControl::ResourceServer(configText);
    Mirrors::Reset();
    AppConst::IsVerify = GameConfig::GetInt("IS_VERIFY") == 1;
    if (AppConst::OS == "android")
        co_await ExtractConfig();
    else
        co_await ExtractFile();
}

Engine::Routine GameManager::StartKept() {
    // The set the device has, when the offline start's rules allow it; else the files the game shipped with.
    ReleaseTrial::StartingKept();
    auto kept = std::make_shared<OfflineStart>("Cannot keep the cached set: ");
    co_await kept->Check();
    if (kept->ready()) {
        // The shipped and cached lists are compared before UpdateComplete, since the scripts may
        // ask for assets as soon as the start is announced.
        CompareStreamFile(kept->shipped(), kept->cached());
        Util::Log("Starting the cached set of version " + AppConst::AppVersion);
        UpdateComplete();
        co_return;
    }
    // Passing false leaves the cached version list and the patch file as they are; this is a
    // fallback for the present start, not an ordered revert.
    co_await RevertToShipped(false);
}

Engine::Routine GameManager::RevertToShipped(bool directed) {
    auto check = std::make_shared<VersionCheck>(AppConst::VerionName);
    co_await check->FetchShipped();
    // Unlike a failed remote fetch, an unreadable shipped list is not retried: the pass ends here.
    if (!check->shippedOk()) {
        Util::Log("Failed to Load Stream Version.txt!\n" + check->shippedError());
        UpdateView("更新文件失败: " + AppConst::VerionName, 0);
        co_return;
    }
    // The shipped files, checked before the cache stops vouching for anything else.
    const bool moving = directed && ReleaseState::Load().installed != "shipped";
    // The flag moving is true only for a directed revert from another set. With directed true and
    // installed "shipped" it is false, and so it is for any undirected start.
    const auto missing = VersionFile::MissingFromCache(check->shipped(), check->shippedSizes(), {},
                                                       AppConst::StreamPath(), VersionCheck::ScriptPrefix(), moving);
    if (!missing.empty()) {
        Util::LogError("Cannot start the shipped files: '" + missing.front() + "' is not there with its listed hash");
        UpdateView("更新文件失败: " + missing.front(), 0);
        co_return;
    }
    // Only a directed revert touches the disk, and only after the missing-file check has passed.
    // The shipped list replaces the local one first, then the patch file goes, and ReleaseTrial is
    // told last, so it never records a revert whose list was not written.
    if (directed) {
        Engine::Files::WriteAtomic(check->localPath(), check->shippedText());
        std::error_code ec;
        // The error code form keeps a failed removal from throwing; the revert goes on regardless.
        std::filesystem::remove(AppConst::CachePath() + AppConst::PatchName, ec);
        ReleaseTrial::RevertedToShipped();
    }
    // The shipped list stands on both sides, so no entry can differ from its counterpart.
    CompareStreamFile(check->shipped(), check->shipped());
    Util::Log(std::string("Starting the files the game shipped with") + (directed ? " (a revert to shipped)" : ""));
    UpdateComplete();
}

Engine::Routine GameManager::TryOffline(std::shared_ptr<bool> started) {
    // The increment comes before the setting is tested, so failures count even while offline
    // starts are off. With a limit of 3, calls one and two return at counts 1 and 2, and the third
    // goes on; each later failure tries again, as the counter is not reset.
    if (++mConfigFailures < kOfflineAttempts || !AppConst::OfflineStart) co_return;
    auto offline = std::make_shared<OfflineStart>();
    co_await offline->Check();
    if (!offline->ready()) co_return;
    CompareStreamFile(offline->shipped(), offline->cached());
    Util::Log("Starting offline from the cached version " + AppConst::AppVersion +
              ": the configuration server could not be reached; the update runs at the next launch");
    *started = true;
    UpdateComplete();
}

Engine::Routine GameManager::ExtractConfig() {
    // A cache already prepared skips the copying, so files that an earlier update placed there are
    // not overwritten by the shipped ones.
    if (PreparedVersion::IsCurrent()) {
        co_await CheckVersion();
        co_return;
    }
    Util::CreateFolder(AppConst::CachePath());
    for (const char* name : kConfigFiles) {
        const std::string path = AppConst::StreamPath() + name;
        Util::Log("Extract Config: " + path);
        // Streamed into the cache folder (a temporary file renamed over the target once complete): none of
        // it is held in memory.
        auto request = Engine::WebRequest::Get(path);
        request->SetDownloadFile(AppConst::CachePath() + name);
        request->Send();
        co_await request;
        // The result and the error text are read before Dispose, which then runs on both the
        // success and the failure path.
        const bool copied = !UpdateSource::Failed(*request);
        if (!copied) Util::Log("Failed to Load Config: " + path + "\n" + request->error());
        request->Dispose();
        if (!copied) {
            UpdateView(std::string("更新文件失败: ") + name, 0);
            co_return;
        }
    }
    // Marked only after the last file has been copied. If the game is killed after two of the
    // four, the next launch finds no mark and copies them all again.
    PreparedVersion::MarkCurrent();
    co_await CheckVersion();
}

Engine::Routine GameManager::ExtractFile() {
    if (!PreparedVersion::IsCurrent()) {
        auto branch = std::make_shared<ArchiveBranch>(
            *facade, [this](const std::string& label, float progress) { UpdateView(label, progress); });
        co_await branch->Run();
        // A failed unpacking ends the pass without a retry; any other outcome goes on to the
        // version check.
        if (branch->outcome() == ArchiveBranch::Outcome::Failed) co_return;
    }
    co_await CheckVersion();
}

Engine::Routine GameManager::CheckVersion() {
    UpdateView("正在检查游戏版本", 1);
    // Keep and Revert are settled before any list is fetched from the server, so neither depends
    // on the remote version list.
    if (ReleaseControl::Current() == ReleaseControl::Plan::Keep) {
        co_await StartKept();
        co_return;
    }
    if (ReleaseControl::Current() == ReleaseControl::Plan::Revert) {
        co_await RevertToShipped(true);
        co_return;
    }
    auto check = std::make_shared<VersionCheck>(AppConst::VerionName);
    check->ReadLocal();
    co_await check->FetchRemote("check game version: ");
    co_await check->CheckMainList();
    // A server that answered with an unacceptable list under an Install plan is not asked again;
    // the device starts what it has. If the server was not reached, reached() is false and the
    // retry below applies instead.
    if (!check->ok() && ReleaseControl::Current() == ReleaseControl::Plan::Install && check->reached()) {
        Util::LogError("Release control: refused the version list: " + check->error() +
                       "; keeping the set this device has");
        co_await StartKept();
        co_return;
    }
    if (!check->ok()) {
        UpdateView("检查游戏版本失败:" + check->error(), 0);
        Util::Log("Failed to load version file: " + check->address() + "\n" + check->error());
        co_await WaitForSeconds{kRetrySeconds};
        // The retry starts from the top of this routine with a new VersionCheck, so nothing from
        // the failed attempt is carried over.
        StartCoroutine(CheckVersion());
        co_return;
    }
    co_await check->FetchShipped();
    if (!check->shippedOk()) {
        Util::Log("Failed to Load Stream Version.txt!\n" + check->shippedError());
        UpdateView("更新文件失败: " + AppConst::VerionName, 0);
        co_return;
    }
    CompareStreamFile(check->shipped(), check->remote());

    // A published release's manifest: patches and content-addressed names for what is to download.
    co_await check->FetchDelivery();
    DownloadBatch::Plan plan = check->Plan();
    // With nothing to download there is no batch and no Record call, so the local list is not
    // rewritten on this path.
    if (plan.files.empty()) {
        ReleaseTrial::Installing(false);
        co_await check->TrimCache();
        UpdateComplete();
        co_return;
    }
    const uint64_t total = DownloadBatch::Total(plan);
    if (check->published()) LogDelivery(plan, check->total());
    Util::Log("Total Download Bytes: " + std::to_string(total / 1024) + " KB...");
    // What a resume keeps of a partial download is on the disk already: only the rest must fit.
    const uint64_t need = DownloadBatch::DiskNeed(plan);
    // The min keeps the unsigned subtraction from wrapping: with need 100 and 150 resumable bytes
    // it gives 100 - 100 = 0, where 100 - 150 would become a huge number and report a full disk.
    if (!DiskSpace::Fits(need - std::min(need, check->resumableBytes()), AppConst::CachePath())) {
        // The label names the disk, not the first listed file: no file is to blame for a full disk.
        UpdateView("更新文件失败: 存储空间不足", 0);
        co_return;
    }
    co_await DownloadUpdate(check, std::move(plan));
}

// Sizes are divided as integers, so 1536 bytes print as 1 KB and anything under 1024 as 0 KB.
void GameManager::LogDelivery(const DownloadBatch::Plan& plan, uint64_t wholeBytes) {
    Util::Log("Delivery: " + std::to_string(plan.patches.size()) + " of " +
              std::to_string(plan.files.size()) + " files by patch; " +
              std::to_string(DownloadBatch::Total(plan) / 1024) + " KB to fetch for " +
              std::to_string(wholeBytes / 1024) + " KB of files");
}

Engine::Routine GameManager::DownloadUpdate(std::shared_ptr<VersionCheck> check, DownloadBatch::Plan plan) {
    DownloadBatch::Hooks hooks;
    // Capturing check keeps the VersionCheck alive for as long as the batch holds its hooks, and
    // lets the batch's index be turned back into a file name.
    hooks.failed = [this, check](size_t index, const std::string& url, const std::string& why) {
        UpdateView("更新文件失败: " + check->file(index), 0);
        Util::Log("Failed to load '" + url + "', update stop.\n" + why);
    };
    hooks.progress = [this](uint64_t received, uint64_t total) {
        // Nothing to download in bytes counts as done, so the bar shows full rather than nothing.
        UpdateView("正在更新文件",
                   total == 0 ? 1.0f : static_cast<float>(received) / static_cast<float>(total));
    };
    auto batch = std::make_shared<DownloadBatch>(
        std::move(plan), DownloadBatch::Options{"Update file: ", true, DownloadBatch::Connections()},
        std::move(hooks), check->mirrors());
    co_await batch->Run();
    // Nothing is shown here, because the failed hook is what reports a download failure. The
    // version list stays unrecorded.
    if (!batch->ok()) co_return;
    // The trial is written before the list, so a kill after the commit never leaves a new set untried.
    std::string installError;
    try {
        ReleaseTrial::Installing(true);
    } catch (const std::exception& e) {
        // The message is kept rather than reported at once, so that a failed trial record and a
        // failed list record share the branch below. A non-empty message also skips Record,
        // leaving the old list in force.
        installError = e.what();
    }
    if (installError.empty()) co_await batch->Record(check->localPath(), check->remoteText());
    if (const std::string& error = installError.empty() ? batch->recordError() : installError; !error.empty()) {
        UpdateView("更新文件失败: " + AppConst::VerionName, 0);
        Util::Log("Failed to record the update, update stop.\n" + error);
        co_return;
    }
    // Trimming waits until the new list is recorded; every failure above returns before it and
    // leaves the cache untrimmed.
    co_await check->TrimCache();
    UpdateComplete();
}

void GameManager::UpdateComplete() {
    Util::Log("Check version finish...");
    UpdateView("版本更新完成", 1);
    facade->SendNotification(NotiConst::STARTUP);
    // HasCommand is asked after STARTUP has been sent, and RESTART goes out only if something is
    // registered for it, so the order of the two notifications is fixed.
    if (facade->HasCommand(NotiConst::RESTART)) facade->SendNotification(NotiConst::RESTART);
}

void GameManager::DecodeVersionFile(const std::string& content, VersionFile::HashMap& dict,
                                    VersionFile::SizeMap& size) {
    VersionFile::Decode(content, dict, size);
}

void GameManager::CompareVersionFile(const VersionFile::HashMap& local, const VersionFile::HashMap& remote,
                                     std::vector<std::string>& files) {
    VersionFile::CompareVersionFile(local, remote, files, AppConst::CachePath(),
                                    VersionCheck::ScriptPrefix());
}

void GameManager::CompareStreamFile(const VersionFile::HashMap& stream, const VersionFile::HashMap& remote) {
    auto assets = facade->GetManager<AssetManager>();
    // Thrown before any start is announced, so the game does not begin with an asset manager that
    // never received the comparison.
    if (!assets) throw Engine::Error("CompareStreamFile: no AssetManager is registered");
    VersionFile::CompareStreamFile(stream, remote, *assets);
}

// The patch channel.

void GameManager::CheckPatch() {
    // The channel is reset before its check starts, so the new check does not work on the state of
    // the previous one.
    mPatch.Reset();
    StartCoroutine(CheckPatchVersion());
}

void GameManager::AddPatchEvent(const std::string& name, PatchAction action, const void* identity) {
    mPatch.Add(name, std::move(action), identity);
}

void GameManager::RemovePatchEvent(const std::string& name, const void* identity) {
    mPatch.Remove(name, identity);
}

void GameManager::AddPatchEvent(const std::string& name, Engine::LuaAction action) {
    mPatch.Add(name, std::move(action));
}

void GameManager::RemovePatchEvent(const std::string& name, const Engine::LuaAction& action) {
    mPatch.Remove(name, action);
}

void GameManager::InvokePatchEvent(const std::string& name) {
    mPatch.Invoke(name);
}

void GameManager::UpdatePatchComplete() {
    PatchChannel::Complete();
}

Engine::Routine GameManager::CheckPatchVersion() {
    // This is a plain function, not a coroutine: it returns the channel's routine for the caller
    // to start or await.
    return mPatch.Check();
}

// Restart.

void GameManager::ExitGame() {
    // A second call (a double-tapped "back to title") joins the restart under way: one restart, one
    // scene-loaded handler, one new Lua state.
    if (mRestarting) {
        Util::Log("Exit Game: a restart is already under way; joining it");
        return;
    }
    // Set before the scene load is requested, so a call made during the load already takes the
    // joining branch.
    mRestarting = true;
    Util::Log("Exit Game...");
    Engine::GameMarks::Raise(Engine::GameMark::Restarting);
    auto& rt = Engine::Runtime::Current();
    // Subscribed before LoadScene, so the event cannot be missed. The lambda may hold this because
    // Awake made the object survive scene loads.
    mSceneLoadedHandler = rt.scenes().AddSceneLoaded(
        [this](Engine::Scene& s, Engine::LoadSceneMode m) { OnSceneLoaded(s, m); });
    rt.scenes().LoadScene(0);
}

void GameManager::OnSceneLoaded(Engine::Scene&, Engine::LoadSceneMode) {
    // Unsubscribing inside the event is safe: the scene manager walks a copy of its handlers.
    Engine::Runtime::Current().scenes().RemoveSceneLoaded(mSceneLoadedHandler);
    // Zero tells OnDestroy that there is no subscription left to remove.
    mSceneLoadedHandler = 0;
    StartCoroutine(RestartGame());
}

namespace {
std::atomic<GameManager::RestartSteps> restartSteps{nullptr};
}  // namespace

void GameManager::SetRestartSteps(RestartSteps steps) {
    restartSteps = steps;
}

Engine::Routine GameManager::RestartGame() {
    // The pointer is loaded once, so the test and the call see the same value even if
    // SetRestartSteps runs in between. When none is set, the update simply runs again without
    // those steps.
    if (auto steps = restartSteps.load()) co_await steps();
    // The old scripts are gone and the new ones start with this update: a later ExitGame restarts again.
    mRestarting = false;
    ReleaseTrial::AtLaunch();
    co_await LoadConfig();
}

void GameManager::Bind(Engine::TypeRegistry& r) {
    using Engine::Value;
    using Engine::ValueConvert;
    // AddPatchEvent and RemovePatchEvent are overloaded, so they are bound through lambdas that
    // convert the second argument to LuaAction and thereby pick the script versions. The declared
    // count of 2 is what the args[0] and args[1] accesses rely on.
    r.Class<GameManager>(GameManager::StaticTypeName())
        .Base("Manager")
        .Component()
        .Method("CheckPatch", &GameManager::CheckPatch)
        .Method("ExitGame", &GameManager::ExitGame)
        .Function("AddPatchEvent", 2,
                  [](Engine::Object* self, std::span<const Value> args) {
                      static_cast<GameManager*>(self)->AddPatchEvent(
                          ValueConvert<std::string>::From(args[0]),
                          ValueConvert<Engine::LuaAction>::From(args[1]));
                      return Value();
                  })
        .Types({"string", "function"})
        .Function("RemovePatchEvent", 2, [](Engine::Object* self, std::span<const Value> args) {
            static_cast<GameManager*>(self)->RemovePatchEvent(ValueConvert<std::string>::From(args[0]),
                                                              ValueConvert<Engine::LuaAction>::From(args[1]));
            return Value();
        })
        .Types({"string", "function"});
}

}  // namespace Quarzel
