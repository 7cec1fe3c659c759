/*
 * Builds a game project's bundles in memory, then writes them as two folder trees: what ships with
 * the game and what its resource server hands out. Pack drives it: the project is loaded and
 * checked, Build gathers entries and direct dependencies per bundle, and the bundles are
 * serialized. The list limits and the sequence number are settled before the first write. Bundles
 * go to disk ahead of the version lists, because those lists hash the files found there, and the
 * zip comes last because it reads the finished cache folder. Failures travel as exceptions up to
 * RunPack, which turns them into an exit code.
 */
#include "tools/Packer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "base/AppConst.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/AudioClip.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaSandbox.h"
#include "engine/lua/LuaVm.h"
#include "engine/types/Template.h"
#include "tools/ZipWriter.h"
#include "update/BodyLimits.h"
#include "update/TrustRoot.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace Quarzel::Tools {

namespace fs = std::filesystem;
using Engine::AssetType;

namespace {

const std::string PATCH_BUNDLE = AppConst::PatchAsset;  // "patch.ab"
// Bundles the packer fills by itself. BundleOf refuses an asset that would land in one of them,
// and PatchOnlyBundles refuses them as patch-only bundles.
const std::set<std::string> RESERVED = {"index.ab", "assetconfig.ab", "luaconfig.ab", AppConst::PatchAsset};
// Both modes get the same source bytes, so the two sets of script bundles differ in name only. The
// common start "lua" is why content bundles may not begin with it.
const char* const SCRIPT_MODES[] = {"lua32", "lua64"};

// A failed read becomes a PackError naming the file, so callers use the returned bytes without a
// check of their own.
std::string ReadFile(const fs::path& file) {
    auto bytes = Engine::Files::Read(file.string());
    if (!bytes) throw PackError(file.string() + ": cannot read");
    return std::move(*bytes);
}

// Searches only behind the last slash, so a dot in a folder name does not count: "ui.v2/readme"
// gives "", "ui/Icon.PNG" gives ".png". The dot is part of the result.
std::string LowerExtension(const std::string& path) {
    std::string file =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = file.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    BundleNaming::LowerInPlace(ext);
    return ext;
}

// One bundle being built, with where each entry came from (for the message about two files of one name).
struct BundleBuild {
    Engine::AssetBundleWriter writer;
    // Keyed by name and type together, so a picture can be stored as a Texture2D and a Sprite of
    // the same name without clashing.
    std::map<std::pair<std::string, AssetType>, std::string> origin;
    // The other bundles this one refers to, one level deep and each once; the manifest is computed
    // from these sets.
    std::set<std::string> direct;
};

// The packer's notes: to the caller's sink, or the engine log.
void Note(const PackOptions& o, Engine::LogLevel level, const std::string& text) {
    if (o.note)
        o.note(level, text);
    else
        Engine::Log::Write(level, text);
}

// Collects the entries of all bundles of one project. It keeps references to the project and the
// options, so both must outlive it. PackAll runs once per object: a second run would add the same
// entries again, at the latest AssetConfig, and Add would throw.
class Build {
public:
    Build(const GameProject& project, const PackOptions& options) : mProject(project), mOptions(options) {
        // Filled before packing starts, because a file may refer to another that comes later in
        // the list.
        for (auto& f : project.assets) mAssetPaths.insert(f.path);
    }

    // Creates the bundle on first use. Two files with different paths can end up as one asset name
    // in one bundle; the second is refused with both labels in the message, rather than replacing
    // the first.
    void Add(const std::string& bundle, const std::string& name, AssetType type, std::string bytes,
             const std::string& label) {
        BundleBuild& b = mBundles[bundle];
        auto key = std::make_pair(name, type);
        if (auto it = b.origin.find(key); it != b.origin.end())
            throw PackError("'" + it->second + "' and '" + label + "' both become the " +
                            Engine::AssetTypeName(type) + " '" + name + "' of the bundle '" + bundle + "'");
        b.origin.emplace(key, label);
        b.writer.Add(name, type, std::move(bytes));
    }

    // The first line makes sure the bundle has an entry even when nothing gets recorded. A
    // reference within one bundle is dropped, so no bundle is listed as its own direct dependency.
    void Depend(const std::string& bundle, const std::string& on) {
        mBundles[bundle];
        if (on != bundle) mBundles[bundle].direct.insert(on);
    }

    // The bundle of a path of the asset root, checked for a name the rest of the system can live with.
    std::string BundleOf(const std::string& path) {
        std::string name;
        if (!BundleNaming::FormBundleName(path, mProject.assetConfig, name))
            throw PackError(GameProject::AssetLabel(path) + ": no rule of AssetConfig.txt names its bundle");
        if (RESERVED.count(name) || name.starts_with("lua"))
            throw PackError(GameProject::AssetLabel(path) + ": its bundle name '" + name +
                            "' is kept for the system's own bundles (index, configuration, patch and 'lua' "
                            "script bundles)");
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there,
        // count as below 0x20 and get names with UTF-8 letters refused.
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == '?' || c == '#' || c == '%' ||
                c == '"')
                throw PackError(GameProject::AssetLabel(path) + ": the bundle name '" + name +
                                "' cannot be part of a download address");
        return name;
    }

