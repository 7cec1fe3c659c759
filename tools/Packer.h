#pragma once
// The packer: turns a game project (GameProject.h) into the shipped data folder and the server folder.
//
//   OUT/shipped/   Setting.xml, cache/ (every bundle, index.ab, assetconfig.ab, luaconfig.ab, version.txt),
//                  ab.zip (with --zip: the files of cache/), startup/ (the project's Startup/ files)
//   OUT/server/    config/<version>/config.txt   the server configuration
//                  android/                      version.txt, pversion.txt and every file they list
//                                                (with --sign-key also version.txt.sig, pversion.txt.sig)
//
// Bundle names come from BundleNaming::FormBundleName, the asset manager's own function. Output is
// deterministic: packing an unchanged project again gives byte-identical files (files whose bytes did not
// change are not even rewritten). Every file is replaced atomically. Bad projects are refused with a
// PackError naming the file, before anything is written; so is a script that does not compile (file, line
// and Lua's message). Layout slips are warnings (PackResult::warnings), errors with `strict`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "tools/GameProject.h"

namespace Quarzel::Tools {

struct PackOptions {
    std::filesystem::path project;
    std::filesystem::path out;
    bool zip = false;
    // The address OUT/server/ will be served at ("http://127.0.0.1:8000/"). Set: the shipped Setting.xml
    // points at its "config/" and the configuration names it as the resource server. Empty: taken from the
    // project (see docs/packing.md).
    std::string server;
    // The game's own further script folders, packed with Lua/ (the host's base scripts always are).
    std::vector<std::filesystem::path> luaLibs;
    // Layout warnings stop the pack (as a PackError listing them) instead of being logged.
    bool strict = false;
    // An Ed25519 private key (PEM). Set: the server's "version.txt" and "pversion.txt" get signatures
    // beside them ("version.txt.sig") and the shipped Setting.xml names the public key (updatekey).
    std::filesystem::path signKey;
    // The signed lists' sequence number; 0: one above the one the server folder's lists state already
    // (1 for a new folder), so every pack can replace the last and no older one can come back.
    uint64_t sequence = 0;
    // When the signed lists stop being accepted, in seconds since 1970 (UTC); none when unset.
    std::optional<int64_t> expires;
    // A root of trust (`quarzel keys init`): shipped as "root.txt" beside Setting.xml, it turns release
    // control on (docs/update.md). Checked before anything is written.
    std::filesystem::path root;
    // Further key=value lines for the server configuration (after the project's own).
    std::vector<std::string> configLines;
    // Where the packer's notes and warnings go; the engine log when unset. A caller packing on a thread of
    // its own collects them, to log them in order once the pack is over.
    std::function<void(Engine::LogLevel, const std::string&)> note;
};

struct PackResult {
    std::vector<std::string> shippedFiles;  // in OUT/shipped/cache, version.txt included, sorted
    std::vector<std::string> patchFiles;    // delivered through the patch channel only
    std::map<std::string, std::vector<std::string>> dependencies;  // bundle → its complete list
    std::string resourceServer;                                    // URL_RESOURCES_SERVER as written
    std::vector<std::string> warnings;                             // layout slips, each naming a path
};

// Compiles every script of the project (without running it); throws PackError "FILE:LINE: message" for
// the first one that does not compile.
void CheckScripts(const GameProject& project);

// Throws PackError (bad project) or Engine::Error (a file that cannot be written). Warnings are logged
// ("pack: warning: ...") as well as returned.
PackResult Pack(const PackOptions& options);

// The command line's "pack": logs what it did, or one line naming the problem; returns the exit code.
int RunPack(const PackOptions& options);

}  // namespace Quarzel::Tools
