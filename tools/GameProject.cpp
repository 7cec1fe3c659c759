/*
 * Reads a project folder into memory and checks it along the way. Load goes in a fixed order:
 * folders, setting file, packing table, optional lists, asset trees, scripts, and the layout check
 * at the end. The first error that would spoil a pack is thrown as PackError, whereas layout slips
 * gather in the warnings and let the load succeed. Asset and script lists hold paths, not
 * contents, except for the host's base scripts, whose bytes travel along. ServerSide derives the
 * resource server's variant from a loaded project without reading the folder again.
 */
#include "tools/GameProject.h"

#include <algorithm>

#include <pugixml.hpp>

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "tools/BaseScripts.h"

namespace Quarzel::Tools {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file) {
    auto bytes = Engine::Files::Read(file.string());
    if (!bytes) throw PackError(file.string() + ": cannot read");
    return std::move(*bytes);
}

// Splits at line feeds and drops one carriage return at a line's end, so Windows line ends read
// the same. "a\r\n\nb\n" gives "a", "" and "b": blank lines inside stay, which keeps the line
// numbers counted in Load right.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // With <= the text after the last line feed is an entry too, even when it is empty; the step
    // after the loop removes that one.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    // Only one empty entry goes: "a\n" gives just "a", "a\n\n" keeps one blank line, and an empty
    // text gives no lines.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Leaves out hidden entries and backup files ending in "~", without a warning. The test for an
// empty name must come first, since front() and back() need a character.
bool Skipped(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.empty() || name.front() == '.' || name.back() == '~';
}

// Every regular file under dir (none when it does not exist), relative paths with "/", sorted.
std::vector<ProjectFile> FilesUnder(const fs::path& dir, const std::string& label) {
    std::vector<ProjectFile> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    if (!fs::is_directory(dir, ec)) throw PackError(label + ": not a folder");
    // Errors of the walk land in ec and end the loop; they are thrown below, so a half-read tree
    // is not returned as if it were whole.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (Skipped(it->path())) {
            // Passing over the entry alone would still descend into it; this keeps a folder such
            // as .git out with everything below it.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        out.push_back({fs::relative(it->path(), dir).generic_string(), it->path(), {}, false});
    }
    if (ec) throw PackError(label + ": cannot list: " + ec.message());
    // Directory iteration has no fixed order; sorting makes the list the same from run to run.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

// Takes off blanks and tabs only. The end is cut first, so a string of nothing but blanks is
// already empty when the front is scanned.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// Changes ASCII letters only; other bytes, such as those of UTF-8 names, stay as they are. Used to
// find names that differ in case alone.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The top-level entries the packer reads; anything else there is not packed.
const char* const KNOWN_TOP[] = {"Setting.xml", "AssetConfig.txt", "config.txt", "PatchBundles.txt", "Assets",
                                 "Patch", "ServerAssets", "Lua", "Startup",
                                 // The game's own CI files (input files, Lua unit tests: quarzel test).
                                 "tests"};

// The direct children of dir that are not skipped, sorted so that warnings come in a steady order.
// A folder that is missing or cannot be listed gives an empty list, so callers need no test of
// their own.
std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (!Skipped(it->path())) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Folders next to the asset root's folders (Assets/UI, Assets/Quarzel/UI) hold files no rule will pack.
void CheckAssetsFolder(const fs::path& root, GameProject& p) {
    std::error_code ec;
    const std::string where = "outside the assets root " + AppConst::AssetRoot + ", so not packed";
    for (auto& e : Entries(root / "Assets")) {
        const std::string name = e.filename().string();
        if (name == "Quarzel" && fs::is_directory(e, ec)) {
            for (auto& q : Entries(e)) {
                const std::string inner = q.filename().string();
                // The asset root itself, the one folder here whose files are packed.
                if (inner == "Assets" && fs::is_directory(q, ec)) continue;
                p.warnings.push_back(q.string() + ": " + where +
                                     (Lower(inner) == "assets" ? " (names are case-sensitive)" : ""));
            }
            continue;
        }
        p.warnings.push_back(e.string() + ": " + where +
                             (Lower(name) == "quarzel" ? " (names are case-sensitive)" : ""));
    }
}

