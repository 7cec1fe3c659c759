/*
 * Opens a bundle from a path or a buffer, reads its header and index, and turns single entries
 * into engine objects on request. A load runs from Find, a binary search over the stored records,
 * to LoadEntry, which hands back an object still alive or else goes through ReadBytes and Decode.
 * Failures travel as exceptions; LoadFromFile and LoadEntry turn them into a log line and null,
 * while Open, OpenMemory and ReadEntry let them through. A shared list of open bundles lets a
 * sprite find its texture in another bundle, so that bundle has to be opened first.
 */
#include "engine/bundle/AssetBundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AudioClip.h"
#include "engine/bundle/Material.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"

namespace Engine {

using namespace BundleFormat;

static_assert(sizeof(off_t) == 8, "built without _FILE_OFFSET_BITS=64: bundles of 2 GiB and more would fail");

// Where a bundle's bytes come from: an open file read with pread, or a buffer.
struct AssetBundle::Source {
    // Below zero the bytes are in memory; otherwise the descriptor is owned here and closed with
    // the source.
    int fd = -1;
    std::string memory;
    // Set once by Open or OpenMemory; Read checks its bounds against this, not against what the
    // file holds by then.
    uint64_t size = 0;

    ~Source() {
        if (fd >= 0) ::close(fd);
    }
    // Exactly n bytes at offset, or false.
    bool Read(uint64_t offset, size_t n, char* out) const {
        // Subtracts rather than adds, as offset + n could wrap. With size 100, offset 90 and n 20,
        // only 10 bytes are left and the read is refused.
        if (offset > size || n > size - offset) return false;
        if (fd < 0) {
            std::memcpy(out, memory.data() + offset, n);
            return true;
        }
        size_t done = 0;
        while (done < n) {
            // pread may deliver less than asked, so each turn asks for the remainder at the
            // advanced offset.
            ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ends before size, as when it shrank after opening; without this
            // exit the loop would not end.
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
};

namespace {

// The live bundles, oldest first, for FindLoaded (a sprite's texture in another bundle).
std::vector<AssetBundle*>& Live() {
    // These pointers own nothing: OpenSource adds them and Forget must remove them before the
    // bundle's memory goes.
    static std::vector<AssetBundle*> live;
    return live;
}

// Runs from OnObjectDestroyed and again from the destructor; the second time there is nothing to
// erase.
void Forget(AssetBundle* bundle) {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), bundle), live.end());
}

// "cache/ui.ab" gives "ui.ab", and a path without a slash is returned whole. The result becomes
// the object's name, which FindLoaded and Decode compare.
std::string FileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The base class is initialised before the members, so FileNameOf reads path before it is moved
// into mPath.
AssetBundle::AssetBundle(std::string path, std::unique_ptr<Source> source)
    : Object(FileNameOf(path)), mPath(std::move(path)), mSource(std::move(source)) {}

// Needed for a bundle that is simply let go without Unload: the list would otherwise keep a
// dangling pointer.
AssetBundle::~AssetBundle() {
    Forget(this);
}

Ref<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    try {
        // The handler takes any std::exception, so a failed allocation also ends as a logged null.
        return Open(path);
    } catch (const std::exception& e) {
        Log::Error(std::string("AssetBundle: ") + e.what());
        return nullptr;
    }
}

std::shared_ptr<AssetBundle> AssetBundle::Open(const std::string& path) {
    // Owns the descriptor once it is open, so a throw further down closes it.
    auto source = std::make_unique<Source>();
    source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->fd < 0) throw BundleError(path + ": cannot open: " + std::strerror(errno));
    // The size from the end position, cheaper than fstat. What is not a plain file (a folder, a device)
    // fails the reads or the header, and only then is told apart, so it is refused as "not a file".
    const off_t end = ::lseek(source->fd, 0, SEEK_END);
    try {
        if (end < 0) throw BundleError(path + ": cannot read: " + std::strerror(errno));
        source->size = static_cast<uint64_t>(end);
        return OpenSource(path, std::move(source));
    } catch (const BundleError&) {
        // Asks by path, since source may already have been moved into the bundle and closed.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw BundleError(path + ": not a file");
        throw;
    }
}

std::shared_ptr<AssetBundle> AssetBundle::OpenMemory(std::string bytes, std::string name) {
    auto source = std::make_unique<Source>();
    // Taken before the move, which leaves bytes with unspecified content. fd stays -1, which sends
    // Read to the buffer.
    source->size = bytes.size();
    source->memory = std::move(bytes);
    return OpenSource(std::move(name), std::move(source));
}

