#include "update/GameManager.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "scripting/LuaLoader.h"
#include "update/ArchiveBranch.h"
#include "update/CacheFolder.h"
#include "update/DiskSpace.h"
#include "update/DiskSync.h"
#include "update/GameConfig.h"
#include "update/PreparedVersion.h"
#include "update/UpdateSource.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;
using Engine::WaitForSeconds;

namespace {

const char* const kConfigFiles[] = {"version.txt", "index.ab", "assetconfig.ab", "luaconfig.ab"};

// A name from a server's file list becomes a path only when it stays inside its folder.
std::string CachedFile(const std::string& name) {
    if (!VersionFile::IsSafeName(name))
        throw Engine::Error("refusing the file name '" + name + "' from a version file");
    return AppConst::CachePath() + name;
}

}  // namespace

std::string GameManager::ScriptPrefix() const {
    if (LuaLoader::mode.empty()) LuaLoader loader;
    return LuaLoader::mode;
}

void GameManager::Awake() {
    Engine::Object::DontDestroyOnLoad(gameObject().Shared());
    StartCoroutine(LoadConfig());
}

void GameManager::OnDestroy() {
    Util::Log("GameManager was destroyed");
    if (mSceneLoadedHandler)
        if (auto* rt = Engine::Runtime::TryCurrent()) rt->scenes().RemoveSceneLoaded(mSceneLoadedHandler);
}

void GameManager::UpdateView(const std::string& label, float progress) {
    mViewData->label = label;
    mViewData->progress = std::min(std::max(progress, 0.0f), 1.0f);
    facade->SendNotification(NotiConst::UPDATE_PROGRESS, mViewData);
}

Engine::Routine GameManager::LoadConfig() {
    auto fetch = std::make_shared<UpdateSource::Fetched>();
    fetch->address = UpdateSource::WithTime(AppConst::ConfigPath());
    Util::Log("Load config file: " + fetch->address);
    co_await UpdateSource::FetchConfig(fetch, [this](float p) { UpdateView("加载服务器配置文件", p); });
    if (fetch->ok) {
        Util::Log("Load config finish\n" + fetch->text);
        GameConfig::Set(fetch->text);
        AppConst::AssetURI = GameConfig::Get("URL_RESOURCES_SERVER");
        if (!AppConst::AssetURI.empty()) {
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
            auto started = std::make_shared<bool>(false);
            co_await TryOffline(started);
            if (*started) co_return;
        }
    }
    co_await WaitForSeconds{kRetrySeconds};
    StartCoroutine(LoadConfig());
}

Engine::Routine GameManager::TryOffline(std::shared_ptr<bool> started) {
    if (++mConfigFailures < kOfflineAttempts || !AppConst::OfflineStart) co_return;
    auto refuse = [](const std::string& why) { Util::Log("Cannot start offline: " + why); };
    if (!PreparedVersion::IsCurrent()) {
        refuse("the cache holds no prepared copy of version " + AppConst::AppVersion);
        co_return;
    }
    VersionFile::HashMap hashes, streamHashes;
    VersionFile::SizeMap sizes, streamSizes;
    ReadLocalVersionFile(AppConst::CachePath() + AppConst::VerionName, hashes, sizes);
    if (hashes.empty()) {
        refuse("no local version file vouches for the cache");
        co_return;
    }
    auto stream = UpdateSource::Send(AppConst::StreamPath() + AppConst::VerionName);
    co_await stream;
    if (UpdateSource::Failed(*stream)) {
        refuse("the shipped version file cannot be read: " + stream->error());
        stream->Dispose();
        co_return;
    }
    DecodeVersionFile(stream->text(), streamHashes, streamSizes);
    stream->Dispose();
    // Sizes always; the hashes too when the lists are signed, since then the list itself was authentic.
    const auto missing = VersionFile::MissingFromCache(hashes, sizes, streamHashes, AppConst::CachePath(),
                                                       ScriptPrefix(), !AppConst::UpdateKey.empty());
    if (!missing.empty()) {
        refuse("the cached version is incomplete (" + std::to_string(missing.size()) +
               " files missing or changed, the first '" + missing.front() + "')");
        co_return;
    }
    CompareStreamFile(streamHashes, hashes);
    Util::Log("Starting offline from the cached version " + AppConst::AppVersion +
              ": the configuration server could not be reached; the update runs at the next launch");
    *started = true;
    UpdateComplete();
}