void CheckLayout(const fs::path& root, GameProject& p) {
    // Keeps is_directory from throwing; its value is not looked at, so an entry that cannot be
    // examined counts as not being a folder.
    std::error_code ec;
    for (auto& e : Entries(root)) {
        const std::string name = e.filename().string();
        bool known = false;
        // The listed spelling when only the case differs: a folder "lua" gets the twin "Lua", and
        // the warning names it. An unknown plain file without a twin brings no warning, so a
        // readme may lie in the project root.
        std::string twin;
        for (const char* k : KNOWN_TOP) {
            if (name == k) known = true;
            else if (Lower(name) == Lower(k)) twin = k;
        }
        if (known) continue;
        if (!twin.empty())
            p.warnings.push_back(e.string() + ": the packer reads '" + twin +
                                 "' (names are case-sensitive), so this is not packed");
        else if (fs::is_directory(e, ec))
            p.warnings.push_back(e.string() + ": a folder the packer does not read (assets go under " +
                                 AppConst::AssetRoot + ", scripts under Lua/), so not packed");
    }
    if (fs::is_directory(root / "Assets", ec)) CheckAssetsFolder(root, p);
    bool hasMain = false;
    for (auto& e : Entries(root / "Lua")) {
        const std::string name = e.filename().string();
        // Must be a regular file: a folder called main.lua leaves hasMain false.
        if (name == "main.lua") hasMain = fs::is_regular_file(e, ec);
        else if (Lower(name) == "main.lua")
            p.warnings.push_back(e.string() + ": the host runs Lua/main.lua (names are case-sensitive)");
    }
    // A warning and not an error, so the project still loads. A lone "Main.lua" brings both this
    // warning and the one above.
    if (!hasMain)
        p.warnings.push_back((root / "Lua" / "main.lua").string() +
                             ": missing; the host runs the main() of Lua/main.lua at start-up");
}

}  // namespace

std::string ProjectFile::Label() const {
    return isBuiltIn ? "the host's base script " + path : file.string();
}

// Joined without a separator, so the slash between the two has to come from AssetRoot.
std::string GameProject::AssetLabel(const std::string& path) {
    return AppConst::AssetRoot + path;
}

GameProject GameProject::ServerSide() const {
    GameProject server = *this;
    // Emptied in the copy because these files move into its assets; the loops below read this
    // object's own lists, which stay unchanged.
    server.serverAssets.clear();
    std::map<std::string, fs::path> files;
    for (auto& f : assets) files[f.path] = f.file;
    // Runs second so that the server's copy wins. Assets a and b with server assets b and c give
    // a, the server's b, and c, in path order because the map is sorted.
    for (auto& f : serverAssets) files[f.path] = f.file;
    server.assets.clear();
    for (auto& [path, file] : files) server.assets.push_back({path, file, {}, false});
    return server;
}

