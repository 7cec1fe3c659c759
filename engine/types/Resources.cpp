/*
 * Finds assets by name on disk, turns them into objects through per-type loaders and keeps them in
 * one process-wide cache. A load checks the name, answers from the cache if it can, and otherwise
 * tries the matching loaders' extensions under the resource folder. The folder, the loader list
 * and the cache share one mutex. Calls that drop cache entries take them out under that lock and
 * let go of the objects after it.
 */
#include "engine/types/Resources.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/types/Template.h"

namespace Engine {

namespace {

namespace fs = std::filesystem;

struct Loader {
    std::string typeName;
    std::vector<std::string> extensions;
    Resources::LoadFn load;
};

struct State {
    std::recursive_mutex mutex;  // a loader may load other resources
    fs::path folder;
    std::vector<Loader> loaders;
    // Keyed by "type\nname".
    std::map<std::string, std::shared_ptr<Object>> cache;

    State() {
        loaders.push_back({"ObjectTemplate", {".json"}, [](const fs::path& file, std::string_view) {
                               return std::static_pointer_cast<Object>(ObjectTemplate::FromFile(file));
                           }});
    }
};

State& S() {
    static State* s = new State();  // lives for the process: assets may be released by late destructors
    return *s;
}

std::string Key(std::string_view type, std::string_view name) {
    return std::string(type) + "\n" + std::string(name);
}

// Names come from scripts and documents: they must stay inside the folder.
bool SafeName(std::string_view name) {
    // Backslashes and colons are refused on every platform, and an embedded NUL because the file
    // system would cut the path there.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    for (auto& part : fs::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}

// The source tree of the CMake build tree the executable sits in, if any.
fs::path SourceTreeOf(fs::path dir) {
    // Climbs towards the root and stops at the nearest CMakeCache.txt, even when that one has no
    // home directory entry.
    for (; !dir.empty(); dir = dir.parent_path()) {
        std::ifstream cache(dir / "CMakeCache.txt");
        if (cache) {
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);)
                if (line.starts_with(key)) return fs::path(line.substr(key.size()));
            return {};
        }
        // The root is its own parent, so dir would never become empty and the loop would not end.
        if (dir == dir.parent_path()) break;
    }
    return {};
}

}  // namespace

void Resources::RegisterLoader(std::string typeName, std::vector<std::string> extensions, LoadFn load) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // Replacing in place keeps the loader's position, which decides who is asked first when a load
    // takes any type.
    for (auto& l : s.loaders)
        if (l.typeName == typeName) {
            l.extensions = std::move(extensions);
            l.load = std::move(load);
            return;
        }
    s.loaders.push_back({std::move(typeName), std::move(extensions), std::move(load)});
}

fs::path Resources::DefaultFolder() {
    if (const char* env = std::getenv("QZ_RESOURCES"); env && *env) return fs::path(env);
    std::error_code ec;
    fs::path exeDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return fs::path("resources");
    if (fs::is_directory(exeDir / "resources", ec)) return exeDir / "resources";
    if (fs::path src = SourceTreeOf(exeDir); !src.empty()) return src / "resources";
    // Nothing was found. This path may not exist, but it gives the not-found warnings a place to
    // name.
    return exeDir / "resources";
}

void Resources::SetFolder(fs::path folder) {
    auto& s = S();
    std::map<std::string, std::shared_ptr<Object>> old;  // released after the lock
    std::lock_guard lock(s.mutex);
    s.folder = std::move(folder);
    // Assets of another folder must not answer for this one's names.
    old.swap(s.cache);
}

fs::path Resources::Folder() {
    auto& s = S();
    // Load calls this with the mutex already held, which only a recursive mutex allows.
    std::lock_guard lock(s.mutex);
    // Worked out on first use and then kept, so later changes to QZ_RESOURCES go unnoticed until
    // the folder is reset.
    if (s.folder.empty()) s.folder = DefaultFolder();
    return s.folder;
}

Ref<Object> Resources::Load(std::string_view name, std::string_view typeName) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    bool any = typeName.empty() || typeName == "Object";
    if (!SafeName(name)) {
        Log::Warning("Resources.Load: refusing the name '" + std::string(name) + "'");
        return nullptr;
    }
    // Scans instead of looking up the key, because a load of any type knows only the part after
    // the newline. If several types share a name, the first type name in sort order wins.
    for (auto& [key, asset] : s.cache) {
        auto nl = key.find('\n');
        if (key.substr(nl + 1) != name || (!any && key.substr(0, nl) != typeName)) continue;
        // A destroyed asset is passed over, and a fresh load under the same key then replaces it.
        if (!asset->IsDestroyed()) return Ref<Object>(asset);
    }

    fs::path folder = Folder();
    std::vector<std::string> tried;
    bool known = false;
    for (auto& loader : s.loaders) {
        if (!any && loader.typeName != typeName) continue;
        known = true;
        for (auto& ext : loader.extensions) {
            fs::path file = folder / (std::string(name) + ext);
            std::error_code ec;
            if (!fs::is_regular_file(file, ec)) {
                tried.push_back(file.string());
                continue;
            }
            // The first existing file settles the search: if its loader gives null or throws,
            // nothing further is tried and nothing is cached.
            auto asset = loader.load(file, name);
            if (!asset) return nullptr;
            // Every script that loads this name gets this one object: none may destroy it.
            asset->MarkShared();
            s.cache[Key(loader.typeName, name)] = asset;
            return Ref<Object>(asset);
        }
    }
    if (!known) {
        Log::Warning("Resources.Load: no loader for type '" + std::string(typeName) + "' (asset '" +
                     std::string(name) + "')");
        return nullptr;
    }
    std::string paths;
    for (auto& t : tried) paths += (paths.empty() ? "" : ", ") + t;
    Log::Warning("Resources.Load: '" + std::string(name) + "' not found (" + paths + ")");
    return nullptr;
}

void Resources::UnloadAsset(const Ref<Object>& asset) {
    if (!asset.Raw()) return;
    std::shared_ptr<Object> keep;
    {
        auto& s = S();
        std::lock_guard lock(s.mutex);
        for (auto it = s.cache.begin(); it != s.cache.end(); ++it)
            if (it->second.get() == asset.Raw()) {
                // Keeps the object alive past the erase, so that it can be destroyed once the lock
                // is gone.
                keep = it->second;
                s.cache.erase(it);
                break;
            }
    }
    if (keep && Runtime::TryCurrent()) Object::DestroyImmediate(keep);
}

void Resources::UnloadUnusedAssets() {
    auto& s = S();
    std::vector<std::shared_ptr<Object>> dropped;  // released after the lock, their destructors may load
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.cache.begin(); it != s.cache.end();) {
            // A count of 1 means the cache is the sole owner. An asset owned by another one
            // dropped in this pass still counts 2, since dropped is released later, so it goes on
            // a further call.
            if (it->second.use_count() == 1 || it->second->IsDestroyed()) {
                dropped.push_back(std::move(it->second));
                it = s.cache.erase(it);
            } else {
                ++it;
            }
        }
    }
}

int Resources::cachedCount() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.cache.size());
}

}  // namespace Engine