    void PackAssets() {
        for (auto& f : mProject.assets) {
            // A sidecar gets no entry of its own: PackAsset reads it together with its picture and
            // stores its settings in the sprite.
            if (IsSidecar(f.path, mAssetPaths)) continue;
            PackAsset(f, BundleOf(f.path), GameProject::AssetLabel(f.path), mAssetPaths);
        }
        // Patch files have a path set of their own, so a patch picture takes its sidecar from
        // among the patch files, not from the asset root. All of them go into the one patch
        // bundle, whatever their folder.
        std::set<std::string> patchPaths;
        for (auto& f : mProject.patchAssets) patchPaths.insert(f.path);
        for (auto& f : mProject.patchAssets) {
            if (IsSidecar(f.path, patchPaths)) continue;
            PackAsset(f, PATCH_BUNDLE, "Patch/" + f.path, patchPaths);
        }
    }

    // One text asset per script, named after the file plus ".lua.bytes", in the bundle of its first folder,
    // for both word sizes.
    void PackScripts() {
        for (auto& f : mProject.scripts) {
            const std::string bytes = f.isBuiltIn ? f.builtIn : ReadFile(f.file);
            size_t slash = f.path.find('/');
            for (const char* mode : SCRIPT_MODES) {
                std::string bundle = mode;
                // "game/ui/Window.lua" goes to lua32_game.ab and lua64_game.ab, as deeper folders
                // are not part of the bundle name. A script outside any folder goes to lua32.ab
                // and lua64.ab.
                if (slash != std::string::npos) bundle += "_" + f.path.substr(0, slash);
                BundleNaming::LowerInPlace(bundle);
                bundle += ".ab";
                Add(bundle, BundleNaming::AssetNameOf(f.path) + ".lua.bytes", AssetType::TextAsset, bytes,
                    "Lua/" + f.path);
                mScriptBundles.insert(bundle);
            }
        }
    }

    // Has to run after PackScripts, which fills the set of script bundles. LuaConfig lists them
    // sorted, one per line without a newline at the end; a project without scripts gets an empty
    // text.
    void PackConfiguration() {
        Add("assetconfig.ab", "AssetConfig", AssetType::TextAsset, mProject.assetConfigText,
            "AssetConfig.txt");
        std::string list;
        for (auto& b : mScriptBundles) list += (list.empty() ? "" : "\n") + b;
        Add("luaconfig.ab", "LuaConfig", AssetType::TextAsset, list, "Lua/");
    }

    // Runs last, since it takes the dependencies as they stand at this moment. Bundles without any
    // still get an empty list, so they are known to the manifest too. index.ab is added only after
    // the snapshot, so the manifest does not describe its own bundle, unlike the configuration and
    // script bundles.
    std::shared_ptr<Engine::AssetBundleManifest> PackManifest() {
        std::map<std::string, std::vector<std::string>> direct;
        for (auto& [name, b] : mBundles) direct[name].assign(b.direct.begin(), b.direct.end());
        auto manifest = Engine::AssetBundleManifest::FromDirect(direct);
        Add("index.ab", "AssetBundleManifest", AssetType::AssetBundleManifest, manifest->ToJson(),
            "the manifest");
        return manifest;
    }

    // Every bundle of the project, in memory; the manifest of their dependencies.
    std::shared_ptr<Engine::AssetBundleManifest> PackAll() {
        PackAssets();
        PackScripts();
        PackConfiguration();
        return PackManifest();
    }

    // The live map, complete only after PackAll: PatchOnlyBundles looks names up in it and
    // Serialized runs the writers.
    std::map<std::string, BundleBuild>& bundles() { return mBundles; }

private:
    // "Icon.png.json" is a sidecar when "Icon.png" is in the set: cutting the 5 characters of
    // ".json" leaves the picture's path. Without that picture it is an ordinary file and gets
    // packed as text. The picture's extension may be in any case, but ".json" must be lower case.
    static bool IsSidecar(const std::string& path, const std::set<std::string>& paths) {
        if (!path.ends_with(".json")) return false;
        std::string picture = path.substr(0, path.size() - 5);
        return LowerExtension(picture) == ".png" && paths.count(picture);
    }

    // Decodes each picture once, however many .sprite files use it; the bytes count only on the
    // first request for a label. The reference stays good as long as the Build, because nothing is
    // removed from the map.
    const Engine::Texture2D& DecodedPicture(const std::string& label, const std::string& bytes) {
        auto it = mPictures.find(label);
        if (it == mPictures.end())
            it = mPictures.emplace(label, Engine::Texture2D::FromPng(bytes, "", label)).first;
        return *it->second;
    }

    // Walks the whole document, so {"children": [{"asset": "ui/Icon.png"}]} is found at any depth.
    // Only a string under the key "asset" is a reference; a string reached as a plain value
    // matches neither branch and ends the walk there.
    void ScanReferences(const nlohmann::ordered_json& j, const std::string& bundle,
                        const std::string& label) {
        if (j.is_object()) {
            if (auto a = j.find("asset"); a != j.end() && a->is_string())
                Refer(a->get<std::string>(), bundle, label);
            for (auto& [k, v] : j.items()) ScanReferences(v, bundle, label);
        } else if (j.is_array()) {
            for (auto& v : j) ScanReferences(v, bundle, label);
        }
    }

