/*
 * Turns script names into file paths by trying an ordered list of search paths, and reads the file
 * found. ReadFile relies on FindFile for the name checks and the path. Instance picks between the
 * reader stored by MakeCurrent and a fallback created on first use.
 */
#include "engine/lua/LuaFileUtils.h"

#include <algorithm>

#include "engine/core/Files.h"

namespace Engine {

namespace {

LuaFileUtils* gCurrent = nullptr;

LuaFileUtils& PlainReader() {
    static LuaFileUtils* plain = new LuaFileUtils();  // lives for the process, like the registry
    return *plain;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

LuaFileUtils::~LuaFileUtils() {
    // Destroying a reader that has since been replaced leaves the newer one in use. The reader
    // before this one is not restored.
    if (gCurrent == this) gCurrent = nullptr;
}

LuaFileUtils& LuaFileUtils::Instance() {
    return gCurrent ? *gCurrent : PlainReader();
}

void LuaFileUtils::MakeCurrent() {
    gCurrent = this;
}

void LuaFileUtils::AddSearchPath(std::string path, bool front) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Compared after the trailing slashes are gone, so "/game/lua/" counts as "/game/lua". A path
    // already listed keeps its position, even with front set.
    if (std::find(mSearchPaths.begin(), mSearchPaths.end(), path) != mSearchPaths.end()) return;
    if (front)
        mSearchPaths.insert(mSearchPaths.begin(), std::move(path));
    else
        mSearchPaths.push_back(std::move(path));
}

void LuaFileUtils::RemoveSearchPath(const std::string& path) {
    std::erase(mSearchPaths, path);
}

void LuaFileUtils::AddSearchBundle(std::string name, Ref<Object> bundle) {
    mSearchBundles[std::move(name)] = std::move(bundle);
}

std::string LuaFileUtils::FindFile(const std::string& fileName) const {
    // Any ".." is refused, even inside a name such as "a..b", so a name cannot climb out of a
    // search folder.
    if (fileName.empty() || fileName.find("..") != std::string::npos || Files::HasNul(fileName)) return "";
    const std::string withExt = EndsWith(fileName, ".lua") ? fileName : fileName + ".lua";
    const std::string stem = withExt.substr(0, withExt.size() - 4);
    for (const std::string& path : mSearchPaths) {
        std::string candidate;
        // For "logic/unit", the pattern "/lib/?.lua" gives "/lib/logic/unit.lua". Only the first
        // '?' is replaced.
        if (const size_t q = path.find('?'); q != std::string::npos)
            candidate = path.substr(0, q) + stem + path.substr(q + 1);
        else
            candidate = path + "/" + withExt;
        if (Files::Exists(candidate)) return candidate;
    }
    return "";
}

std::optional<std::string> LuaFileUtils::ReadFile(const std::string& fileName) {
    const std::string path = FindFile(fileName);
    if (path.empty()) return std::nullopt;
    return Files::Read(path);
}

}  // namespace Engine
