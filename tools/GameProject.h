#pragma once
// A game project folder as the packer reads it (docs/packing.md describes the layout):
//
//   Setting.xml                  the setting file, shipped as it is
//   AssetConfig.txt              the packing table; "#" comment lines and blank lines are dropped
//   config.txt                   optional: extra keys of the server configuration
//   PatchBundles.txt             optional: bundle names delivered through the patch channel only
//   Assets/Quarzel/Assets/...    the assets, packed by the table (AppConst::AssetRoot)
//   Patch/...                    optional: the pictures of "patch.ab"
//   ServerAssets/...             optional: newer copies of assets (same paths as under the asset root),
//                                packed into the server folder's bundles only
//   Lua/...                      the scripts ("main.lua" at the top)
//   Startup/...                  optional: the game's own splash and preload views (SplashView.json,
//                                PreloadView.json, their pictures, PreloadTexts.json), shipped as they are
//
// Reading checks everything the packer relies on and throws PackError naming the file (and line). Layout
// slips that pack but are most likely not what the author meant (a "lua/" folder, "Lua/Main.lua", files
// no rule reads) become `warnings`, each naming the path and what was expected.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/BundleNaming.h"
#include "engine/core/Object.h"

namespace Quarzel::Tools {

class PackError : public Engine::Error {
public:
    using Engine::Error::Error;
};

struct ProjectFile {
    std::string path;            // relative, with "/" ("UI/Login/bg.png", "logic/battle/unit.lua")
    std::filesystem::path file;  // where it is on disk (empty for the host's base scripts)
    std::string builtIn;         // the bytes of a host base script, carried by the executable
    bool isBuiltIn = false;
    // For messages: the file on disk, or "the host's base script NAME".
    std::string Label() const;
};

class GameProject {
public:
    // The host's base scripts are always part of `scripts`. luaLibs: the game's own further script
    // folders, merged into Lua/ (a name there twice is an error; a folder that does not exist too).
    static GameProject Load(const std::filesystem::path& root,
                            const std::vector<std::filesystem::path>& luaLibs = {});

    std::filesystem::path root;
    std::string settingXml;       // the file's bytes
    std::string version;          // attribute "version"
    std::string server;           // attribute "server" (the configuration server's address)
    std::string assetConfigText;  // as stored in "assetconfig.ab": comments dropped, no final line feed
    AssetConfigTable assetConfig;
    std::vector<std::string> serverConfigLines;  // config.txt, line by line
    std::vector<std::string> patchBundles;
    std::vector<ProjectFile> assets;        // sorted by path
    std::vector<ProjectFile> patchAssets;   // sorted by path
    std::vector<ProjectFile> serverAssets;  // sorted by path; replace or add to `assets` on the server
    std::vector<ProjectFile> scripts;       // sorted by path
    std::vector<ProjectFile> startup;       // Startup/..., sorted by path
    std::vector<std::string> warnings;      // layout slips, in the order found

    // Where a relative asset path is in the project, for messages: "Assets/Quarzel/Assets/UI/bg.png".
    static std::string AssetLabel(const std::string& path);
    // This project as the resource server has it: `assets` with `serverAssets` laid over them.
    GameProject ServerSide() const;
};

}  // namespace Quarzel::Tools