Engine::Routine GameManager::ExtractConfig() {
    if (PreparedVersion::IsCurrent()) {
        co_await CheckVersion();
        co_return;
    }
    Util::CreateFolder(AppConst::CachePath());
    for (const char* name : kConfigFiles) {
        const std::string path = AppConst::StreamPath() + name;
        Util::Log("Extract Config: " + path);
        auto request = UpdateSource::Send(path);
        co_await request;
        bool copied = false;
        if (UpdateSource::Failed(*request))
            Util::Log("Failed to Load Config: " + path + "\n" + request->error());
        else
            copied = CopyShippedFile(path, *request, name);
        request->Dispose();
        if (!copied) {
            UpdateView(std::string("更新文件失败: ") + name, 0);
            co_return;
        }
    }
    PreparedVersion::MarkCurrent();
    co_await CheckVersion();
}

bool GameManager::CopyShippedFile(const std::string& path, const Engine::WebRequest& request,
                                  const std::string& name) {
    try {
        const std::vector<uint8_t>& bytes = request.bytes();
        Engine::Files::WriteAtomic(AppConst::CachePath() + name,
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    } catch (const std::exception& e) {
        Util::Log("Failed to Extract Config: " + path + "\n" + e.what());
        return false;
    }
}

Engine::Routine GameManager::ExtractFile() {
    if (!PreparedVersion::IsCurrent()) {
        auto branch = std::make_shared<ArchiveBranch>(
            *facade, [this](const std::string& label, float progress) { UpdateView(label, progress); });
        co_await branch->Run();
        if (branch->outcome() == ArchiveBranch::Outcome::Failed) co_return;
    }
    co_await CheckVersion();
}

// DOWNLOAD_CONNECTIONS from the server's configuration: how many files are fetched at once.
size_t GameManager::DownloadConnections() {
    const std::string text = GameConfig::Get("DOWNLOAD_CONNECTIONS");
    if (text.empty()) return 1;
    const int32_t n = GameConfig::GetInt("DOWNLOAD_CONNECTIONS");
    const int32_t most = static_cast<int32_t>(Downloader::kMaxConnections);
    const int32_t used = n < 1 ? 1 : n > most ? most : n;
    if (used != n)
        Util::Log("DOWNLOAD_CONNECTIONS=" + text + " is not a number from 1 to " + std::to_string(most) +
                  ": using " + std::to_string(used));
    return static_cast<size_t>(used);
}

std::vector<Downloader::Item> GameManager::DownloadItems(const std::vector<std::string>& files,
                                                         const VersionFile::HashMap& hashes,
                                                         const VersionFile::SizeMap& sizes,
                                                         const std::string& list) {
    std::vector<Downloader::Item> items;
    for (const std::string& name : files) {
        const uint64_t* size = sizes.Find(name);
        if (!size) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        items.push_back({AppConst::AssetPath() + name, CachedFile(name), *hashes.Find(name), *size,
                         AppConst::CachePath(), list});
    }
    return items;
}

void GameManager::ReadLocalVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                       VersionFile::SizeMap& sizes) {
    if (!Engine::Files::Exists(path)) {
        Util::CreateFolder(AppConst::CachePath());
        return;
    }
    try {
        DecodeVersionFile(Util::GetFileText(path), hashes, sizes);
    } catch (const std::exception& e) {
        // Vouches for nothing, then: every cached file is hashed before it is trusted.
        Util::LogError("Ignoring the local version file " + path + ": " + e.what());
        hashes = {};
        sizes = {};
    }
}

