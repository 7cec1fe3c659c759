/*
 * Turns asset paths into loaded assets by way of counted bundles. A path becomes a bundle name
 * through the packing table, the bundle comes from the cache map or is read from file after its
 * dependencies, and the asset is then taken from it by name. Initialize has to run first, because
 * the manifest and the packing table drive these steps. The cache map is the state that loading
 * and unloading share: they move the count in an entry, and an entry leaves the map before its
 * bundle is unloaded.
 */
#include "assets/AssetManager.h"

#include "base/AppConst.h"
#include "engine/types/Resources.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::Object;

namespace {
// Gives GetAssetBundleName something lasting to return by reference when it finds no name.
const std::string NO_NAME;
}

void AssetManager::Initialize() {
    mAssetCache = {};
    mAssetIndex = {};
    // Both loads throw on failure, so the resolver below is installed only once the manifest and
    // the table are in place.
    mManifest = LoadAssetManifest(AppConst::CachePath() + "index.ab");
    mAssetConfig = LoadAssetConfig(AppConst::CachePath() + "assetconfig.ab");
    // A configuration set before this call is kept; without one, an empty map sends every bundle
    // name to the shipped folder.
    if (!mPathConfig) mPathConfig = PathConfig{};
    InstallAssetResolver();
    Manager::Initialize();
}

Ref<Engine::AssetBundleManifest> AssetManager::LoadAssetManifest(const std::string& path) {
    auto fail = [&](const std::string& why) {
        Util::Log("AssetManager.Initialize failed: " + why);
        return Engine::Error("AssetManager.Initialize: " + why);
    };
    auto bundle = AssetBundle::LoadFromFile(path);
    if (!bundle) throw fail("cannot load the bundle manifest '" + path + "'");
    auto manifest = bundle->LoadAsset<Engine::AssetBundleManifest>("AssetBundleManifest");
    // Unloaded before the null check, so the bundle is released on the failing path too; false
    // keeps the manifest object alive without it.
    bundle->Unload(false);
    if (!manifest) throw fail("'" + path + "' holds no AssetBundleManifest");
    return manifest;
}

AssetConfigTable AssetManager::LoadAssetConfig(const std::string& path) {
    auto fail = [&](const std::string& why) {
        Util::Log("AssetManager.Initialize failed: " + why);
        return Engine::Error("AssetManager.Initialize: " + why);
    };
    auto bundle = AssetBundle::LoadFromFile(path);
    if (!bundle) throw fail("cannot load the packing table '" + path + "'");
    auto asset = bundle->LoadAsset<Engine::TextAsset>("AssetConfig");
    // Noted now because the asset must not be consulted after the Unload(true) below.
    const bool found = static_cast<bool>(asset);
    std::string text = found ? asset->text() : std::string();
    bundle->Unload(true);  // the text is copied out; the asset goes with its bundle
    if (!found) throw fail("'" + path + "' holds no text asset AssetConfig");
    try {
        return BundleNaming::ParseAssetConfig(text, path + ": AssetConfig");
    } catch (const Engine::Error& e) {
        // Goes through fail so that a parse error is logged and prefixed like the others.
        throw fail(e.what());
    }
}

std::string AssetManager::GetAssetBundlePath(const std::string& abname) const {
    if (mPathConfig && mPathConfig->count(abname)) return AppConst::CachePath() + abname;
    return AppConst::StreamPath() + abname;
}

const std::string& AssetManager::GetAssetBundleName(const std::string& path) {
    // The memo is keyed by the lower-cased path; usual paths are lower-cased on the stack, not allocated.
    char stackCopy[256];
    // No terminator is stored, so a path of exactly 256 characters still fits the stack buffer;
    // from 257 on the member string is used and keeps its capacity for the next long path.
    if (path.size() > sizeof stackCopy) mLowered.resize(path.size());
    char* lowered = path.size() > sizeof stackCopy ? mLowered.data() : stackCopy;
    BundleNaming::LowerInto(path, lowered);
    const std::string_view key(lowered, path.size());
    if (auto it = mAssetIndex.find(key); it != mAssetIndex.end()) return it->second;
    std::string name;
    if (!BundleNaming::FormBundleName(path, mAssetConfig, name)) {
        Util::Log("Failed to get AssetBundle name: " + path);
        // Failures are not memoised: the same path is tried and logged again on the next call.
        return NO_NAME;
    }
    // The reference must point into the table, not at the local name. Paths that differ only in
    // letter case, such as "UI/Bg.png" and "ui/bg.png", share one entry.
    return mAssetIndex.insert_or_assign(std::string(key), std::move(name)).first->second;
}