    // Three cases: a file of the asset root becomes a dependency on its bundle; a path that a
    // bundle rule matches but no file has stops the pack; a path no rule matches is taken for a
    // built-in resource and only noted. Patch files are held against the asset root's paths as
    // well.
    void Refer(const std::string& path, const std::string& bundle, const std::string& label) {
        std::string target;
        if (mAssetPaths.count(path)) {
            Depend(bundle, BundleOf(path));
        } else if (BundleNaming::FormBundleName(path, mProject.assetConfig, target)) {
            throw PackError(label + ": refers to '" + path + "', which is not in " + AppConst::AssetRoot);
        } else {
            Note(mOptions, Engine::LogLevel::Info,
                 "pack: " + label + " refers to '" + path + "', left to the built-in resources");
        }
    }

    // Parses the file as the type its extension names, so a broken one fails here and not in the
    // game. Most types are then stored with their original bytes; sprites are stored as settings
    // written anew. Engine errors leave as PackError with the same text.
    void PackAsset(const ProjectFile& f, const std::string& bundle, const std::string& label,
                   const std::set<std::string>& siblings) {
        const std::string name = BundleNaming::AssetNameOf(f.path);
        if (name.empty()) throw PackError(label + ": a file name without a name before its extension");
        const std::string ext = LowerExtension(f.path);
        std::string bytes = ReadFile(f.file);
        try {
            if (ext == ".png") {
                auto texture = Engine::Texture2D::FromPng(bytes, name, label);
                // A picture without a sidecar still gets a sprite, made from the default settings.
                Engine::SpriteSettings settings;
                if (siblings.count(f.path + ".json")) {
                    const std::string sidecar = f.file.string() + ".json";
                    settings = Engine::SpriteSettings::Parse(ReadFile(sidecar), sidecar);
                    if (!settings.texture.empty() || !settings.bundle.empty())
                        throw PackError(sidecar + ": a sprite beside its picture names no texture or bundle");
                }
                // Nothing is kept from this call: it tries the settings on the decoded picture, so
                // that settings Make rejects fail the pack. The texture's name goes in afterwards,
                // for the stored form.
                settings.Make(texture, name);
                settings.texture = name;
                // The bytes are moved away here, so whatever needs them has to come before this
                // line.
                Add(bundle, name, AssetType::Texture2D, std::move(bytes), label);
                Add(bundle, name, AssetType::Sprite, settings.ToJson(), label);
            } else if (ext == ".sprite") {
                auto settings = Engine::SpriteSettings::Parse(bytes, label);
                const std::string texturePath = settings.texture;
                // The picture must be one of the asset root, also for a .sprite among the patch
                // files.
                if (texturePath.empty() || !mAssetPaths.count(texturePath) ||
                    LowerExtension(texturePath) != ".png")
                    throw PackError(label + ": \"texture\" must name a PNG of " + AppConst::AssetRoot +
                                    " (got '" + texturePath + "')");
                if (!settings.bundle.empty())
                    throw PackError(label + ": \"bundle\" is the packer's to fill in");
                const std::string textureBundle = BundleOf(texturePath);
                // Cannot stay null: the path was found in mAssetPaths, which was filled from this
                // same list.
                const ProjectFile* tf = nullptr;
                for (auto& a : mProject.assets)
                    if (a.path == texturePath) tf = &a;
                const std::string textureLabel = GameProject::AssetLabel(texturePath);
                const auto& picture = DecodedPicture(textureLabel, ReadFile(tf->file));
                // A texture with the picture's width and height but none of its pixels, which lets
                // the settings be tried against the real size.
                auto probe = std::make_shared<Engine::Texture2D>(picture.width(), picture.height());
                settings.Make(probe, name);
                // Until here the setting held a project path; the stored sprite names the asset as
                // the bundle knows it. The bundle stays empty when the texture is in the sprite's
                // own bundle; otherwise it is written into the sprite and also recorded as a
                // dependency, so that the manifest covers it.
                settings.texture = BundleNaming::AssetNameOf(texturePath);
                if (textureBundle != bundle) {
                    settings.bundle = textureBundle;
                    Depend(bundle, textureBundle);
                }
                Add(bundle, name, AssetType::Sprite, settings.ToJson(), label);
            } else if (ext == ".prefab") {
                auto tmpl = Engine::ObjectTemplate::Parse(name, bytes, label);
                ScanReferences(tmpl->document(), bundle, label);
                Add(bundle, name, AssetType::ObjectTemplate, std::move(bytes), label);
            } else if (ext == ".mat") {
                nlohmann::ordered_json doc;
                try {
                    // The last two arguments make the parser throw on bad input and skip comments,
                    // so a .mat may contain comments; they stay in the packed bytes. The parser's
                    // own exception type is not one the handlers below take, hence the inner try.
                    doc = nlohmann::ordered_json::parse(bytes, nullptr, true, true);
                } catch (const nlohmann::json::exception& e) {
                    throw PackError(label + ": bad JSON: " + e.what());
                }
                if (!doc.is_object()) throw PackError(label + ": a material must be a JSON object");
                ScanReferences(doc, bundle, label);
                Add(bundle, name, AssetType::Material, std::move(bytes), label);
            } else if (ext == ".wav" || ext == ".ogg") {
                // The clip is built only to find out whether the sound can be read, and dropped at
                // once.
                Engine::AudioClip::FromBytes(name, bytes, label);
                Add(bundle, name, AssetType::AudioClip, std::move(bytes), label);
            } else {
                // Other extensions are packed unchecked as text assets, including a .json that is
                // no sidecar.
                Add(bundle, name, AssetType::TextAsset, std::move(bytes), label);
            }
        } catch (const PackError&) {
            throw;
        } catch (const Engine::Error& e) {
            throw PackError(e.what());
        }
        mBundles[bundle];
    }

