#include "update/PatchChannel.h"

#include <algorithm>
#include <memory>

#include "base/AppConst.h"
#include "update/DiskSpace.h"
#include "update/DownloadBatch.h"
#include "update/VersionCheck.h"
#include "util/Util.h"

namespace Quarzel {

void PatchChannel::Add(const std::string& name, Action action, const void* identity) {
    if (!mPatchEvents) return;
    (*mPatchEvents)[name].push_back({std::move(action), identity, {}});
}

void PatchChannel::Remove(const std::string& name, const void* identity) {
    if (!mPatchEvents) return;
    auto it = mPatchEvents->find(name);
    if (it == mPatchEvents->end()) return;
    auto& list = it->second;
    auto found = std::find_if(list.begin(), list.end(), [identity](const Subscription& e) {
        return !e.script && e.identity == identity;
    });
    if (found != list.end()) list.erase(found);
}

void PatchChannel::Add(const std::string& name, Engine::LuaAction action) {
    if (!mPatchEvents) return;
    (*mPatchEvents)[name].push_back({[action] { action(); }, nullptr, action});
}

void PatchChannel::Remove(const std::string& name, const Engine::LuaAction& action) {
    if (!mPatchEvents) return;
    auto it = mPatchEvents->find(name);
    if (it == mPatchEvents->end()) return;
    auto& list = it->second;
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const Subscription& e) { return e.script && e.script == action; });
    if (found != list.end()) list.erase(found);
}

void PatchChannel::Invoke(const std::string& name) {
    if (!mPatchEvents) return;
    // Last added first; the length is read again before each call, so a callback may remove itself.
    for (size_t i = (*mPatchEvents)[name].size(); i > 0;) {
        auto& list = (*mPatchEvents)[name];
        if (i > list.size()) i = list.size();
        if (i == 0) break;
        --i;
        Action action = list[i].action;
        if (action) action();
    }
}

void PatchChannel::Complete() {
    Util::Log("Check patch version finish...");
}

Engine::Routine PatchChannel::Check() {
    auto check = std::make_shared<VersionCheck>(AppConst::PatchName);
    check->ReadLocal();
    co_await check->FetchRemote("Check patch version: ");
    if (!check->ok()) {
        Util::Log("Failed to load version file: " + check->address() + "\n" + check->error());
        co_return;
    }
    co_await check->ComparePatchList();
    // A published release's manifest: patches and content-addressed names for what is to download.
    co_await check->FetchDelivery();
    DownloadBatch::Plan plan = check->Plan();
    if (plan.files.empty()) {
        Complete();
        co_return;
    }
    // What a resume keeps of a partial download is on the disk already: only the rest must fit.
    const uint64_t need = DownloadBatch::DiskNeed(plan);
    if (!DiskSpace::Fits(need - std::min(need, check->resumableBytes()), AppConst::CachePath())) co_return;

    // The update's batch, except that a failed file is skipped, not the end, and each placed file is news.
    DownloadBatch::Hooks hooks;
    hooks.failed = [](size_t, const std::string& url, const std::string& why) {
        Util::Log("Failed to load patch file: '" + url + "'\n" + why);
    };
    hooks.placed = [this, check](size_t index) { Invoke(check->file(index)); };
    auto batch = std::make_shared<DownloadBatch>(
        std::move(plan), DownloadBatch::Options{"Update patch file: ", false, DownloadBatch::Connections()},
        std::move(hooks), check->mirrors());
    co_await batch->Run();
    co_await batch->Record(check->localPath(), check->remoteText());
    if (!batch->recordError().empty()) {
        Util::LogError("Failed to record the patch files: " + batch->recordError());
        co_return;
    }
    Complete();
}

}  // namespace Quarzel
