#include "scripting/LuaLoader.h"

#include "base/AppConst.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TextAsset.h"

namespace Quarzel {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

LuaLoader::LuaLoader() {
    MakeCurrent();
    beZip = true;
    mode = AppConst::Is32Bit() ? "lua32" : "lua64";
}

LuaLoader::Location LuaLoader::Locate(const std::string& fileName) {
    Location at;
    const size_t slash = fileName.find('/');
    at.bundle = Lower(slash == std::string::npos ? mode : mode + "_" + fileName.substr(0, slash));
    std::string file =
        fileName.substr(fileName.rfind('/') == std::string::npos ? 0 : fileName.rfind('/') + 1);
    if (const size_t dot = file.rfind('.'); dot != std::string::npos && dot > 0) file.resize(dot);
    at.asset = file + ".lua.bytes";
    return at;
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& fileName) {
    if (!beZip) return LuaFileUtils::ReadFile(fileName);
    if (fileName.empty()) return std::nullopt;
    const Location at = Locate(fileName);
    auto it = searchBundles().find(at.bundle);
    if (it == searchBundles().end()) return std::nullopt;
    // A bundle unloaded behind our back (a restart unloads them all) tests false: the script is missing.
    auto bundle = it->second.As<Engine::AssetBundle>();
    if (!bundle) return std::nullopt;
    auto text = bundle->LoadAsset<Engine::TextAsset>(at.asset);
    if (!text) return std::nullopt;
    // Sources do not stay in memory as assets: copy the bytes and let the asset go at once.
    std::string bytes = text->bytes();
    Engine::AssetBundle::UnloadAsset(text);
    return bytes;
}

}  // namespace Quarzel