Engine::Routine GameManager::CheckVersion() {
    UpdateView("正在检查游戏版本", 1);
    VersionFile::HashMap localHashes, remoteHashes, streamHashes;
    VersionFile::SizeMap localSizes, remoteSizes, streamSizes;
    const std::string localFile = AppConst::CachePath() + AppConst::VerionName;
    ReadLocalVersionFile(localFile, localHashes, localSizes);
    CacheFolder::RemoveTemporaryFiles(AppConst::CachePath());

    auto fetch = std::make_shared<UpdateSource::Fetched>();
    fetch->address = UpdateSource::WithTime(AppConst::AssetPath() + AppConst::VerionName);
    Util::Log("check game version: " + fetch->address);
    co_await UpdateSource::FetchList(AppConst::VerionName, fetch);
    std::vector<std::string> files;
    uint64_t total = 0;
    if (fetch->ok) {
        // A list that cannot be read is handled as one that could not be fetched: the server may mend it.
        try {
            DecodeVersionFile(fetch->text, remoteHashes, remoteSizes);
            UpdateSource::CheckRemoteList(remoteHashes, remoteSizes);
            VersionFile::WithdrawChanged(localFile, localHashes, localSizes, remoteHashes);
        } catch (const std::exception& e) {
            fetch->ok = false;
            fetch->error = std::string("unreadable version file: ") + e.what();
        }
    }
    if (fetch->ok) {
        // The comparison hashes every cached file the local list does not vouch for (all of them when the
        // list was never written, e.g. after a kill just before): on a thread of its own, so the frames go
        // on meanwhile. Under the fixed-step clock the next frame waits for it, as for any outside work.
        struct Comparison {
            std::atomic<bool> done{false};
            std::vector<std::string> files;
            std::string error;
        };
        auto comparison = std::make_shared<Comparison>();
        std::thread([comparison, local = localHashes, remote = remoteHashes, cache = AppConst::CachePath(),
                     prefix = ScriptPrefix(),
                     work = Engine::Runtime::TrackWork("the comparison of the cache folder with the version file",
                                                       600)]() mutable {
            try {
                VersionFile::CompareVersionFile(local, remote, comparison->files, cache, prefix);
            } catch (const std::exception& e) {
                comparison->error = e.what();
            }
            comparison->done = true;
            work.End();
        }).detach();
        while (!comparison->done) co_await NextFrame{};
        files = std::move(comparison->files);
        try {
            if (!comparison->error.empty()) throw Engine::Error(comparison->error);
            total = VersionFile::TotalSize(files, remoteSizes);
        } catch (const std::exception& e) {
            fetch->ok = false;
            fetch->error = std::string("unreadable version file: ") + e.what();
        }
    }
    if (!fetch->ok) {
        UpdateView("检查游戏版本失败:" + fetch->error, 0);
        Util::Log("Failed to load version file: " + fetch->address + "\n" + fetch->error);
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(CheckVersion());
        co_return;
    }

    auto stream = UpdateSource::Send(AppConst::StreamPath() + AppConst::VerionName);
    co_await stream;
    if (UpdateSource::Failed(*stream)) {
        Util::Log("Failed to Load Stream Version.txt!\n" + stream->error());
        UpdateView("更新文件失败: " + AppConst::VerionName, 0);
        stream->Dispose();
        co_return;
    }
    DecodeVersionFile(stream->text(), streamHashes, streamSizes);
    stream->Dispose();
    CompareStreamFile(streamHashes, remoteHashes);

    // Partial downloads of files this list no longer wants (changed, up to date, gone) are of no use.
    std::vector<Downloader::Item> items = DownloadItems(files, remoteHashes, remoteSizes, AppConst::VerionName);
    Downloader::PrunePartials(AppConst::CachePath(), AppConst::VerionName, items);
    if (files.empty()) {
        UpdateComplete();
        co_return;
    }
    Util::Log("Total Download Bytes: " + std::to_string(total / 1024) + " KB...");
    if (!DiskSpace::Fits(total, AppConst::CachePath())) {
        // The label names the disk, not the first listed file: no file is to blame for a full disk.
        UpdateView("更新文件失败: 存储空间不足", 0);
        co_return;
    }

    // The wire never waits for frames: the downloader fetches back to back while this routine reports
    // progress every frame and, in list order, checks and moves into place what has arrived.
    Downloader downloads(std::move(items), true, DownloadConnections());
    DiskSync::Batch durable;
    size_t logged = 0, placed = 0;
    while (placed < files.size()) {
        for (size_t started = downloads.StartedCount(); logged < started; ++logged)
            Util::Log("Update file: " + downloads.Url(logged));
        for (; placed < logged; ++placed) {
            Downloader::Outcome out = downloads.Take(placed);
            if (!out.ready) break;
            std::string why = out.error;
            if (out.failed || !downloads.Commit(placed, why)) {
                UpdateView("更新文件失败: " + files[placed], 0);
                Util::Log("Failed to load '" + out.url + "', update stop.\n" + why);
                downloads.Stop();
                co_return;
            }
            durable.Add(downloads.item(placed).target);
        }
        // Nothing to download in bytes counts as done, so the bar shows full rather than nothing.
        const float ratio =
            total == 0 ? 1.0f : static_cast<float>(downloads.ReceivedBytes()) / static_cast<float>(total);
        UpdateView("正在更新文件", ratio);
        if (placed < files.size()) co_await NextFrame{};
    }
    try {
        // Every placed file reaches the disk before the version file vouches for it; a crash before leaves
        // files the old version file does not vouch for, so they are hashed and fetched again.
        durable.Finish();
        Engine::Files::WriteAtomic(localFile, fetch->text);
    } catch (const std::exception& e) {
        UpdateView("更新文件失败: " + AppConst::VerionName, 0);
        Util::Log(std::string("Failed to record the update, update stop.\n") + e.what());
        co_return;
    }
    UpdateComplete();
}