    const GameProject& mProject;
    const PackOptions& mOptions;
    std::set<std::string> mAssetPaths;
    std::map<std::string, BundleBuild> mBundles;
    // A set, so that a folder with many scripts has its two bundles listed once.
    std::set<std::string> mScriptBundles;
    std::map<std::string, std::shared_ptr<Engine::Texture2D>> mPictures;
};

// Writes bytes unless the file already holds exactly them, so a repeated pack leaves files untouched.
void Put(const fs::path& file, const std::string& bytes) {
    if (auto old = Engine::Files::Read(file.string()); old && *old == bytes) return;
    Engine::Files::WriteAtomic(file.string(), bytes);
}

// "name|md5|size" for every file, in the order given.
std::string VersionFile(const fs::path& folder, const std::vector<std::string>& names) {
    // Hashes and measures the files on disk, so they must have been written before. No names give
    // an empty text. The line format is counted by hand in CheckListsFit; a change here needs the
    // same change there.
    std::string out;
    for (auto& name : names) {
        const std::string file = (folder / name).string();
        out += name + "|" + Util::md5file(file) + "|" + std::to_string(fs::file_size(file)) + "\n";
    }
    return out;
}

// Removes the bundles an earlier pack left in a folder of ours that this pack no longer makes.
void RemoveStale(const fs::path& folder, const std::set<std::string>& keep) {
    // Looks only at regular ".ab" files directly in the folder, so version lists and signatures
    // stay. A folder that cannot be opened gives an empty loop instead of an exception.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.ends_with(".ab") && !keep.count(name)) fs::remove(e.path(), ec);
    }
}

// Finds the address in this order: --server, the project's URL_RESOURCES_SERVER, then the game's
// own server setting without its "config/". The lines are read first in every case, because
// isVerify is handed back from them even when --server wins.
std::string ResourceServer(const PackOptions& o, const GameProject& p, std::string& isVerify) {
    std::string fromProject;
    for (auto& line : p.serverConfigLines) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Spaces go from key and value alike: "IS_VERIFY = 1" sets isVerify to "1". Of several
        // lines with one key the last one counts.
        std::erase(key, ' ');
        std::erase(value, ' ');
        if (key == "URL_RESOURCES_SERVER") fromProject = value;
        if (key == "IS_VERIFY") isVerify = value;
    }
    // The slash is needed because "config/" is later joined straight onto the address.
    if (!o.server.empty()) return o.server.ends_with("/") ? o.server : o.server + "/";
    if (!fromProject.empty()) return fromProject;
    // 7 is the length of "config/", so "x/config/" becomes "x/".
    if (p.server.ends_with("config/")) return p.server.substr(0, p.server.size() - 7);
    throw PackError(
        (p.root / "Setting.xml").string() + ": the server '" + p.server +
        "' does not end in \"config/\", so the resource server's address is unknown: pass --server or set "
        "URL_RESOURCES_SERVER in config.txt");
}

// The two settled values come first, and the project's own lines for them are skipped so they do
// not appear twice. The extra lines follow at the end, unfiltered. An empty isVerify is written as
// 0.
std::string ServerConfig(const GameProject& p, const std::string& resources, const std::string& isVerify,
                         const std::vector<std::string>& extra) {
    std::string out =
        "URL_RESOURCES_SERVER=" + resources + "\nIS_VERIFY=" + (isVerify.empty() ? "0" : isVerify) + "\n";
    for (auto& line : p.serverConfigLines) {
        // Without a "=" find gives npos and the whole line becomes the key, so such a line is
        // copied unchanged.
        std::string key = line.substr(0, line.find('='));
        std::erase(key, ' ');
        if (key == "URL_RESOURCES_SERVER" || key == "IS_VERIFY") continue;
        out += line + "\n";
    }
    for (auto& line : extra) out += line + "\n";
    return out;
}