std::shared_ptr<AssetBundle> AssetBundle::OpenSource(std::string path, std::unique_ptr<Source> source) {
    auto bundle = std::make_shared<AssetBundle>(std::move(path), std::move(source));
    bundle->ReadIndex();
    // Listed only after ReadIndex has succeeded, so FindLoaded does not meet a bundle without an
    // index. Appending keeps the list in order of opening.
    Live().push_back(bundle.get());
    return bundle;
}

void AssetBundle::ReadIndex() {
    // The header with the start of the index in one read: a small index (a hundred entries or so) needs no
    // other, a large one one more for the rest.
    constexpr size_t FIRST_READ = 4096;
    char first[FIRST_READ];
    // A file shorter than the buffer is read whole: 300 bytes give got = 300.
    const size_t got = static_cast<size_t>(std::min<uint64_t>(mSource->size, FIRST_READ));
    if (!mSource->Read(0, got, first)) throw BundleError(mPath + ": cannot read: " + std::strerror(errno));
    Header h = ParseHeader({first, got}, mSource->size, mPath);
    // The index is read into memory whole: capped, so a damaged header cannot ask for gigabytes (nor, on a
    // 32-bit processor, for a size that wraps).
    if (h.IndexEnd() - HEADER_SIZE > MAX_INDEX_SIZE)
        throw BundleError(mPath + ": corrupt bundle: an index of " +
                          std::to_string(h.IndexEnd() - HEADER_SIZE) + " bytes (at most " +
                          std::to_string(MAX_INDEX_SIZE) + " are read)");
    const size_t indexSize = static_cast<size_t>(h.IndexEnd() - HEADER_SIZE);
    // Not zero-filled: every byte is read from the file before use, but for the padding after it.
    mIndex.reset(new char[indexSize + INDEX_PADDING]);
    std::memset(mIndex.get() + indexSize, 0, INDEX_PADDING);
    // The part of the index already in first. got must be at least HEADER_SIZE here, or the
    // subtraction would wrap. For an index of 10000 bytes, 4096 - HEADER_SIZE are copied and the
    // second read fetches the rest.
    const size_t have = std::min(indexSize, got - HEADER_SIZE);
    std::memcpy(mIndex.get(), first + HEADER_SIZE, have);
    if (have < indexSize && !mSource->Read(HEADER_SIZE + have, indexSize - have, mIndex.get() + have))
        throw BundleError(mPath + ": truncated bundle: the index cannot be read");
    mHeader = h;
    mEntryCount = h.entryCount;
    mOrder = Order::Unchecked;
    // The names follow the last record, and the name offsets in the records count from here. The
    // pointer leads into mIndex, so it must not be used once that is released.
    mNames = mIndex.get() + size_t(h.entryCount) * RECORD_SIZE;
}

// A record starts with the name's offset in four bytes, then its length in two; EntryType reads
// the byte after those. The length is copied out because p need not be aligned for a uint16_t. The
// view is valid only as long as mIndex.
std::string_view AssetBundle::EntryName(size_t i) const {
    const char* p = mIndex.get() + i * RECORD_SIZE;
    uint16_t length;
    std::memcpy(&length, p + 4, sizeof length);
    return {mNames + ReadU32(p), length};
}

bool AssetBundle::IndexChecked() const {
    // The records matter only to what reads them (look-ups, names, entries), so they are checked at the
    // first such read, their fields then their order, before anything relies on them: a bundle opened as a
    // dependency and never asked for pays nothing for it.
    if (mOrder == Order::Unchecked) {
        try {
            const size_t indexSize = static_cast<size_t>(mHeader.IndexEnd() - HEADER_SIZE);
            CheckRecords(mHeader, {mIndex.get(), indexSize}, mPath);
            CheckOrder(mEntryCount, mIndex.get(), mPath);
            // Reached only when neither check throws. Either verdict is kept in mOrder, so later
            // calls skip the pass.
            mOrder = Order::Sorted;
        } catch (const BundleError& e) {
            Log::Error(std::string("AssetBundle: ") + e.what());
            mOrder = Order::Corrupt;
        }
    }
    return mOrder == Order::Sorted;
}

// Looks for the first record not below (name, type), with type 0 below every real type. For
// records (a,1), (b,2), (b,5), asking for b with type 5 tries record 1, whose type is too low,
// then record 2, and gives 2; type 0 gives 1, the first b.
long AssetBundle::Find(std::string_view assetName, uint8_t type) const {
    if (!IndexChecked()) return -1;
    size_t lo = 0, hi = mEntryCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = CompareNames(EntryName(mid), assetName);
        if (c < 0 || (c == 0 && type != 0 && static_cast<uint8_t>(EntryType(mid)) < type))
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search stops where the entry would stand, which may be past the end or at another entry,
    // so the end, the name and the type are tested in that order.
    if (lo == mEntryCount || EntryName(lo) != assetName) return -1;
    if (type != 0 && static_cast<uint8_t>(EntryType(lo)) != type) return -1;
    return static_cast<long>(lo);
}

