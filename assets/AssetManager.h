#pragma once
// The asset bundle manager: turns asset paths into bundle names, reads each bundle from the cache folder or
// the shipped folder, loads bundles together with their dependencies, counts their holders, and unloads a
// bundle and its dependencies when the last holder lets go.
//
// Holders of a bundle: every counted LoadAssetBundle not yet matched by UnloadAssetBundle, plus every
// loaded bundle that depends on it (one count each, taken when the dependent was loaded from its file).
// Assets handed out belong to the engine and outlive their bundle, except after UnloadAllAssetBundle(true).
//
// Every message goes to the info log through Util::Log. Names from outside (scripts, the manifest) that
// would leave the bundle folder are refused with a message, never read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "assets/BundleNaming.h"
#include "base/Manager.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AudioClip.h"
#include "engine/bundle/Material.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "engine/bundle/Texture2D.h"
#include "engine/types/Template.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::AssetBundle;

class AssetManager : public Manager {
public:
    QZ_MANAGER(AssetManager, "AssetManager")
    AssetManager() = default;
    // A copy starts empty: bundles and their counts belong to one manager.
    AssetManager(const AssetManager& o) : Manager(o) {}

    struct AssetData {
        Ref<AssetBundle> assetbundle;
        int32_t reference = 0;
    };
    // Bundle file names read from the cache folder instead of the shipped folder; only the keys count.
    using PathConfig = std::map<std::string, bool>;

    // New caches, then the manifest from CachePath + "index.ab" and the packing table from CachePath +
    // "assetconfig.ab". Throws Engine::Error naming the file (and the table line) when either is missing,
    // lacks its asset or is malformed; start-up stops there.
    void Initialize() override;
    // Replaces the path configuration.
    void InitPathConfig(PathConfig dict) { mPathConfig = std::move(dict); }

    // The bundle file name of an asset path, memoised; empty (null for scripts) when no rule covers it,
    // after logging "Failed to get AssetBundle name: " + path. The reference stays valid until the next
    // Initialize.
    const std::string& GetAssetBundleName(const std::string& path);

    // Counted load with dependencies; null when the bundle cannot be loaded.
    Ref<AssetBundle> LoadAssetBundle(const std::string& abname);
    // Counted unload; at 0 the dependencies are given back, then the bundle is unloaded.
    void UnloadAssetBundle(const std::string& abname);
    // Unloads every cached bundle (with its loaded objects when dispose) and empties the cache.
    void UnloadAllAssetBundle(bool dispose);
    // The cached bundle without counting, or a counted first load.
    Ref<AssetBundle> GetAssetBundle(const std::string& abname);

    // An object template when the path's extension is exactly ".prefab", otherwise any asset of the name.
    Ref<Engine::Object> LoadAsset(const std::string& path);
    // Host code: the asset of type T at path, or named exactly name in bundle abname.
    template <class T>
    Ref<T> LoadAsset(const std::string& path) {
        return LoadTyped(path, T::StaticTypeName()).template As<T>();
    }
    template <class T>
    Ref<T> LoadAsset(const std::string& abname, const std::string& name) {
        return LoadTyped(abname, name, T::StaticTypeName()).template As<T>();
    }
    // By a registered type name ("Sprite"; "Object" for any).
    Ref<Engine::Object> LoadTyped(const std::string& path, std::string_view typeName);
    Ref<Engine::Object> LoadTyped(const std::string& abname, const std::string& name,
                                  std::string_view typeName);

    Ref<Engine::Sprite> LoadSprite(const std::string& path) { return LoadAsset<Engine::Sprite>(path); }
    Ref<Engine::Texture2D> LoadTexture(const std::string& path) { return LoadAsset<Engine::Texture2D>(path); }
    Ref<Engine::TextAsset> LoadText(const std::string& path) { return LoadAsset<Engine::TextAsset>(path); }
    Ref<Engine::Material> LoadMaterial(const std::string& path) { return LoadAsset<Engine::Material>(path); }
    Ref<Engine::AudioClip> LoadAudioClip(const std::string& path) {
        return LoadAsset<Engine::AudioClip>(path);
    }

    // One asset, without keeping its bundle loaded: the counts are as they were before the call.
    Ref<Engine::Object> LoadUncachedAsset(const std::string& path);
    // Asks the engine to unload that single asset.
    void UnloadAsset(const Ref<Engine::Object>& asset);
    // Asks the engine to unload every asset no longer referenced.
    void UnloadUnusedAssets();

    // For the update driver, which assigns it directly; unset until then (or until Initialize).
    std::optional<PathConfig> mPathConfig;

    // Read access for tools and tests.
    const std::map<std::string, AssetData>& assetCache() const { return mAssetCache; }
    // The count of a cached bundle, 0 when it is not loaded.
    int32_t ReferenceCount(const std::string& abname) const;
    const Ref<Engine::AssetBundleManifest>& manifest() const { return mManifest; }
    const AssetConfigTable& assetConfig() const { return mAssetConfig; }
    // Cache folder or shipped folder + abname, by the path configuration.
    std::string GetAssetBundlePath(const std::string& abname) const;

    void OnDestroy() override;

    // The script surface (AssetManagerBind.cpp); it also tells the UI toolkit the sizes and borders of the
    // sprites and textures this manager hands out.
    static void Bind(Engine::TypeRegistry& r);

private:
    Ref<Engine::AssetBundleManifest> LoadAssetManifest(const std::string& path);
    AssetConfigTable LoadAssetConfig(const std::string& path);
    Ref<AssetBundle> LoadRawAssetBundle(const std::string& abname);
    void UnloadRawAssetBundle(const std::string& abname);
    void LoadDependencies(const std::string& abname);
    void UnloadDependencies(const std::string& abname);
    // True when some key of the packing table covers path (no message).
    bool Covers(std::string_view path) const;
    void InstallAssetResolver();

    Ref<Engine::AssetBundleManifest> mManifest;
    AssetConfigTable mAssetConfig;
    AssetIndexTable mAssetIndex;
    std::string mLowered;  // GetAssetBundleName's copy of paths too long for its stack buffer
    std::map<std::string, AssetData> mAssetCache;
};

}  // namespace Quarzel