void GameManager::UpdateComplete() {
    Util::Log("Check version finish...");
    UpdateView("版本更新完成", 1);
    facade->SendNotification(NotiConst::STARTUP);
    if (facade->HasCommand(NotiConst::RESTART)) facade->SendNotification(NotiConst::RESTART);
}

void GameManager::DecodeVersionFile(const std::string& content, VersionFile::HashMap& dict,
                                    VersionFile::SizeMap& size) {
    VersionFile::Decode(content, dict, size);
}

void GameManager::CompareVersionFile(const VersionFile::HashMap& local, const VersionFile::HashMap& remote,
                                     std::vector<std::string>& files) {
    VersionFile::CompareVersionFile(local, remote, files, AppConst::CachePath(), ScriptPrefix());
}

void GameManager::CompareStreamFile(const VersionFile::HashMap& stream, const VersionFile::HashMap& remote) {
    auto assets = facade->GetManager<AssetManager>();
    if (!assets) throw Engine::Error("CompareStreamFile: no AssetManager is registered");
    VersionFile::CompareStreamFile(stream, remote, *assets);
}

// The patch channel.

void GameManager::CheckPatch() {
    mPatchEvents.emplace();
    StartCoroutine(CheckPatchVersion());
}

void GameManager::AddPatchEvent(const std::string& name, PatchAction action, const void* identity) {
    if (!mPatchEvents) return;
    (*mPatchEvents)[name].push_back({std::move(action), identity, {}});
}

void GameManager::RemovePatchEvent(const std::string& name, const void* identity) {
    if (!mPatchEvents) return;
    auto it = mPatchEvents->find(name);
    if (it == mPatchEvents->end()) return;
    auto& list = it->second;
    auto found = std::find_if(list.begin(), list.end(), [identity](const PatchEvent& e) {
        return !e.script && e.identity == identity;
    });
    if (found != list.end()) list.erase(found);
}

void GameManager::AddPatchEvent(const std::string& name, Engine::LuaAction action) {
    if (!mPatchEvents) return;
    (*mPatchEvents)[name].push_back({[action] { action(); }, nullptr, action});
}

void GameManager::RemovePatchEvent(const std::string& name, const Engine::LuaAction& action) {
    if (!mPatchEvents) return;
    auto it = mPatchEvents->find(name);
    if (it == mPatchEvents->end()) return;
    auto& list = it->second;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const PatchEvent& e) { return e.script && e.script == action; });
    if (found != list.end()) list.erase(found);
}

void GameManager::InvokePatchEvent(const std::string& name) {
    if (!mPatchEvents) return;
    // Last added first; the length is read again before each call, so a callback may remove itself.
    for (size_t i = (*mPatchEvents)[name].size(); i > 0;) {
        auto& list = (*mPatchEvents)[name];
        if (i > list.size()) i = list.size();
        if (i == 0) break;
        --i;
        PatchAction action = list[i].action;
        if (action) action();
    }
}