std::string ShippedSetting(const PackOptions& o, const GameProject& p, const std::string& resources,
                           const std::string& updateKey) {
    // With nothing to change, the project's text ships byte for byte; otherwise it is parsed,
    // edited and saved again, which may alter its layout.
    if (o.server.empty() && updateKey.empty()) return p.settingXml;
    pugi::xml_document doc;
    doc.load_buffer(p.settingXml.data(), p.settingXml.size());
    pugi::xml_node setting = doc.child("setting");
    if (!o.server.empty()) {
        pugi::xml_attribute server = setting.attribute("server");
        // A missing attribute comes back from pugixml as an empty handle that tests false, and has
        // to be appended before it can take a value.
        if (!server) server = setting.append_attribute("server");
        server.set_value((resources + "config/").c_str());
    }
    if (!updateKey.empty()) {
        // A signed game takes signed updates only, also should its key go missing (docs/update.md).
        for (auto [name, value] : {std::pair{"updatekey", updateKey.c_str()}, std::pair{"requiresigned", "true"}}) {
            pugi::xml_attribute attribute = setting.attribute(name);
            if (!attribute) attribute = setting.append_attribute(name);
            attribute.set_value(value);
        }
    }
    std::ostringstream out;
    doc.save(out, "  ");
    return out.str();
}

// Lua's "[string \"...\"]:12: message" (or ":12: message" for an empty chunk name) as line and message.
bool SplitLuaMessage(const std::string& text, std::string& line, std::string& message) {
    // Looks for the first colon followed by digits and another colon. In ":12: unexpected symbol"
    // the digits end at index 3, so the line is "12" and the message "unexpected symbol", with one
    // leading space removed. Other colons are passed over. On false both outputs are left as they
    // were.
    size_t colon = text.find(':');
    while (colon != std::string::npos) {
        size_t end = colon + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > colon + 1 && end < text.size() && text[end] == ':') {
            line = text.substr(colon + 1, end - colon - 1);
            message = text.substr(end + 1);
            if (!message.empty() && message.front() == ' ') message.erase(0, 1);
            return true;
        }
        colon = text.find(':', colon + 1);
    }
    return false;
}

// The startup/ folder of the shipped data: the project's Startup/ files as they are, each checked first.
std::map<std::string, std::string> StartupFiles(const GameProject& project) {
    // The decoded results are dropped and the bytes kept as they were; files of other types go
    // through unchecked. The keys are the paths WriteStartup later compares with what it finds on
    // disk.
    std::map<std::string, std::string> out;
    for (auto& f : project.startup) {
        std::string bytes = ReadFile(f.file);
        const std::string label = f.file.string();
        const std::string ext = LowerExtension(f.path);
        try {
            if (ext == ".png") {
                // Tested before the general .json case, which would read the texts as an object
                // template. Only a file directly in the folder matches, since the whole path is
                // compared.
                Engine::Texture2D::FromPng(bytes, BundleNaming::AssetNameOf(f.path), label);
            } else if (f.path == "PreloadTexts.json") {
                nlohmann::json doc;
                try {
                    doc = nlohmann::json::parse(bytes, nullptr, true, true);
                } catch (const nlohmann::json::exception& e) {
                    throw PackError(label + ": bad JSON: " + e.what());
                }
                if (!doc.is_object()) throw PackError(label + ": the preload texts must be a JSON object");
                for (auto& [k, v] : doc.items())
                    if (!v.is_string()) throw PackError(label + ": the text of '" + k + "' is not a string");
            } else if (ext == ".json") {
                Engine::ObjectTemplate::Parse(BundleNaming::AssetNameOf(f.path), bytes, label);
            }
        } catch (const PackError&) {
            throw;
        } catch (const Engine::Error& e) {
            throw PackError(e.what());
        }
        out.emplace(f.path, std::move(bytes));
    }
    return out;
}

}  // namespace

void CheckScripts(const GameProject& project) {
    // Closed however the check ends: a script that cannot be read throws, and `play --watch` packs again
    // on every change, so a leaked state would add up.
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    if (!L) throw Engine::Error("pack: no memory for a Lua state to check the scripts with");
    std::string failure;
    for (auto& f : project.scripts) {
        const std::string bytes = f.isBuiltIn ? f.builtIn : ReadFile(f.file);
        // The host loads scripts from source only (docs/scripting.md): a compiled one would be refused, and
        // one compiled for the other VM is named as such.
        failure = Engine::LuaVm::ForeignBytecodeError(bytes, f.Label());
        if (!failure.empty()) break;
        if (Engine::LuaSandbox::IsBytecode(bytes)) {
            failure = f.Label() + ": compiled Lua (bytecode) is not packed: the host loads scripts from source";
            break;
        }
        // An empty chunk name keeps Lua from shortening long paths; the file goes in front below.
        if (luaL_loadbuffer(L, bytes.data(), bytes.size(), "=") == 0) {
            lua_pop(L, 1);
            continue;
        }
        const char* text = lua_tostring(L, -1);
        // A copy, because the text belongs to the Lua state, which is closed before the message is
        // thrown. lua_tostring gives null when the error value is not a string.
        const std::string raw = text ? text : "unknown error";
        std::string line, message;
        failure = SplitLuaMessage(raw, line, message) ? f.Label() + ":" + line + ": " + message
                                                      : f.Label() + ": " + raw;
        break;
    }
    state.reset();
    if (!failure.empty()) throw PackError(failure);
}

