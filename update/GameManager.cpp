#include "update/GameManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app/AppConst.h"
#include "app/Commands.h"
#include "assets/AssetManager.h"
#include "engine/core/Files.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "scripting/LuaManager.h"
#include "ui/LayerManager.h"
#include "update/GameConfig.h"
#include "update/ThreadManager.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;
using Engine::WaitForEndOfFrame;
using Engine::WaitForSeconds;
using Engine::WebRequest;

namespace {

const char* const kPreparedVersionKey = "Version";
const char* const kConfigFiles[] = {"version.txt", "index.ab", "assetconfig.ab", "luaconfig.ab"};

// A name from a server's file list becomes a path only when it stays inside its folder.
std::string CachedFile(const std::string& name) {
    if (!VersionFile::IsSafeName(name)) throw Engine::Error("refusing the file name '" + name + "' from a version file");
    return AppConst::CachePath() + name;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    Engine::Files::WriteAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string GameManager::WithTime(const std::string& address) { return address + "?r=" + std::to_string(Util::GetTime()); }

bool GameManager::Failed(const WebRequest& request) { return request.isNetworkError() || request.isHttpError(); }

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
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(LoadConfig());
        co_return;
    }
    const std::string body = request->text();
    Util::Log("Load config finish\n" + body);
    GameConfig::Set(body);
    request->Dispose();
    AppConst::AssetURI = GameConfig::Get("URL_RESOURCES_SERVER");
    AppConst::IsVerify = GameConfig::GetInt("IS_VERIFY") == 1;
    if (AppConst::OS == "android")
        co_await ExtractConfig();
    else
        co_await ExtractFile();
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
            request->Dispose();
            co_return;
        }
        WriteBytes(AppConst::CachePath() + name, request->bytes());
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
        if (ec) throw Engine::Error("cannot delete the cache folder '" + AppConst::CachePath() + "': " + ec.message());
    }
    const std::string zipPath = AppConst::ABZipPath();
    Util::Log("Extract zip file: " + zipPath);
    UpdateView("正在解压文件", 0);

    auto bytes = std::make_shared<ThreadManager::Bytes>();
    bool haveBytes = false;
    if (zipPath.find("://") != std::string::npos) {
        auto request = Send(zipPath);
        co_await request;
        if (Failed(*request)) {
            Util::Log("Failed to load ab.zip file: " + zipPath + "\n" + request->error());
        } else {
            *bytes = request->bytes();
            haveBytes = true;
        }
        request->Dispose();
    } else if (auto data = Engine::Files::Read(zipPath)) {
        bytes->assign(data->begin(), data->end());
        haveBytes = true;
    }
    if (!haveBytes) {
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
    ThreadEvent job{NotiConst::EXTRACT_FILE, {bytes, AppConst::CachePath()}};
    threads->AddEvent(std::move(job), [record](const NotiData& data) {
        if (data.evName == NotiConst::EXTRACT_UPDATE) {
            if (auto* p = std::any_cast<float>(&data.evParam)) record->progress = *p;
        } else if (data.evName == NotiConst::EXTRACT_FINISH) {
            record->finished = true;
        } else if (data.evName == ThreadManager::EXTRACT_FAIL) {
            record->failed = true;
        }
    });
    for (;;) {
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
            co_return;
        }
        UpdateView("正在解压文件", record->progress);
        co_await WaitForEndOfFrame{};
    }
}

Engine::Routine GameManager::CheckVersion() {
    UpdateView("正在检查游戏版本", 1);
    VersionFile::HashMap localHashes, remoteHashes, streamHashes;
    VersionFile::SizeMap localSizes, remoteSizes, streamSizes;
    const std::string localFile = AppConst::CachePath() + AppConst::VerionName;
    if (Engine::Files::Exists(localFile))
        DecodeVersionFile(Util::GetFileText(localFile), localHashes, localSizes);
    else
        Util::CreateFolder(AppConst::CachePath());

    const std::string address = WithTime(AppConst::AssetPath() + AppConst::VerionName);
    Util::Log("check game version: " + address);
    auto request = Send(address);
    co_await request;
    if (Failed(*request)) {
        UpdateView("检查游戏版本失败:" + request->error(), 0);
        Util::Log("Failed to load version file: " + address + "\n" + request->error());
        request->Dispose();
        co_await WaitForSeconds{kRetrySeconds};
        StartCoroutine(CheckVersion());
        co_return;
    }
    const std::string remoteText = request->text();
    request->Dispose();
    DecodeVersionFile(remoteText, remoteHashes, remoteSizes);
    std::vector<std::string> files;
    CompareVersionFile(localHashes, remoteHashes, files);

    auto stream = Send(AppConst::StreamPath() + AppConst::VerionName);
    co_await stream;
    if (Failed(*stream)) {
        Util::Log("Failed to Load Stream Version.txt!\n" + stream->error());
        stream->Dispose();
        co_return;
    }
    DecodeVersionFile(stream->text(), streamHashes, streamSizes);
    stream->Dispose();
    CompareStreamFile(streamHashes, remoteHashes);

    if (files.empty()) {
        UpdateComplete();
        co_return;
    }
    const uint64_t total = VersionFile::TotalSize(files, remoteSizes);
    Util::Log("Total Download Bytes: " + std::to_string(total / 1024) + " KB...");
    uint64_t downloaded = 0;
    for (const std::string& name : files) {
        const std::string target = CachedFile(name);
        const std::string fileAddress = WithTime(AppConst::AssetPath() + name);
        Util::Log("Update file: " + fileAddress);
        auto file = Send(fileAddress);
        for (;;) {
            // Nothing to download in bytes counts as done, so the bar shows full rather than nothing.
            float ratio = total == 0 ? 1.0f
                                     : static_cast<float>(downloaded + file->downloadedBytes()) / static_cast<float>(total);
            UpdateView("正在更新文件", ratio);
            if (file->isDone()) break;
            co_await NextFrame{};
        }
        if (Failed(*file)) {
            UpdateView("更新文件失败: " + name, 0);
            Util::Log("Failed to load '" + fileAddress + "', update stop.\n" + file->error());
            file->Dispose();
            co_return;
        }
        downloaded += file->downloadedBytes();
        WriteBytes(target, file->bytes());
        file->Dispose();
    }
    Engine::Files::WriteAtomic(localFile, remoteText);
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
    (*mPatchEvents)[name].push_back({std::move(action), identity});
}

