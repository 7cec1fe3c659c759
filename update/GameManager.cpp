#include "update/GameManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaCallback.h"
#include "engine/net/WebRequest.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "scripting/LuaLoader.h"
#include "update/CacheFolder.h"
#include "update/DiskSync.h"
#include "update/GameConfig.h"
#include "update/ThreadManager.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;
using Engine::WaitForEndOfFrame;
using Engine::WaitForSeconds;
using Engine::WebRequest;

namespace {

const char* const kPreparedVersionKey = "Version";
// The preference-store key prefix of the highest sequence number accepted for each signed list.
const std::string kSequenceKeyPrefix = "UpdateSequence.";

const char* const kConfigFiles[] = {"version.txt", "index.ab", "assetconfig.ab", "luaconfig.ab"};

// A name from a server's file list becomes a path only when it stays inside its folder.
std::string CachedFile(const std::string& name) {
    if (!VersionFile::IsSafeName(name))
        throw Engine::Error("refusing the file name '" + name + "' from a version file");
    return AppConst::CachePath() + name;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    Engine::Files::WriteAtomic(path,
                               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string GameManager::WithTime(const std::string& address) {
    return address + "?r=" + std::to_string(Util::GetTime());
}

bool GameManager::Failed(const WebRequest& request) {
    return request.isNetworkError() || request.isHttpError();
}

std::shared_ptr<WebRequest> GameManager::Send(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->Send();
    return request;
}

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
    const std::string address = WithTime(AppConst::ConfigPath());
    Util::Log("Load config file: " + address);
    UpdateView("加载服务器配置文件", 0);
    auto request = Send(address);
    for (;;) {
        UpdateView("加载服务器配置文件", request->downloadProgress());
        if (request->isDone()) break;
        co_await NextFrame{};
    }
    if (Failed(*request)) {
        Util::Log("Failed to load config file: " + address + "\n" + request->error());
        request->Dispose();
        if (++mConfigFailures >= kOfflineAttempts && AppConst::OfflineStart) {
            auto started = std::make_shared<bool>(false);
            co_await StartOffline(started);
            if (*started) co_return;
        }
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(LoadConfig());
        co_return;
    }
    const std::string body = request->text();
    request->Dispose();
    if (!AppConst::UpdateKey.empty()) {
        // The configuration names the resource server: with a key it must be signed as the lists are.
        const std::string sigAddress = WithTime(AppConst::ConfigPath() + UpdateSignature::SUFFIX);
        auto sig = Send(sigAddress);
        co_await sig;
        std::string why;
        if (Failed(*sig))
            why = "cannot fetch its signature " + sigAddress + ": " + sig->error();
        else if (!AcceptSignedList("config.txt", body, sig->text(), why))
            why = "refused: " + why;
        sig->Dispose();
        if (!why.empty()) {
            Util::Log("Failed to load config file: " + address + "\n" + why);
            co_await WaitForSeconds{kRetrySeconds};
            StartCoroutine(LoadConfig());
            co_return;
        }
    }
    Util::Log("Load config finish\n" + body);
    GameConfig::Set(body);
    AppConst::AssetURI = GameConfig::Get("URL_RESOURCES_SERVER");
    if (AppConst::AssetURI.empty()) {
        // An error page or a wrong file in place of the configuration: fetched again like a failure.
        Util::Log("Failed to load config file: " + address + "\nit gives no URL_RESOURCES_SERVER");
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(LoadConfig());
        co_return;
    }
    AppConst::IsVerify = GameConfig::GetInt("IS_VERIFY") == 1;
    if (AppConst::OS == "android")
        co_await ExtractConfig();
    else
        co_await ExtractFile();
}

Engine::Routine GameManager::StartOffline(std::shared_ptr<bool> started) {
    auto refuse = [](const std::string& why) { Util::Log("Cannot start offline: " + why); };
    if (Engine::PlayerPrefs::GetString(kPreparedVersionKey) != AppConst::AppVersion) {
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
    auto stream = Send(AppConst::StreamPath() + AppConst::VerionName);
    co_await stream;
    if (Failed(*stream)) {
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
    if (Engine::PlayerPrefs::GetString(kPreparedVersionKey) == AppConst::AppVersion) {
        co_await CheckVersion();
        co_return;
    }
    Util::CreateFolder(AppConst::CachePath());
    for (const char* name : kConfigFiles) {
        const std::string path = AppConst::StreamPath() + name;
        Util::Log("Extract Config: " + path);
        auto request = Send(path);
        co_await request;
        if (Failed(*request)) {
            Util::Log("Failed to Load Config: " + path + "\n" + request->error());
            UpdateView(std::string("更新文件失败: ") + name, 0);
            request->Dispose();
            co_return;
        }
        try {
            WriteBytes(AppConst::CachePath() + name, request->bytes());
        } catch (const std::exception& e) {
            Util::Log("Failed to Extract Config: " + path + "\n" + e.what());
            UpdateView(std::string("更新文件失败: ") + name, 0);
            request->Dispose();
            co_return;
        }
        request->Dispose();
    }
    Engine::PlayerPrefs::SetString(kPreparedVersionKey, AppConst::AppVersion);
    Engine::PlayerPrefs::Save();
    co_await CheckVersion();
}

Engine::Routine GameManager::ExtractFile() {
    if (Engine::PlayerPrefs::GetString(kPreparedVersionKey) == AppConst::AppVersion) {
        co_await CheckVersion();
        co_return;
    }
    std::error_code ec;
    if (std::filesystem::exists(AppConst::CachePath(), ec)) {
        std::filesystem::remove_all(AppConst::CachePath(), ec);
        if (ec)
            throw Engine::Error("cannot delete the cache folder '" + AppConst::CachePath() +
                                "': " + ec.message());
    }
    const std::string zipPath = AppConst::ABZipPath();
    Util::Log("Extract zip file: " + zipPath);
    UpdateView("正在解压文件", 0);

    // The worker reads the archive from its file: nothing of it passes through this routine or memory. A
    // remote archive is first downloaded into a file beside the cache folder.
    std::string archivePath = zipPath;
    std::string downloaded;
    if (zipPath.find("://") != std::string::npos) {
        downloaded = AppConst::DataPath() + "ab.zip.download";
        auto request = WebRequest::Get(zipPath);
        request->SetDownloadFile(downloaded);
        request->Send();
        co_await request;
        const bool failed = Failed(*request);
        if (failed) Util::Log("Failed to load ab.zip file: " + zipPath + "\n" + request->error());
        request->Dispose();
        if (failed) {
            co_await CheckVersion();
            co_return;
        }
        archivePath = downloaded;
    } else if (!Engine::Files::Exists(zipPath)) {
        co_await CheckVersion();
        co_return;
    }

    // Written by the worker thread, read here once per frame; each field whole.
    struct Progress {
        std::atomic<float> progress{0};
        std::atomic<bool> finished{false};
        std::atomic<bool> failed{false};
    };
    auto record = std::make_shared<Progress>();
    auto threads = facade->GetManager<ThreadManager>();
    if (!threads) throw Engine::Error("ExtractFile: no ThreadManager is registered");
    ThreadEvent job{NotiConst::EXTRACT_FILE, {ThreadManager::ArchiveFile{archivePath}, AppConst::CachePath()}};
    threads->AddEvent(std::move(job), [record](const NotiData& data) {
        if (data.evName == NotiConst::EXTRACT_UPDATE) {
            if (auto* p = std::any_cast<float>(&data.evParam)) record->progress = *p;
        } else if (data.evName == NotiConst::EXTRACT_FINISH) {
            record->finished = true;
        } else if (data.evName == ThreadManager::EXTRACT_FAIL) {
            record->failed = true;
        }
    });
    // Read from the next frame on: the fixed-step clock waits for the job there, so a quick machine does
    // not see it finish a frame sooner than a slow one.
    co_await NextFrame{};
    for (;;) {
        if ((record->finished || record->failed) && !downloaded.empty()) std::remove(downloaded.c_str());
        if (record->finished) {
            Engine::PlayerPrefs::SetString(kPreparedVersionKey, AppConst::AppVersion);
            Engine::PlayerPrefs::Save();
            Util::Log("Extract zip file finish.");
            UpdateView("解压文件完成", 1);
            co_await CheckVersion();
            co_return;
        }
        if (record->failed) {
            // The worker logged why; the next launch tries the extraction again.
            Util::Log("Extract zip file failed, the update stops.");
            UpdateView("解压文件失败", 0);
            co_return;
        }
        UpdateView("正在解压文件", record->progress);
        co_await WaitForEndOfFrame{};
    }
}

Engine::Routine GameManager::FetchVersionFile(std::string name, std::shared_ptr<VersionFetch> out) {
    auto request = Send(out->address);
    co_await request;
    if (Failed(*request)) {
        out->error = request->error();
        request->Dispose();
        co_return;
    }
    out->text = request->text();
    request->Dispose();
    if (AppConst::UpdateKey.empty()) {
        static bool told = false;
        if (!told) Util::Log("The update source is not authenticated: no update key is configured");
        told = true;
        out->ok = true;
        co_return;
    }
    // Without a valid signature the list counts as not fetched: none of its files is ever requested.
    const std::string sigAddress = WithTime(AppConst::AssetPath() + name + UpdateSignature::SUFFIX);
    auto sig = Send(sigAddress);
    co_await sig;
    if (Failed(*sig)) {
        out->error = "cannot fetch its signature " + sigAddress + ": " + sig->error();
    } else if (std::string why; !AcceptSignedList(name, out->text, sig->text(), why)) {
        out->error = "refused: " + why;
    } else {
        out->ok = true;
    }
    sig->Dispose();
}

bool GameManager::AcceptSignedList(const std::string& name, std::string_view body, std::string_view sigText,
                                   std::string& why) {
    UpdateSignature::Freshness fresh;
    if (!UpdateSignature::VerifyList(body, sigText, AppConst::UpdateKey, fresh, why)) return false;
    const int64_t now = static_cast<int64_t>(Util::GetTime() / 1000);
    if (fresh.expires && now > *fresh.expires) {
        why = "the signed " + name + " expired at " + std::to_string(*fresh.expires) +
              " (seconds since 1970, UTC); the server must publish a fresh one";
        return false;
    }
    // The highest sequence number accepted so far, kept in the preference store: a correctly signed older
    // list (a rollback to files with known faults) is refused.
    const std::string key = kSequenceKeyPrefix + name;
    uint64_t highest = 0;
    try {
        highest = std::stoull(Engine::PlayerPrefs::GetString(key, "0"));
    } catch (const std::exception&) {
    }
    if (fresh.sequence < highest) {
        why = "rollback refused: the signed " + name + " has sequence number " + std::to_string(fresh.sequence) +
              ", older than " + std::to_string(highest) + " accepted before";
        return false;
    }
    if (fresh.sequence > highest) {
        Engine::PlayerPrefs::SetString(key, std::to_string(fresh.sequence));
        Engine::PlayerPrefs::Save();
    }
    return true;
}

void GameManager::CheckRemoteList(const VersionFile::HashMap& hashes, const VersionFile::SizeMap& sizes) {
    if (hashes.empty()) throw Engine::Error("it lists no files");
    // An entry without a size or a well-formed hash could never pass the check of its body.
    for (const auto& [name, hash] : hashes) {
        const bool hex = hash.size() == 32 && hash.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!hex)
            throw Engine::Error("the hash '" + hash + "' of '" + name + "' is not 32 lower-case hex digits");
        if (!sizes.Find(name)) throw Engine::Error("'" + name + "' has no size");
    }
}

bool GameManager::FitsOnDisk(uint64_t total, const std::string& label) {
    struct statvfs info {};
    if (::statvfs(AppConst::CachePath().c_str(), &info) != 0) return true;  // unknown: let the writes tell
    const uint64_t free = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    // Room for the file system's own blocks and the temporary file of the file in flight.
    const uint64_t margin = std::max<uint64_t>(total / 50, 4u << 20);
    if (total <= free && free - total >= margin) return true;
    Util::Log("Not enough free space for the update: " + std::to_string(total) + " bytes to download, " +
              std::to_string(free) + " bytes free in " + AppConst::CachePath());
    if (!label.empty()) UpdateView(label, 0);
    return false;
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

    auto fetch = std::make_shared<VersionFetch>();
    fetch->address = WithTime(AppConst::AssetPath() + AppConst::VerionName);
    Util::Log("check game version: " + fetch->address);
    co_await FetchVersionFile(AppConst::VerionName, fetch);
    std::vector<std::string> files;
    uint64_t total = 0;
    if (fetch->ok) {
        // A list that cannot be read is handled as one that could not be fetched: the server may mend it.
        try {
            DecodeVersionFile(fetch->text, remoteHashes, remoteSizes);
            CheckRemoteList(remoteHashes, remoteSizes);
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

    auto stream = Send(AppConst::StreamPath() + AppConst::VerionName);
    co_await stream;
    if (Failed(*stream)) {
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
    // The label names the disk, not the first listed file: no file is to blame for a full disk.
    if (!FitsOnDisk(total, "更新文件失败: 存储空间不足")) co_return;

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

    auto fetch = std::make_shared<VersionFetch>();
    fetch->address = WithTime(AppConst::AssetPath() + AppConst::PatchName);
    Util::Log("Check patch version: " + fetch->address);
    co_await FetchVersionFile(AppConst::PatchName, fetch);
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
    if (!FitsOnDisk(VersionFile::TotalSize(files, remoteSizes), "")) co_return;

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

void GameManager::Bind(Engine::TypeRegistry& r) {
    using Engine::Value;
    using Engine::ValueConvert;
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
        .Function("RemovePatchEvent", 2, [](Engine::Object* self, std::span<const Value> args) {
            static_cast<GameManager*>(self)->RemovePatchEvent(ValueConvert<std::string>::From(args[0]),
                                                              ValueConvert<Engine::LuaAction>::From(args[1]));
            return Value();
        });
}

}  // namespace Quarzel