// Tries the first folder, then the first two: "UI/Common/bg.png" is looked up as "UI" and then as
// "UI/Common". A path without a slash is looked up whole, and one with a single slash only by its
// first part.
bool AssetManager::Covers(std::string_view path) const {
    size_t first = path.find('/');
    if (mAssetConfig.count(std::string(path.substr(0, first)))) return true;
    if (first == std::string_view::npos) return false;
    size_t second = path.find('/', first + 1);
    return second != std::string_view::npos && mAssetConfig.count(std::string(path.substr(0, second)));
}

Ref<AssetBundle> AssetManager::LoadRawAssetBundle(const std::string& abname) {
    if (!BundleNaming::IsSafeRelativeName(abname)) {
        Util::Log("Load AssetBundle refused: '" + abname + "' would leave the bundle folder");
        return nullptr;
    }
    const std::string file = GetAssetBundlePath(abname);
    auto bundle = AssetBundle::LoadFromFile(file);
    if (!bundle) {
        Util::Log("Load AssetBundle failed: " + file);
        return nullptr;
    }
    Util::Log("Load AssetBundle: " + file);
    // The count of 1 stands for whoever caused the load. Assigning replaces an entry of the same
    // name, so callers look in the cache first; a failed load leaves no entry and can be tried
    // again.
    mAssetCache[abname] = AssetData{bundle, 1};
    return bundle;
}

void AssetManager::UnloadRawAssetBundle(const std::string& abname) {
    Util::Log("Unload AssetBundle: " + abname);
    auto it = mAssetCache.find(abname);
    if (it == mAssetCache.end()) return;
    // Erasing the entry destroys its handle, so one is held here for the Unload call.
    Ref<AssetBundle> bundle = it->second.assetbundle;
    mAssetCache.erase(it);
    if (bundle) bundle->Unload(false);
}

void AssetManager::LoadDependencies(const std::string& abname) {
    if (!mManifest)
        throw Engine::Error("AssetManager: loading '" + abname +
                            "' needs the bundle manifest (Initialize first)");
    // A copy: loading may run template resolvers that come back here.
    const std::vector<std::string> deps = mManifest->GetAllDependencies(abname);
    // The manifest's list is taken as complete, so dependencies are not followed further. If A and
    // B both need C, loading A puts C at 1 and loading B at 2; unloading A brings it back to 1. A
    // dependency that fails to load is logged and skipped.
    for (const std::string& dep : deps) {
        if (dep == abname) continue;
        if (auto it = mAssetCache.find(dep); it != mAssetCache.end())
            ++it->second.reference;
        else
            LoadRawAssetBundle(dep);
    }
}

void AssetManager::UnloadDependencies(const std::string& abname) {
    if (!mManifest) return;
    const std::vector<std::string> deps = mManifest->GetAllDependencies(abname);
    for (const std::string& dep : deps) {
        if (dep == abname) continue;
        auto it = mAssetCache.find(dep);
        if (it == mAssetCache.end()) continue;
        // Mirrors LoadDependencies: the raw unload is used because the list already covers the
        // indirect dependencies.
        if (--it->second.reference == 0) UnloadRawAssetBundle(dep);
    }
}

Ref<AssetBundle> AssetManager::LoadAssetBundle(const std::string& abname) {
    if (auto it = mAssetCache.find(abname); it != mAssetCache.end()) {
        // Dependencies are not counted again here. Two loads and one unload leave this bundle at 1
        // with its dependencies untouched; the second unload gives them back once.
        ++it->second.reference;
        return it->second.assetbundle;
    }
    LoadDependencies(abname);
    return LoadRawAssetBundle(abname);
}

void AssetManager::UnloadAssetBundle(const std::string& abname) {
    auto it = mAssetCache.find(abname);
    if (it == mAssetCache.end()) return;
    if (--it->second.reference > 0) return;
    UnloadDependencies(abname);
    UnloadRawAssetBundle(abname);
}