void GameManager::RemovePatchEvent(const std::string& name, const void* identity) {
    if (!mPatchEvents) return;
    auto it = mPatchEvents->find(name);
    if (it == mPatchEvents->end()) return;
    auto& list = it->second;
    auto found = std::find_if(list.begin(), list.end(), [identity](const PatchEvent& e) { return e.identity == identity; });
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

void GameManager::UpdatePatchComplete() { Util::Log("Check patch version finish..."); }

Engine::Routine GameManager::CheckPatchVersion() {
    VersionFile::HashMap localHashes, remoteHashes;
    VersionFile::SizeMap localSizes, remoteSizes;
    const std::string localFile = AppConst::CachePath() + AppConst::PatchName;
    if (Engine::Files::Exists(localFile))
        DecodeVersionFile(Util::GetFileText(localFile), localHashes, localSizes);
    else
        Util::CreateFolder(AppConst::CachePath());

    const std::string address = WithTime(AppConst::AssetPath() + AppConst::PatchName);
    Util::Log("Check patch version: " + address);
    auto request = Send(address);
    co_await request;
    if (Failed(*request)) {
        Util::Log("Failed to load version file: " + address + "\n" + request->error());
        request->Dispose();
        co_return;
    }
    const std::string remoteText = request->text();
    request->Dispose();
    DecodeVersionFile(remoteText, remoteHashes, remoteSizes);
    std::vector<std::string> files;
    CompareVersionFile(localHashes, remoteHashes, files);
    if (files.empty()) {
        UpdatePatchComplete();
        co_return;
    }
    for (const std::string& name : files) {
        const std::string target = CachedFile(name);
        const std::string fileAddress = WithTime(AppConst::AssetPath() + name);
        Util::Log("Update patch file: " + fileAddress);
        auto file = Send(fileAddress);
        co_await file;
        if (Failed(*file)) {
            Util::Log("Failed to load patch file: '" + fileAddress + "'\n" + file->error());
            file->Dispose();
            continue;
        }
        auto bytes = file->bytes();
        file->Dispose();
        WriteBytes(target, bytes);
        InvokePatchEvent(name);
    }
    Engine::Files::WriteAtomic(localFile, remoteText);
    UpdatePatchComplete();
}

// Restart.

void GameManager::ExitGame() {
    Util::Log("Exit Game...");
    auto& rt = Engine::Runtime::Current();
    mSceneLoadedHandler = rt.scenes().AddSceneLoaded([this](Engine::Scene& s, Engine::LoadSceneMode m) { OnSceneLoaded(s, m); });
    rt.scenes().LoadScene(0);
}

void GameManager::OnSceneLoaded(Engine::Scene&, Engine::LoadSceneMode) {
    // Unsubscribing inside the event is safe: the scene manager walks a copy of its handlers.
    Engine::Runtime::Current().scenes().RemoveSceneLoaded(mSceneLoadedHandler);
    mSceneLoadedHandler = 0;
    StartCoroutine(RestartGame());
}

Engine::Routine GameManager::RestartGame() {
    if (auto lua = facade->GetManager<LuaManager>()) co_await lua->Restart();
    if (auto layers = facade->GetManager<LayerManager>()) {
        layers->Initialize();
        co_await NextFrame{};
        if (auto view = Engine::Resources::Load<Engine::ObjectTemplate>("PreloadView")) {
            if (auto preload = Util::AddChild<PreloadView>(layers->UIRoot(), *view))
                facade->RegisterMediator(std::make_shared<PreloadMediator>(preload));
        } else {
            Util::LogError("PreloadView is missing from the built-in resources");
        }
        co_await NextFrame{};
    }
    if (auto assets = facade->GetManager<AssetManager>()) assets->UnloadAllAssetBundle(true);
    co_await NextFrame{};
    Engine::Resources::UnloadUnusedAssets();
    if (auto lua = facade->GetManager<LuaManager>()) lua->LuaGC();
    co_await NextFrame{};
    facade->RegisterCommand<RestartCommand>(NotiConst::RESTART);
    co_await LoadConfig();
}

}  // namespace Quarzel
