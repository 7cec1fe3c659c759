// The host's layers (docs/layers.md) as the include lines show them: each folder includes itself and the
// folders below it, never one above it or a subsystem beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top: what each folder may include besides itself.
const std::map<std::string, std::set<std::string>>& Allowed() {
    // A folder does not list itself, since Violations lets that through. ui, sdk, services and
    // update stand side by side: none of them lists another. A key here does two jobs: its folder
    // is scanned, and includes of it from the other folders are checked, so a folder left out is
    // neither.
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"engine", {}},
        {"util", {"engine"}},
        {"base", {"engine", "util"}},
        {"assets", {"engine", "util", "base"}},
        {"scripting", {"engine", "util", "base", "assets"}},
        {"ui", {"engine", "util", "base", "assets", "scripting"}},
        {"sdk", {"engine", "util", "base", "scripting"}},
        {"services", {"engine", "util", "base", "assets", "scripting"}},
        {"update", {"engine", "util", "base", "assets", "scripting"}},
        // The composition root, which nothing of the host includes.
        {"app", {"engine", "util", "base", "assets", "scripting", "ui", "sdk", "services", "update"}},
    };
    return allowed;
}

// "file:line: ui/ includes update/" for every include that runs against the layers under root.
std::vector<std::string> Violations(const fs::path& root) {
    // Captures the first path segment of a quoted include. A name without a slash and an include
    // in angle brackets do not match, while blanks around the # are accepted.
    static const std::regex include(R"(^\s*#\s*include\s+"([^"/]+)/)");
    std::vector<std::string> found;
    for (const auto& [folder, allowed] : Allowed()) {
        // The directory iterator throws on a missing path, and the planted tree of the second test
        // holds only four of these folders.
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const std::string target = m[1];
                // Three kinds of include pass: the folder's own, one whose first segment is no key
                // of the map (such as tools/), and one the layer may use. In ui/,
                // "base/AppConst.h" passes by the third, and "update/GameManager.h" by none, so it
                // is reported.
                if (target == folder || !Allowed().count(target) || allowed.count(target)) continue;
                found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) + ": " +
                                folder + "/ includes " + target + "/");
            }
        }
    }
    return found;
}

TEST(HostLayers, NoHostFolderIncludesOneAboveIt) {
    const auto found = Violations(QZ_SOURCE_DIR);
    std::string all;
    for (const auto& v : found) all += v + "\n";
    EXPECT_TRUE(found.empty()) << all;
}

TEST(HostLayers, TheCheckSeesAnArrowUpAndOneSideways) {
    // An empty result from the real tree would not show that the scan finds anything, so this tree
    // has known breaches planted in it. The process id keeps runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("qz-layers-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::map<std::string, std::string> files = {
        {"ui/game/Loader.cpp", "#include \"ui/Widget.h\"\n#include \"update/GameManager.h\"\n"},
        {"util/Util.cpp", "#include \"engine/core/Log.h\"\n  #  include \"base/AppFacade.h\"\n"},
        {"update/Driver.cpp", "#include \"sdk/SDKClient.h\"\n#include <vector>\n#include \"base/AppConst.h\"\n"},
        {"app/Root.cpp", "#include \"update/Driver.h\"\n#include \"ui/Widget.h\"\n"},
    };
    for (const auto& [name, text] : files) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    }
    auto found = Violations(root);
    // Directory iteration has no set order, so the list is sorted before it is compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"ui/game/Loader.cpp:2: ui/ includes update/",
                                               "update/Driver.cpp:1: update/ includes sdk/",
                                               "util/Util.cpp:2: util/ includes base/"}));
    fs::remove_all(root);
}

// Box2D stays inside engine/physics: only the folder's private files include it, and its public header
// names none of Box2D's types, so host code (the ball box) works through Physics2D.h alone.
TEST(HostLayers, Box2DStaysInsideThePhysicsFolder) {
    const fs::path root = QZ_SOURCE_DIR;
    const std::set<std::string> privateFiles = {"engine/physics/Physics2D.cpp",
                                                "engine/physics/Physics2DWorld.h"};
    static const std::regex include(R"(^\s*#\s*include\s*[<"]box2d/)");
    // Matches a whole word starting with b2 and a capital, such as b2Body, but not box2d. The text
    // is searched line by line, so a mention in a comment counts as well.
    static const std::regex type(R"(\bb2[A-Z]\w*)");
    std::vector<std::string> found;
    // Wider than the layer map: tools and cmd are scanned too. There is no check for a missing
    // folder here, so each one must exist or the iterator throws.
    for (const char* folder : {"engine", "util", "base", "assets", "scripting", "ui", "sdk", "services",
                               "update", "app", "tools", "cmd"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            const std::string name = fs::relative(entry.path(), root).string();
            if (privateFiles.count(name)) continue;
            // Type names are looked for only in the physics headers left after the private files
            // are skipped; elsewhere just the include is a breach.
            const bool physicsHeader = name.rfind("engine/physics/", 0) == 0 && ext == ".h";
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if (std::regex_search(line, include) || (physicsHeader && std::regex_search(line, type)))
                    found.push_back(name + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::string all;
    for (const auto& f : found) all += f + "\n";
    EXPECT_TRUE(found.empty()) << all;
}

}  // namespace