namespace {

// The project, its layout slips logged (or, with strict, refused) and every script compiled.
GameProject LoadProject(const PackOptions& o) {
    // Strict mode lists all layout problems in one error and stops before any script is compiled;
    // otherwise they are logged and packing goes on.
    GameProject project = GameProject::Load(o.project, o.luaLibs);
    if (o.strict && !project.warnings.empty()) {
        std::string text = "--strict: the project's layout has " + std::to_string(project.warnings.size()) +
                           (project.warnings.size() == 1 ? " problem:" : " problems:");
        for (auto& w : project.warnings) text += "\n  " + w;
        throw PackError(text);
    }
    for (auto& w : project.warnings) Note(o, Engine::LogLevel::Warning, "pack: " + w);
    CheckScripts(project);
    return project;
}

// The bundles PatchBundles.txt names: delivered through the patch channel only.
std::set<std::string> PatchOnlyBundles(const GameProject& project, Build& build) {
    // Needs a finished build, since each name is looked up among its bundles. A name listed twice
    // counts once.
    std::set<std::string> patchOnly;
    for (auto& name : project.patchBundles) {
        if (!build.bundles().count(name) || RESERVED.count(name) || name.starts_with("lua"))
            throw PackError((project.root / "PatchBundles.txt").string() + ": '" + name +
                            "' is not a content bundle of this project");
        patchOnly.insert(name);
    }
    return patchOnly;
}

// Must follow PackAll, so that index.ab and the configuration bundles are included. The map's name
// order is also the order of the version lists.
std::map<std::string, std::string> Serialized(Build& build) {
    std::map<std::string, std::string> files;
    for (auto& [name, b] : build.bundles()) files[name] = b.writer.Serialize();
    return files;
}

// The resource server's bundles when they differ from the shipped ones: packed again with ServerAssets/
// laid over the assets, so that the server holds newer copies of some files than the game ships with.
// Empty: the server gets the shipped bundles.
std::map<std::string, std::string> ServerBundles(const GameProject& project, const PackOptions& o) {
    if (project.serverAssets.empty()) return {};
    // Kept in a local because the Build only holds a reference to it. This build's manifest
    // travels inside its own index.ab, so the returned one is not needed.
    const GameProject serverSide = project.ServerSide();
    Build serverBuild(serverSide, o);
    serverBuild.PackAll();
    return Serialized(serverBuild);
}

struct OutputFolders {
    explicit OutputFolders(const fs::path& out)
        : shipped(out / "shipped"),
          cache(shipped / "cache"),
          server(out / "server"),
          platform(server / AppConst::OS) {}
    // The order counts: members are initialized as declared here, and cache is built from shipped,
    // platform from server.
    fs::path shipped, cache, server, platform;
};

// The bundles each version list covers.
struct BundleNames {
    // An ordinary bundle can be in both shipped and server, while a patch-only one is in patch
    // alone.
    std::vector<std::string> shipped, server, patch;
};

// Writes the server's bundles into its platform folder and the shipped ones (the patch-only ones aside)
// into the cache folder, and removes what an earlier pack left in either.
BundleNames WriteBundles(const OutputFolders& out, const std::map<std::string, std::string>& shipped,
                         const std::map<std::string, std::string>& onServer,
                         const std::set<std::string>& patchOnly) {
    Engine::Files::MakeDirectories(out.cache.string());
    Engine::Files::MakeDirectories(out.platform.string());
    BundleNames names;
    std::set<std::string> all;
    for (auto& [name, bytes] : onServer) {
        all.insert(name);
        Put(out.platform / name, bytes);
        (patchOnly.count(name) ? names.patch : names.server).push_back(name);
    }
    for (auto& [name, bytes] : shipped) {
        // Patch-only bundles are also missing from the names kept below, so a copy from an earlier
        // pack is removed from the cache folder once a bundle becomes patch-only.
        if (patchOnly.count(name)) continue;
        Put(out.cache / name, bytes);
        names.shipped.push_back(name);
    }
    RemoveStale(out.cache, std::set<std::string>(names.shipped.begin(), names.shipped.end()));
    RemoveStale(out.platform, all);
    return names;
}

// The server's lists as the host will read them: refused when the shipped setting's caps (or the defaults)
// would refuse them on every device. Sizes are known from the bytes in memory, before anything is written.
void CheckListsFit(const GameProject& project, const std::map<std::string, std::string>& onServer,
                   const std::set<std::string>& patchOnly) {
    uint64_t listBytes = BodyLimits::kDefaultListBytes;
    size_t listEntries = BodyLimits::kDefaultListEntries;
    pugi::xml_document doc;
    if (doc.load_buffer(project.settingXml.data(), project.settingXml.size())) {
        for (pugi::xpath_node node : doc.select_nodes("//setting")) {
            const pugi::xml_node setting = node.node();
            if (auto a = setting.attribute("listlimit")) BodyLimits::Parse(a.as_string(), listBytes);
            // Values below 1, and text that is no number, leave the entry limit as it is.
            if (auto a = setting.attribute("listentries"); a && a.as_llong(0) >= 1)
                listEntries = static_cast<size_t>(a.as_llong());
        }
    }
    uint64_t bytes[2] = {0, 0};
    size_t entries[2] = {0, 0};
    for (const auto& [name, body] : onServer) {
        // Index 0 is the version list and 1 the patch list, as in the array of names below.
        const int list = patchOnly.count(name) ? 1 : 0;
        // The length of one VersionFile line: name, bar, 32 hex digits of MD5, bar, size in
        // digits, newline. "ui.ab" with 1024 bytes takes 5 + 1 + 32 + 1 + 4 + 1 = 44.
        bytes[list] += name.size() + 1 + 32 + 1 + std::to_string(body.size()).size() + 1;
        ++entries[list];
    }
    const std::string lists[2] = {AppConst::VerionName, AppConst::PatchName};
    for (int i = 0; i < 2; ++i) {
        if (bytes[i] > listBytes)
            throw PackError("the server's " + lists[i] + " would be " + std::to_string(bytes[i]) +
                            " bytes, more than the " + std::to_string(listBytes) +
                            " a device reads (Setting.xml listlimit)");
        if (entries[i] > listEntries)
            throw PackError("the server's " + lists[i] + " would list " + std::to_string(entries[i]) +
                            " files, more than the " + std::to_string(listEntries) +
                            " a device reads (Setting.xml listentries)");
    }
}

// The signed lists' freshness: the sequence number asked for, or one above the highest that the
// signatures already beside the lists state. Never one the host cannot read (UpdateSignature::kMostSequence):
// a pack past it would be refused by every device, and the one after would start again at 1 as a rollback.
UpdateSignature::Freshness NextFreshness(const PackOptions& o, std::initializer_list<fs::path> lists) {
    constexpr uint64_t most = UpdateSignature::kMostSequence;
    UpdateSignature::Freshness freshness{o.sequence, o.expires};
    if (freshness.sequence > most)
        throw PackError("--sequence " + std::to_string(freshness.sequence) +
                        " is beyond the highest sequence number " + "hosts read, " + std::to_string(most));
    // 0 means no number was asked for. With signatures stating 4, 4 and 5 the next is 6; with none
    // there it is 1. A list without a signature file is skipped, but a signature whose number
    // cannot be read stops the pack instead of counting as 0.
    if (freshness.sequence == 0) {
        uint64_t last = 0;
        for (const fs::path& list : lists) {
            auto text = Engine::Files::Read(list.string() + UpdateSignature::SUFFIX);
            if (!text) continue;
            uint64_t stated = 0;
            if (!UpdateSignature::StatedSequence(*text, stated))
                throw PackError(list.string() + UpdateSignature::SUFFIX +
                                " states a sequence number hosts cannot read (0 to " + std::to_string(most) +
                                "): give the next one with --sequence");
            last = std::max(last, stated);
        }
        // Checked before adding one, so the result cannot go past the limit.
        if (last >= most)
            throw PackError(
                "the server folder's lists are signed with the highest sequence number hosts read (" +
                std::to_string(most) + "): no later pack can replace them on devices that saw it");
        freshness.sequence = last + 1;
    }
    return freshness;
}

// The version lists, the shipped Setting.xml and the server configuration; with a key, a signature
// beside each server list (every one with the same sequence number), without one, none.
void WriteLists(const PackOptions& o, const GameProject& project, const OutputFolders& out,
                const BundleNames& names, const std::string& resources, const std::string& isVerify,
                const std::string& updateKey, const UpdateSignature::Freshness& freshness) {
    // The text is complete before the list itself is written, and is made from bundle names only,
    // so the list does not contain itself.
    Put(out.cache / AppConst::VerionName, VersionFile(out.cache, names.shipped));
    const std::string version = VersionFile(out.platform, names.server);
    Put(out.platform / AppConst::VerionName, version);
    const std::string patchVersion = VersionFile(out.platform, names.patch);
    Put(out.platform / AppConst::PatchName, patchVersion);
    const fs::path configFile = out.server / "config" / project.version / "config.txt";
    const std::string config = ServerConfig(project, resources, isVerify, o.configLines);
    // The very texts that are written are also the ones signed, so each signature matches its
    // file.
    const std::pair<fs::path, std::string> signedLists[] = {
        {out.platform / AppConst::VerionName, version},
        {out.platform / AppConst::PatchName, patchVersion},
        {configFile, config}};
    Put(out.shipped / "Setting.xml", ShippedSetting(o, project, resources, updateKey));
    Put(configFile, config);
    std::error_code ec;
    for (auto& [list, text] : signedLists) {
        const fs::path sig = list.string() + UpdateSignature::SUFFIX;
        if (o.signKey.empty())
            fs::remove(sig, ec);
        else
            Put(sig, UpdateSignature::SignList(text, o.signKey.string(), freshness));
    }
}

// The game's own start-up look, read before any bundle exists: the files given, nothing else.
void WriteStartup(const fs::path& shipped, const std::map<std::string, std::string>& startup) {
    const fs::path startupDir = shipped / "startup";
    for (auto& [path, bytes] : startup) {
        Engine::Files::MakeDirectories((startupDir / path).parent_path().string());
        Put(startupDir / path, bytes);
    }
    std::error_code ec;
    if (!fs::is_directory(startupDir, ec)) return;
    // Gathered first and deleted afterwards, so that the folder does not change while it is being
    // walked. generic_string gives forward slashes on every platform, which the comparison with
    // the project's paths needs.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(startupDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && !startup.count(fs::relative(it->path(), startupDir).generic_string()))
            stale.push_back(it->path());
    for (auto& f : stale) fs::remove(f, ec);
    // With no start-up files left the folder goes too, along with its empty subfolders.
    if (startup.empty()) fs::remove_all(startupDir, ec);
}

// ab.zip of the shipped cache files with --zip; without, an old one goes.
void WriteZip(const PackOptions& o, const OutputFolders& out, const std::vector<std::string>& files) {
    std::error_code ec;
    if (!o.zip) {
        fs::remove(out.shipped / "ab.zip", ec);
        return;
    }
    ZipWriter zip;
    // Read back from the cache folder, so the bundles and the version list must have been written
    // by then.
    for (auto& name : files) zip.Add(name, ReadFile(out.cache / name));
    Put(out.shipped / "ab.zip", zip.Finish());
}

}  // namespace