GameProject GameProject::Load(const fs::path& root, const std::vector<fs::path>& luaLibs) {
    GameProject p;
    p.root = root;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw PackError(root.string() + ": no such project folder");
    // Tested here because FilesUnder takes a missing folder for an empty one, and a mistyped
    // --lua-lib would then go unnoticed.
    for (auto& lib : luaLibs)
        if (!fs::is_directory(lib, ec))
            throw PackError(lib.string() + ": no such folder (--lua-lib names a folder of the game's own Lua "
                                           "libraries; the host's base scripts are packed without it)");

    // Setting.xml: shipped unchanged; its version names the configuration folder.
    const fs::path settingFile = root / "Setting.xml";
    if (!fs::is_regular_file(settingFile, ec))
        throw PackError(settingFile.string() + ": missing (every project ships one)");
    p.settingXml = ReadFile(settingFile);
    pugi::xml_document doc;
    // The parser works on its own copy of the buffer, so settingXml keeps the file's exact bytes.
    if (auto r = doc.load_buffer(p.settingXml.data(), p.settingXml.size()); !r)
        throw PackError(settingFile.string() + ": bad XML at byte " + std::to_string(r.offset) + ": " +
                        r.description());
    pugi::xml_node setting = doc.child("setting");
    if (!setting) throw PackError(settingFile.string() + ": no <setting> element");
    // A missing attribute reads as an empty string; that is refused below for the version and
    // accepted for the server.
    p.version = setting.attribute("version").as_string();
    p.server = setting.attribute("server").as_string();
    // The version has to be a single folder name, so a slash is refused on top of the general name
    // check: "1.0/2" fails here.
    if (p.version.empty() || p.version.find('/') != std::string::npos ||
        !BundleNaming::IsSafeRelativeName(p.version))
        throw PackError(settingFile.string() + ": the version '" + p.version + "' cannot name a folder");

    // The packing table, checked by the very parser the asset manager uses, plus the packer's own rules.
    const fs::path tableFile = root / "AssetConfig.txt";
    if (!fs::is_regular_file(tableFile, ec))
        throw PackError(tableFile.string() + ": missing (the packing table)");
    std::vector<std::string> kept;
    std::vector<int> lineNumbers;
    int lineNo = 0;
    for (auto& line : Lines(ReadFile(tableFile))) {
        ++lineNo;
        std::string t = Trimmed(line);
        if (t.empty() || t.front() == '#') continue;
        // Kept as written; the trimmed copy only serves the test for blank and comment lines.
        kept.push_back(line);
        lineNumbers.push_back(lineNo);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::string where = tableFile.string() + " line " + std::to_string(lineNumbers[i]);
        AssetConfigTable one;
        try {
            // Parsed one line at a time, so each rule is checked under its own line number and a
            // repeated key is seen before it reaches the joined table.
            one = BundleNaming::ParseAssetConfig(kept[i], tableFile.string(), lineNumbers[i]);
        } catch (const Engine::Error& e) {
            throw PackError(e.what());
        }
        // Relies on the parser to throw or to return an entry for a line that is neither blank nor
        // a comment.
        auto& [key, rule] = *one.begin();
        if (rule < 1 || rule > 3) throw PackError(where + ": rule " + std::to_string(rule) + " (1, 2 or 3)");
        // One slash at most, and none at either end: "UI" and "UI/Login" pass, while
        // "UI/Login/Icons", "/UI" and "UI/" are refused.
        size_t slashes = std::count(key.begin(), key.end(), '/');
        if (key.empty() || key != Trimmed(key) || slashes > 1 || key.front() == '/' || key.back() == '/')
            throw PackError(where + ": the key '" + key + "' is not a folder or two folders");
        if (p.assetConfig.count(key)) throw PackError(where + ": the key '" + key + "' is there twice");
        p.assetConfig.emplace(key, rule);
        p.assetConfigText += (i ? "\n" : "") + kept[i];
    }
    if (kept.empty()) throw PackError(tableFile.string() + ": no packing rule in it");

    // Taken as it stands: blank lines and "#" lines stay in, unlike in the packing table and the
    // patch list.
    if (fs::path cfg = root / "config.txt"; fs::is_regular_file(cfg, ec))
        p.serverConfigLines = Lines(ReadFile(cfg));
    if (fs::path list = root / "PatchBundles.txt"; fs::is_regular_file(list, ec))
        for (auto& line : Lines(ReadFile(list))) {
            std::string t = Trimmed(line);
            if (!t.empty() && t.front() != '#') p.patchBundles.push_back(t);
        }

    // A folder that does not exist gives an empty list, here and for the three below, so a project
    // loads without them.
    p.assets = FilesUnder(root / AppConst::AssetRoot, (root / AppConst::AssetRoot).string());
    p.patchAssets = FilesUnder(root / "Patch", (root / "Patch").string());
    p.serverAssets = FilesUnder(root / "ServerAssets", (root / "ServerAssets").string());

    p.startup = FilesUnder(root / "Startup", (root / "Startup").string());

    // The host's base scripts first: every pack carries them, from the copy in this executable.
    std::map<std::string, ProjectFile> scripts;
    // The map is keyed by the path under Lua/, which both reveals clashes and sorts the final
    // list.
    for (const BaseScript& s : BaseScripts()) {
        ProjectFile f{s.path, {}, std::string(s.bytes), true};
        scripts.emplace(f.path, std::move(f));
    }
    // The order only decides which of two clashing files the message names first, since a later
    // file does not replace an earlier one.
    std::vector<fs::path> folders{root / "Lua"};
    folders.insert(folders.end(), luaLibs.begin(), luaLibs.end());
    for (auto& folder : folders)
        for (auto& f : FilesUnder(folder, folder.string())) {
            if (f.file.extension() != ".lua") {
                // Said for the project's own folder only; other files in a library folder are
                // passed over silently.
                if (folder == root / "Lua")
                    p.warnings.push_back(f.file.string() + ": not a .lua file, so not packed (assets go under " +
                                         AppConst::AssetRoot + ")");
                continue;
            }
            // On a clash emplace leaves the earlier entry alone and hands it back. Equal bytes
            // excuse a clash with a base script only; two identical copies in the game's folders
            // still fail.
            auto [it, added] = scripts.emplace(f.path, f);
            if (added) continue;
            // An older command line that still names the host's own folder packs the same bytes: fine.
            if (it->second.isBuiltIn && it->second.builtIn == ReadFile(f.file)) continue;
            throw PackError("the script '" + f.path + "' is there twice: " + it->second.Label() + " and " +
                            f.file.string());
        }
    for (auto& [path, file] : scripts) p.scripts.push_back(file);
    // Runs on a project that has passed every check above, and its warnings follow those about
    // files under Lua/.
    CheckLayout(root, p);
    return p;
}

}  // namespace Quarzel::Tools