void AssetManager::UnloadAllAssetBundle(bool dispose) {
    if (mAssetCache.empty()) return;
    std::map<std::string, AssetData> cache;
    // Swapped out first, so a call that came back during an Unload would find an empty cache and
    // not half-released entries. Counts are ignored.
    cache.swap(mAssetCache);
    for (auto& [name, data] : cache)
        if (data.assetbundle) data.assetbundle->Unload(dispose);
}

Ref<AssetBundle> AssetManager::GetAssetBundle(const std::string& abname) {
    if (auto it = mAssetCache.find(abname); it != mAssetCache.end()) return it->second.assetbundle;
    // Only this first load counts, so after any number of gets one UnloadAssetBundle is enough to
    // release the bundle.
    return LoadAssetBundle(abname);
}

int32_t AssetManager::ReferenceCount(const std::string& abname) const {
    auto it = mAssetCache.find(abname);
    return it == mAssetCache.end() ? 0 : it->second.reference;
}

Ref<Object> AssetManager::LoadTyped(const std::string& path, std::string_view typeName) {
    const std::string abname = GetAssetBundleName(path);
    if (abname.empty()) return nullptr;
    auto bundle = GetAssetBundle(abname);
    if (!bundle) {
        Util::Log("Load '" + path + "' failed! Please load the AssetBundle '" + abname + "' first.");
        return nullptr;
    }
    auto asset = bundle->LoadAsset(BundleNaming::AssetNameOf(path), typeName);
    if (!asset) Util::Log("Load Asset '" + path + "' Failed!!");
    return asset;
}

Ref<Object> AssetManager::LoadTyped(const std::string& abname, const std::string& name,
                                    std::string_view typeName) {
    auto bundle = GetAssetBundle(abname);
    if (!bundle) {
        Util::Log("Load '" + name + "' failed! AssetBundle: " + abname);
        return nullptr;
    }
    auto asset = bundle->LoadAsset(name, typeName);
    if (!asset) Util::Log("Load Asset '" + name + "' in '" + abname + "' Failed!!");
    return asset;
}

Ref<Object> AssetManager::LoadAsset(const std::string& path) {
    const bool prefab = path.ends_with(".prefab");
    return LoadTyped(path, prefab ? Engine::ObjectTemplate::StaticTypeName() : "Object");
}

Ref<Object> AssetManager::LoadUncachedAsset(const std::string& path) {
    const std::string abname = GetAssetBundleName(path);
    if (abname.empty()) return nullptr;
    const std::string name = BundleNaming::AssetNameOf(path);
    auto bundle = LoadAssetBundle(abname);
    if (!bundle) return nullptr;
    Util::Log("Load '" + name + "' in the AssetBundle '" + abname + "'.");
    auto asset = bundle->LoadAsset(name);
    // Pairs with the counted load above: a bundle not cached before goes to 1 and back to 0 and is
    // unloaded, one held at 2 goes to 3 and back. The asset survives because the raw unload passes
    // false.
    UnloadAssetBundle(abname);
    return asset;
}

void AssetManager::UnloadAsset(const Ref<Object>& asset) {
    AssetBundle::UnloadAsset(asset);
}

void AssetManager::UnloadUnusedAssets() {
    AssetBundle::UnloadUnusedAssets();
}

void AssetManager::InstallAssetResolver() {
    // Templates name assets by their path under the asset root ({"asset": "UI/Common/bg.png"}); a name no
    // packing rule covers is a built-in resource ("art/logo").
    std::weak_ptr<Object> self = weak_from_this();
    Engine::SetAssetResolver([self](std::string_view type, std::string_view name) -> Ref<Object> {
        // The engine may keep the resolver longer than the manager lives, hence the weak pointer;
        // a manager can also be marked destroyed while something still holds it.
        auto held = self.lock();
        auto* manager = held && !held->IsDestroyed() ? static_cast<AssetManager*>(held.get()) : nullptr;
        // Covers is asked first because GetAssetBundleName would log a failure for each built-in
        // resource name.
        if (manager && manager->Covers(name)) return manager->LoadTyped(std::string(name), type);
        return Engine::Resources::Load(name, type);
    });
}

void AssetManager::OnDestroy() {
    // From here on, loading a bundle that is not cached throws in LoadDependencies, while
    // UnloadDependencies returns quietly.
    mManifest = nullptr;
    UnloadAllAssetBundle(false);
}

}  // namespace Quarzel
