#pragma once
// Asset bundles: one file of named, typed entries (see BundleFormat.h), opened by reading its index and read
// lazily, one entry when it is asked for.
//
//   auto bundle = AssetBundle::LoadFromFile(cache + "ui_login.ab");   // null and logged when unusable
//   Ref<Sprite> bg = bundle->LoadAsset<Sprite>("bg");
//   bundle->Unload(false);                                              // bg stays valid
//
// A bundle keeps what it handed out only weakly: loading a name again gives the same object while someone
// holds it, and a fresh one once nobody does. Unload(false) forgets the file and keeps handed-out objects
// alive; Unload(true) destroys them too (destroying needs the runtime, as every engine destruction does).
// The bundle itself tests false after Unload. A sprite whose texture lies in another bundle takes it from
// that bundle, which must be loaded first (the manifest lists it as a dependency).
//
// Opening checks the header against the real file size, so a truncated or foreign file is refused at once;
// the records (their bounds, types and names, then their order), which only what reads the index relies on,
// are checked in one pass at the first look-up, before any is used: a bundle with a damaged record logs it
// once and then finds nothing, and a bundle opened as a dependency and never asked for pays nothing for it.
//
// Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/BundleFormat.h"
#include "engine/core/Object.h"

namespace Engine {

class AssetBundle : public Object {
public:
    QZ_TYPE_NAME("AssetBundle")

    // The bundle, or null when the file is missing, truncated, corrupt or not a bundle; the reason is
    // written to the engine log at error level, naming the file.
    static Ref<AssetBundle> LoadFromFile(const std::string& path);
    // The same, throwing BundleError with the reason instead of logging it.
    static std::shared_ptr<AssetBundle> Open(const std::string& path);
    // A bundle held in memory; name stands in for the file name.
    static std::shared_ptr<AssetBundle> OpenMemory(std::string bytes, std::string name);

    AssetBundle(const AssetBundle&) = delete;
    ~AssetBundle() override;

    // The file the bundle was opened from.
    const std::string& path() const { return mPath; }
    int entryCount() const { return static_cast<int>(mEntryCount); }
    bool Contains(std::string_view assetName) const;
    // Every entry name once, in index order.
    std::vector<std::string> GetAllAssetNames() const;
    // The type of every entry of this name, lowest type code first.
    std::vector<AssetType> TypesOf(std::string_view assetName) const;

    // The asset of this name and type; typeName "Object" (or empty) takes the first entry of the name, and
    // "GameObject" asks for an object template. Null when there is none; an entry whose bytes do not decode
    // is logged at error level and gives null.
    Ref<Object> LoadAsset(std::string_view assetName, std::string_view typeName = "Object");
    template <class T>
    Ref<T> LoadAsset(std::string_view assetName) {
        return LoadAsset(assetName, T::StaticTypeName()).template As<T>();
    }
    // Every asset of the type, in index order; entries that do not decode are logged and left out.
    std::vector<Ref<Object>> LoadAllAssets(std::string_view typeName = "Object");
    template <class T>
    std::vector<Ref<T>> LoadAllAssets() {
        std::vector<Ref<T>> out;
        for (auto& a : LoadAllAssets(T::StaticTypeName())) out.push_back(a.template As<T>());
        return out;
    }
    // The stored bytes of one entry, read now; throws BundleError when there is no such entry or the file
    // no longer holds its bytes.
    std::string ReadEntry(std::string_view assetName, AssetType type) const;

    // Closes the file; see the top of this file for what happens to the loaded objects.
    void Unload(bool unloadAllLoadedObjects);

    // The most recently loaded live bundle whose file name is name ("atlas_common.ab"), or null.
    static Ref<AssetBundle> FindLoaded(std::string_view name);
    static std::vector<Ref<AssetBundle>> GetAllLoadedAssetBundles();

    // Unloads one asset wherever it came from (built-in resources or a bundle): it is destroyed and a later
    // load makes a new one. Scene objects, components and bundles are refused with an error in the log.
    static void UnloadAsset(const Ref<Object>& asset);
    // Lets go of every asset nobody holds: the built-in resources' cache (bundles never keep what they
    // handed out).
    static void UnloadUnusedAssets();

    struct Source;
    AssetBundle(std::string path, std::unique_ptr<Source> source);

protected:
    void OnObjectDestroyed() override;

private:
    static std::shared_ptr<AssetBundle> OpenSource(std::string path, std::unique_ptr<Source> source);
    void ReadIndex();
    std::string_view EntryName(size_t i) const;
    AssetType EntryType(size_t i) const {
        return static_cast<AssetType>(static_cast<uint8_t>(mIndex[i * BundleFormat::RECORD_SIZE + 6]));
    }
    // False (logged once) when a record is damaged or the records are not in order.
    bool IndexChecked() const;
    // The first record of name with the given type (any type when type is 0), or -1.
    long Find(std::string_view assetName, uint8_t type) const;
    Ref<Object> LoadEntry(size_t i);
    std::shared_ptr<Object> Decode(size_t i, std::string bytes);
    std::string ReadBytes(size_t i) const;

    std::string mPath;
    std::unique_ptr<Source> mSource;
    // Records and names as stored; records are decoded when a look-up needs them.
    std::unique_ptr<char[]> mIndex;
    BundleFormat::Header mHeader;
    uint32_t mEntryCount = 0;
    const char* mNames = nullptr;
    enum class Order { Unchecked, Sorted, Corrupt };
    mutable Order mOrder = Order::Unchecked;
    std::vector<std::weak_ptr<Object>> mLoaded;  // by entry, filled on first load
};

}  // namespace Engine