PackResult Pack(const PackOptions& o) {
    Engine::NoteBlockingWork("packing the project");
    // Everything is read, checked and built in memory first (the key too): a bad project writes nothing.
    const GameProject project = LoadProject(o);
    const auto startup = StartupFiles(project);
    std::string isVerify;
    const std::string resources = ResourceServer(o, project, isVerify);
    // Derived this early so that an unusable key stops the pack before anything is written. An
    // empty string means an unsigned pack.
    const std::string updateKey = o.signKey.empty() ? "" : UpdateSignature::PublicKeyHex(o.signKey.string());
    std::optional<std::string> root;
    if (!o.root.empty()) {
        root = Engine::Files::Read(o.root.string());
        if (!root) throw Engine::Error(o.root.string() + ": cannot be read");
        // Parsed only as a check; the file's original bytes are what ships.
        TrustRoot::Parse(*root, o.root.string());
    }
    Build build(project, o);
    const auto manifest = build.PackAll();
    const std::set<std::string> patchOnly = PatchOnlyBundles(project, build);
    const std::map<std::string, std::string> files = Serialized(build);
    const std::map<std::string, std::string> serverFiles = ServerBundles(project, o);

    PackResult result;
    result.resourceServer = resources;
    // Taken from the shipped build, also when the server gets bundles of its own.
    for (auto& [name, bytes] : files) result.dependencies[name] = manifest->GetAllDependencies(name);

    const OutputFolders out(o.out);
    // An empty serverFiles means that the server gets the shipped bundles; WriteBundles is given
    // the same choice, so the sizes checked here are those of the files written.
    CheckListsFit(project, serverFiles.empty() ? files : serverFiles, patchOnly);
    // Decided before anything is written: a sequence number the host cannot read refuses the whole pack.
    const UpdateSignature::Freshness freshness =
        NextFreshness(o, {out.platform / AppConst::VerionName, out.platform / AppConst::PatchName,
                          out.server / "config" / project.version / "config.txt"});
    const BundleNames names = WriteBundles(out, files, serverFiles.empty() ? files : serverFiles, patchOnly);
    result.patchFiles = names.patch;
    WriteLists(o, project, out, names, resources, isVerify, updateKey, freshness);
    WriteStartup(out.shipped, startup);
    {
        std::error_code ec;
        if (root)
            Put(out.shipped / "root.txt", *root);
        else
            std::filesystem::remove(out.shipped / "root.txt", ec);
    }

    result.warnings = project.warnings;
    result.shippedFiles = names.shipped;
    // The version list does not name itself, so it is added by hand before the zip is made.
    // Sorting then puts it in its place and fixes the order of the zip's entries.
    result.shippedFiles.push_back(AppConst::VerionName);
    std::sort(result.shippedFiles.begin(), result.shippedFiles.end());
    WriteZip(o, out, result.shippedFiles);
    return result;
}

// The command line's entry: exceptions end here as one line on stderr and exit code 1, while other
// callers of Pack handle them themselves.
int RunPack(const PackOptions& o) {
    try {
        PackResult r = Pack(o);
        // With a root of trust the lists are taken only as the signed snapshot names them.
        if (o.signKey.empty() && o.root.empty())
            Engine::Log::Warning(
                "pack: no --sign-key: the lists are not signed, so anyone on the path of a plain-http update "
                "can replace the game's scripts and assets (docs/update.md, \"Unsigned updates\")");
        const size_t warned = r.warnings.size();
        Engine::Log::Info("pack: " + std::to_string(r.shippedFiles.size()) + " files in " +
                          (o.out / "shipped").string() + ", resource server " + r.resourceServer +
                          (warned ? ", " + std::to_string(warned) + (warned == 1 ? " warning" : " warnings")
                                  : std::string()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel pack: %s\n", e.what());
        return 1;
    }
}

}  // namespace Quarzel::Tools