void GameManager::UpdatePatchComplete() {
    Util::Log("Check patch version finish...");
}

Engine::Routine GameManager::CheckPatchVersion() {
    VersionFile::HashMap localHashes, remoteHashes;
    VersionFile::SizeMap localSizes, remoteSizes;
    const std::string localFile = AppConst::CachePath() + AppConst::PatchName;
    ReadLocalVersionFile(localFile, localHashes, localSizes);

    auto fetch = std::make_shared<UpdateSource::Fetched>();
    fetch->address = UpdateSource::WithTime(AppConst::AssetPath() + AppConst::PatchName);
    Util::Log("Check patch version: " + fetch->address);
    co_await UpdateSource::FetchList(AppConst::PatchName, fetch);
    if (!fetch->ok) {
        Util::Log("Failed to load version file: " + fetch->address + "\n" + fetch->error);
        co_return;
    }
    DecodeVersionFile(fetch->text, remoteHashes, remoteSizes);
    CacheFolder::RemoveTemporaryFiles(AppConst::CachePath());
    VersionFile::WithdrawChanged(localFile, localHashes, localSizes, remoteHashes);
    std::vector<std::string> files;
    CompareVersionFile(localHashes, remoteHashes, files);
    std::vector<Downloader::Item> items = DownloadItems(files, remoteHashes, remoteSizes, AppConst::PatchName);
    Downloader::PrunePartials(AppConst::CachePath(), AppConst::PatchName, items);
    if (files.empty()) {
        UpdatePatchComplete();
        co_return;
    }
    if (!DiskSpace::Fits(VersionFile::TotalSize(files, remoteSizes), AppConst::CachePath())) co_return;

    // Same mechanism as the main update, except that a failed file is skipped, not the end.
    Downloader downloads(std::move(items), false, DownloadConnections());
    DiskSync::Batch durable;
    size_t logged = 0, placed = 0;
    while (placed < files.size()) {
        for (size_t started = downloads.StartedCount(); logged < started; ++logged)
            Util::Log("Update patch file: " + downloads.Url(logged));
        for (; placed < logged; ++placed) {
            Downloader::Outcome out = downloads.Take(placed);
            if (!out.ready) break;
            std::string why = out.error;
            if (out.failed || !downloads.Commit(placed, why)) {
                Util::Log("Failed to load patch file: '" + out.url + "'\n" + why);
                continue;
            }
            durable.Add(downloads.item(placed).target);
            InvokePatchEvent(files[placed]);
        }
        if (placed < files.size()) co_await NextFrame{};
    }
    durable.Finish();
    Engine::Files::WriteAtomic(localFile, fetch->text);
    UpdatePatchComplete();
}

// Restart.

void GameManager::ExitGame() {
    // A second call (a double-tapped "back to title") joins the restart under way: one restart, one
    // scene-loaded handler, one new Lua state.
    if (mRestarting) {
        Util::Log("Exit Game: a restart is already under way; joining it");
        return;
    }
    mRestarting = true;
    Util::Log("Exit Game...");
    auto& rt = Engine::Runtime::Current();
    mSceneLoadedHandler = rt.scenes().AddSceneLoaded(
        [this](Engine::Scene& s, Engine::LoadSceneMode m) { OnSceneLoaded(s, m); });
    rt.scenes().LoadScene(0);
}

void GameManager::OnSceneLoaded(Engine::Scene&, Engine::LoadSceneMode) {
    // Unsubscribing inside the event is safe: the scene manager walks a copy of its handlers.
    Engine::Runtime::Current().scenes().RemoveSceneLoaded(mSceneLoadedHandler);
    mSceneLoadedHandler = 0;
    StartCoroutine(RestartGame());
}

namespace {
std::atomic<GameManager::RestartSteps> restartSteps{nullptr};
}  // namespace

void GameManager::SetRestartSteps(RestartSteps steps) { restartSteps = steps; }

Engine::Routine GameManager::RestartGame() {
    if (auto steps = restartSteps.load()) co_await steps();
    // The old scripts are gone and the new ones start with this update: a later ExitGame restarts again.
    mRestarting = false;
    co_await LoadConfig();
}

}  // namespace Quarzel