bool AssetBundle::Contains(std::string_view assetName) const {
    return Find(assetName, 0) >= 0;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (!IndexChecked()) return out;
    // Equal names are neighbours in the sorted index, so comparing with the last name taken is
    // enough: a, a, b gives a, b.
    for (size_t i = 0; i < mEntryCount; ++i)
        if (out.empty() || out.back() != EntryName(i)) out.emplace_back(EntryName(i));
    return out;
}

std::vector<AssetType> AssetBundle::TypesOf(std::string_view assetName) const {
    std::vector<AssetType> out;
    const long first = Find(assetName, 0);
    if (first < 0) return out;
    // Find with type 0 lands on the first record of the name, so walking forward meets the others.
    for (size_t i = static_cast<size_t>(first); i < mEntryCount && EntryName(i) == assetName; ++i)
        out.push_back(EntryType(i));
    return out;
}

namespace {
// 0 for any type, a type code, or -1 for a type no entry can have.
int TypeCodeOf(std::string_view typeName) {
    if (typeName.empty() || typeName == "Object") return 0;
    if (typeName == "GameObject") return static_cast<int>(AssetType::ObjectTemplate);
    if (auto t = AssetTypeFromName(typeName)) return static_cast<int>(*t);
    return -1;
}
}  // namespace

Ref<Object> AssetBundle::LoadAsset(std::string_view assetName, std::string_view typeName) {
    if (IsDestroyed() || !mSource) {
        Log::Error("AssetBundle '" + name() + "' has been unloaded: cannot load '" + std::string(assetName) +
                   "'");
        return nullptr;
    }
    int code = TypeCodeOf(typeName);
    // Must come before the cast below, which would turn -1 into 255. An unknown type name gives
    // null without a log line.
    if (code < 0) return nullptr;
    long i = Find(assetName, static_cast<uint8_t>(code));
    return i < 0 ? nullptr : LoadEntry(static_cast<size_t>(i));
}

std::vector<Ref<Object>> AssetBundle::LoadAllAssets(std::string_view typeName) {
    std::vector<Ref<Object>> out;
    if (IsDestroyed() || !mSource || !IndexChecked()) return out;
    int code = TypeCodeOf(typeName);
    if (code < 0) return out;
    for (size_t i = 0; i < mEntryCount; ++i) {
        // With code 0 nothing is skipped, so a name stored under two types yields two objects.
        if (code != 0 && static_cast<int>(EntryType(i)) != code) continue;
        if (auto asset = LoadEntry(i)) out.push_back(asset);
    }
    return out;
}

std::string AssetBundle::ReadEntry(std::string_view assetName, AssetType type) const {
    if (!mSource) throw BundleError(mPath + ": the bundle has been unloaded");
    // A damaged index also gives -1 here and so ends in the "no ... named" error. Neither mLoaded
    // nor Decode is involved: each call reads the source again.
    long i = Find(assetName, static_cast<uint8_t>(type));
    if (i < 0)
        throw BundleError(mPath + ": no " + AssetTypeName(type) + " named '" + std::string(assetName) + "'");
    return ReadBytes(static_cast<size_t>(i));
}

std::string AssetBundle::ReadBytes(size_t i) const {
    const Record r = RecordAt(mIndex.get(), i);
    // Refused before the buffer is allocated.
    if (r.size > size_t(INT_MAX))
        throw BundleError(mPath + ": entry '" + std::string(EntryName(i)) + "' is too large");
    std::string bytes(static_cast<size_t>(r.size), '\0');
    if (!mSource->Read(r.offset, bytes.size(), bytes.data()))
        throw BundleError(mPath + ": the bytes of '" + std::string(EntryName(i)) +
                          "' cannot be read (file changed?)");
    return bytes;
}

Ref<Object> AssetBundle::LoadEntry(size_t i) {
    // Sized on the first load, and before Decode, which may come back here for a sprite's texture
    // and fill another slot.
    if (mLoaded.empty()) mLoaded.resize(mEntryCount);
    // An object can be destroyed while someone still holds it; it is then decoded anew instead of
    // being handed out dead.
    if (auto held = mLoaded[i].lock(); held && !held->IsDestroyed()) return held;
    try {
        auto asset = Decode(i, ReadBytes(i));
        mLoaded[i] = asset;
        return asset;
    } catch (const std::exception& e) {
        Log::Error(e.what());
        return nullptr;
    }
}

std::shared_ptr<Object> AssetBundle::Decode(size_t i, std::string bytes) {
    const Record r = RecordAt(mIndex.get(), i);
    // A copy rather than the view, because the asset may outlive mIndex.
    std::string assetName(EntryName(i));
    // Built before the cases below move assetName away.
    const std::string source = mPath + ": " + AssetTypeName(r.type) + " '" + assetName + "'";
    switch (r.type) {
        case AssetType::TextAsset:
            return std::make_shared<TextAsset>(std::move(assetName), std::move(bytes));
        case AssetType::Texture2D:
            return Texture2D::FromPng(bytes, std::move(assetName), source);
        case AssetType::Sprite: {
            SpriteSettings s = SpriteSettings::Parse(bytes, source);
            Ref<Texture2D> texture;
            // Its own texture is asked of this bundle directly: FindLoaded would give the newest
            // bundle of that name, which may be another one.
            if (s.bundle.empty() || s.bundle == name()) {
                texture = LoadAsset<Texture2D>(s.texture);
            } else if (auto other = FindLoaded(s.bundle)) {
                texture = other->LoadAsset<Texture2D>(s.texture);
            } else {
                throw BundleError(source + ": its texture '" + s.texture + "' lies in '" + s.bundle +
                                  "', which is not loaded");
            }
            // Also reached when the texture exists but did not decode; the sprite then fails with
            // it, each with its own log line.
            if (!texture) throw BundleError(source + ": no texture '" + s.texture + "' for it");
            try {
                return s.Make(texture, std::move(assetName));
            } catch (const Error& e) {
                throw BundleError(source + ": " + e.what());
            }
        }
        case AssetType::ObjectTemplate:
            return ObjectTemplate::Parse(std::move(assetName), bytes, mPath + ": " + assetName);
        case AssetType::Material:
            return Material::FromJson(std::move(assetName), bytes, source);
        case AssetType::AudioClip:
            return AudioClip::FromBytes(std::move(assetName), std::move(bytes), source);
        case AssetType::AssetBundleManifest:
            return AssetBundleManifest::FromJson(bytes, source);
    }
    // The switch has no default, so a type value that matches no case ends here.
    throw BundleError(source + ": unknown asset type");
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (IsDestroyed()) return;
    std::vector<std::weak_ptr<Object>> loaded;
    // OnObjectDestroyed clears mLoaded, so the list is taken out before the bundle is marked
    // destroyed. Entries nobody holds any more lock to null below and are passed over.
    loaded.swap(mLoaded);
    MarkDestroyed();
    if (unloadAllLoadedObjects && Runtime::TryCurrent())
        for (auto& weak : loaded)
            if (auto asset = weak.lock()) Object::DestroyImmediate(asset);
}

void AssetBundle::OnObjectDestroyed() {
    // However the bundle goes (Unload or Destroy), the file is closed at once.
    mSource.reset();
    mLoaded.clear();
    // Ends every view EntryName has given out; mNames pointed into the same block and is reset
    // with it.
    mIndex.reset();
    mEntryCount = 0;
    mNames = nullptr;
    Forget(this);
}

Ref<AssetBundle> AssetBundle::FindLoaded(std::string_view bundleName) {
    auto& live = Live();
    // Backwards, as OpenSource appends: of two open bundles with the same file name the later one
    // wins. shared_from_this works on the listed pointers because OpenSource creates them with
    // make_shared.
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if ((*it)->name() == bundleName && !(*it)->IsDestroyed())
            return Ref<AssetBundle>(std::static_pointer_cast<AssetBundle>((*it)->shared_from_this()));
    return nullptr;
}

// The result is a separate list that shares ownership, so a caller can unload bundles while
// walking it although Unload removes them from Live.
std::vector<Ref<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<Ref<AssetBundle>> out;
    for (AssetBundle* b : Live())
        if (!b->IsDestroyed()) out.emplace_back(std::static_pointer_cast<AssetBundle>(b->shared_from_this()));
    return out;
}

void AssetBundle::UnloadAsset(const Ref<Object>& asset) {
    if (!asset) return;
    Object* o = asset.Get();
    // dynamic_cast also catches classes derived from these three.
    if (dynamic_cast<GameObject*>(o) || dynamic_cast<Component*>(o) || dynamic_cast<AssetBundle*>(o)) {
        Log::Error(std::string("UnloadAsset may only be used on individual assets, not on a ") +
                   o->TypeName() + " ('" + o->name() + "')");
        return;
    }
    Resources::UnloadAsset(asset);
    // For an asset from a bundle this is what makes the next load fresh: LoadEntry sees
    // IsDestroyed and decodes again, even if the old object is still held.
    if (Runtime::TryCurrent()) Object::DestroyImmediate(asset.Shared());
}

void AssetBundle::UnloadUnusedAssets() {
    Resources::UnloadUnusedAssets();
}

}  // namespace Engine
