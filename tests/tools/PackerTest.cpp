// The packer on the fixture game and on copies of it with one thing wrong: what it writes, that it writes
// the same bytes every time, and that a bad project is refused before anything is written.
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "assets/BundleNaming.h"
#include "base/AppConst.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/TextAsset.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "tests/engine/lua/PrecompiledChunks.h"
#include "tools/Packer.h"
#include "util/Util.h"

namespace ToolsTest {
namespace {

namespace fs = std::filesystem;
using namespace Quarzel;
using namespace Quarzel::Tools;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The stream is binary, so bytes come back untranslated. A file that cannot be opened gives an
// empty string and no exception, so a comparison with non-empty content also proves that the file
// is there.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent folders are made first, because an ofstream does not create them. An existing
// file is truncated, and the temporary stream closes at the end of the statement, so a following
// Pack reads the complete new content.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every file under dir by relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
    // The map sorts by path, so two trees compare equal whatever order the file system lists them
    // in, and a walk over the result comes out in path order.
    std::map<std::string, std::string> out;
    // Keys are relative to dir and use forward slashes, which lets trees under different roots,
    // such as a and b, be compared directly.
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = Read(e.path());
    return out;
}

// Each test edits its own copy of the fixture game under the temporary directory, so damage done
// by one test reaches neither the source tree nor another test. Output folders go under the same
// root and disappear with it in TearDown.
class Packer : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process id and test name together keep test processes running at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("qz-pack-" + std::to_string(::getpid()) + "-" + name);
        // Leftovers of an aborted run have to go first: fs::copy below is not told to overwrite
        // and would throw on files already present.
        fs::remove_all(root);
        fs::create_directories(root);
        project = root / "game";
        fs::copy(fs::path(QZ_TEST_SOURCE_DIR) / "tests/fixtures/game", project, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root); }

    // Options are built afresh on each call, so a server address or zip flag from one pack does
    // not carry over to the next. A PackError passes through to the caller, which is what the
    // refusal tests catch.
    PackResult PackTo(const fs::path& out, bool zip = false, std::string server = "") {
        PackOptions o;
        o.project = project;
        o.out = out;
        o.zip = zip;
        o.server = std::move(server);
        return Pack(o);
    }
    // Takes a path as the rules and asset references write it: "UI/bg.png" becomes the file of
    // that name below AppConst::AssetRoot in the project copy.
    fs::path Asset(const std::string& path) const { return project / AppConst::AssetRoot / path; }

    fs::path root, project;
    Engine::LogCapture log;
};

TEST_F(Packer, RepackingAnUnchangedProjectGivesTheSameBytes) {
    // Zipping is on, so the archive's bytes, including any metadata in its entries, are part of
    // the comparison too.
    PackTo(root / "a", true);
    const auto first = Tree(root / "a");
    // The time is taken before the second pack, because rewriting a file with identical bytes
    // would not show in Tree, only in its modification time.
    const auto stamp = fs::last_write_time(root / "a/shipped/cache/ui_login.ab");
    PackTo(root / "a", true);
    PackTo(root / "b", true);
    EXPECT_EQ(Tree(root / "a"), first);
    EXPECT_EQ(Tree(root / "b"), first) << "a fresh folder gets the same bytes";
    EXPECT_EQ(fs::last_write_time(root / "a/shipped/cache/ui_login.ab"), stamp)
        << "unchanged files are not rewritten";

    // One changed script changes its two bundles, the lists that name them and the archive, nothing else.
    Write(project / "Lua/logic/battle/unit.lua", "return {}");
    PackTo(root / "a", true);
    std::vector<std::string> changed;
    // A path that the first pack did not write makes at() throw, so an unexpected new file fails
    // the test as well as an unexpected change.
    for (auto& [path, bytes] : Tree(root / "a"))
        if (first.at(path) != bytes) changed.push_back(path);
    // Seven paths: the lua32 and lua64 bundles of the logic folder and version.txt, each in both
    // the server and the shipped folder, plus the archive. The manifest bundle index.ab is absent,
    // so a change of script content alone must leave it as it was.
    EXPECT_THAT(changed,
                ElementsAre("server/android/lua32_logic.ab", "server/android/lua64_logic.ab",
                            "server/android/version.txt", "shipped/ab.zip", "shipped/cache/lua32_logic.ab",
                            "shipped/cache/lua64_logic.ab", "shipped/cache/version.txt"));
}

// Checks the list in both directions: each line must match a file's real hash and size, and each
// file in the folder must have a line.
TEST_F(Packer, VersionFilesListNameHashAndSizeOfEveryFile) {
    PackResult r = PackTo(root / "out");
    const fs::path cache = root / "out/shipped/cache";
    std::vector<std::string> listed;
    std::istringstream lines(Read(cache / "version.txt"));
    for (std::string line; std::getline(lines, line);) {
        // A line is name|hash|size, cut at the first and last bar. For "ui.ab|abc|120", a is 5 and
        // b is 9, so the name is the first 5 characters, the hash is the 3 from position 6, and
        // the size starts at position 10.
        auto a = line.find('|'), b = line.rfind('|');
        const std::string name = line.substr(0, a);
        listed.push_back(name);
        EXPECT_EQ(line.substr(a + 1, b - a - 1), Util::md5file((cache / name).string())) << name;
        EXPECT_EQ(std::stoull(line.substr(b + 1)), fs::file_size(cache / name)) << name;
    }
    std::vector<std::string> present;
    // version.txt is left out because it does not list itself.
    for (auto& e : fs::directory_iterator(cache))
        if (e.path().filename() != "version.txt") present.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so only this side is sorted. The listed names stay
    // as read, which makes the comparison also require version.txt to be in sorted order.
    std::sort(present.begin(), present.end());
    EXPECT_EQ(listed, present);
    EXPECT_THAT(listed, ::testing::IsSupersetOf({"index.ab", "assetconfig.ab", "luaconfig.ab", "patch.ab"}));

    const fs::path android = root / "out/server/android";
    EXPECT_EQ(Read(android / "version.txt"), Read(cache / "version.txt"));
    EXPECT_EQ(Read(android / "pversion.txt"), "") << "no patch-channel bundles in the fixture";
    EXPECT_EQ(Read(root / "out/shipped/Setting.xml"), Read(project / "Setting.xml"));
    // The folder 1.0.0 is the version from the project's Setting.xml, so a changed version there
    // moves this file.
    EXPECT_EQ(Read(root / "out/server/config/1.0.0/config.txt"),
              "URL_RESOURCES_SERVER=http://127.0.0.1:8000/\nIS_VERIFY=0\nNOTICE=welcome\n");
    EXPECT_EQ(r.resourceServer, "http://127.0.0.1:8000/");
}

TEST_F(Packer, BundlesHoldWhatTheNamingFunctionPromises) {
    Engine::Runtime rt;
    PackTo(root / "out");
    const fs::path cache = root / "out/shipped/cache";
    // EXPECT is used here because a gtest ASSERT returns without a value, which a lambda that
    // returns the bundle cannot do.
    auto open = [&](const std::string& name) {
        auto b = Engine::AssetBundle::LoadFromFile((cache / name).string());
        EXPECT_TRUE(b) << name;
        return b;
    };

    // The rules come from the packed table and not from the project's file, so the names worked
    // out below depend on what was really written into assetconfig.ab.
    auto table = BundleNaming::ParseAssetConfig(
        open("assetconfig.ab")->LoadAsset<Engine::TextAsset>("AssetConfig")->text(), "AssetConfig");
    EXPECT_EQ(open("assetconfig.ab")->LoadAsset<Engine::TextAsset>("AssetConfig")->text(),
              "UI|3\nAtlas/Common|1\nAudio|1\nText|2\nMaterials|1")
        << "comments dropped, no final line feed";
    // The rows cover the three rules. Under UI|3 the next path part is added to the key:
    // UI/Login/bg.png gives ui_login.ab, and UI/bg.png gives ui_bg.png.ab. Under Text|2 the file
    // name without extension is added: text_notes.ab. Under Audio|1 the whole folder is one
    // bundle, audio.ab. The PNG UI/Login/bg.png has two rows because it is packed as both a
    // Texture2D and a Sprite.
    struct Case {
        const char* path;
        const char* bundle;
        const char* type;
    } cases[] = {
        {"UI/Login/LoginView.prefab", "ui_login.ab", "ObjectTemplate"},
        {"UI/Login/bg.png", "ui_login.ab", "Texture2D"},
        {"UI/Login/bg.png", "ui_login.ab", "Sprite"},
        {"UI/Login/coin.sprite", "ui_login.ab", "Sprite"},
        {"UI/Common/button.png", "ui_common.ab", "Sprite"},
        {"UI/bg.png", "ui_bg.png.ab", "Texture2D"},
        {"Atlas/Common/gem.sprite", "atlas_common.ab", "Sprite"},
        {"Audio/click.wav", "audio.ab", "AudioClip"},
        {"Text/notes.txt", "text_notes.ab", "TextAsset"},
        {"Materials/glow.mat", "materials.ab", "Material"},
    };
    for (auto& c : cases) {
        std::string name;
        // ASSERT stops the test here, since the name it fills in is the bundle opened next.
        ASSERT_TRUE(BundleNaming::FormBundleName(c.path, table, name)) << c.path;
        EXPECT_EQ(name, c.bundle) << c.path;
        auto types = open(name)->TypesOf(BundleNaming::AssetNameOf(c.path));
        EXPECT_THAT(types, ::testing::Contains(*Engine::AssetTypeFromName(c.type))) << c.path;
    }

    // Scripts: one text asset per file, for both word sizes, grouped by first folder.
    for (const char* mode : {"lua32", "lua64"}) {
        const std::string m = mode;
        EXPECT_EQ(open(m + ".ab")->ReadEntry("main.lua.bytes", Engine::AssetType::TextAsset),
                  Read(project / "Lua/main.lua"));
        // Only the first folder goes into the bundle name and only the file name into the entry:
        // logic/battle/unit.lua is unit.lua.bytes in lua32_logic.ab. Two scripts of one name below
        // the same first folder would therefore collide, which the packer refuses.
        EXPECT_EQ(open(m + "_logic.ab")->ReadEntry("unit.lua.bytes", Engine::AssetType::TextAsset),
                  Read(project / "Lua/logic/battle/unit.lua"));
        EXPECT_TRUE(open(m + "_ui.ab")->Contains("login.lua.bytes"));
    }
    // The names are in byte order, where '.' sorts before '_', so lua32.ab comes ahead of
    // lua32_logic.ab.
    EXPECT_EQ(open("luaconfig.ab")->LoadAsset<Engine::TextAsset>("LuaConfig")->text(),
              "lua32.ab\nlua32_logic.ab\nlua32_ui.ab\nlua64.ab\nlua64_logic.ab\nlua64_ui.ab");

    auto manifest = open("index.ab")->LoadAsset<Engine::AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    EXPECT_THAT(manifest->GetAllDependencies("ui_login.ab"), ElementsAre("atlas_common.ab", "ui_common.ab"))
        << "from the template's asset references and the coin sprite's texture";
    EXPECT_THAT(manifest->GetAllDependencies("materials.ab"), ElementsAre("ui_common.ab"));
    EXPECT_THAT(manifest->GetAllDependencies("ui_common.ab"), ElementsAre());
    EXPECT_THAT(manifest->GetAllAssetBundles(), ::testing::Contains("luaconfig.ab"));
    EXPECT_TRUE(open("patch.ab")->LoadAsset<Engine::Texture2D>("bg")) << "the fallback pictures of Patch/";
}

TEST_F(Packer, TheArchiveHoldsTheCacheFolder) {
    PackResult r = PackTo(root / "out", true);
    const std::string zip = Read(root / "out/shipped/ab.zip");
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // libarchive reads straight from this buffer, so zip has to stay alive and unchanged until
    // archive_read_free.
    ASSERT_EQ(archive_read_open_memory(a, zip.data(), zip.size()), ARCHIVE_OK);
    std::vector<std::string> names;
    struct archive_entry* e;
    // The loop ends on any result other than ARCHIVE_OK, an error as well as the normal end. An
    // archive that breaks off early is caught afterwards, when the names are compared with
    // shippedFiles.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        names.push_back(archive_entry_pathname(e));
        // The buffer gets the size declared in the entry's header, so a wrong size or a short read
        // shows up as a difference from the cache file.
        std::string bytes(static_cast<size_t>(archive_entry_size(e)), '\0');
        archive_read_data(a, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, Read(root / "out/shipped/cache" / names.back())) << names.back();
        EXPECT_GT(bytes.size(), 0u) << "an empty entry would stop the extraction worker";
    }
    archive_read_free(a);
    // Order counts here too: entries must follow the sequence of shippedFiles.
    EXPECT_EQ(names, r.shippedFiles);

    PackTo(root / "out", false);
    EXPECT_FALSE(fs::exists(root / "out/shipped/ab.zip")) << "without --zip no stale archive is left";
}

TEST_F(Packer, OptionsAndProjectFilesShapeTheServerFolder) {
    // --server points the shipped setting file and the configuration at the given address.
    PackTo(root / "out", false, "http://127.0.0.1:4567");
    // The address was given without a final slash. The setting file gets it with /config/ added,
    // while config.txt gets it with just the slash.
    EXPECT_THAT(Read(root / "out/shipped/Setting.xml"),
                HasSubstr("server=\"http://127.0.0.1:4567/config/\""));
    EXPECT_THAT(Read(root / "out/shipped/Setting.xml"), HasSubstr("version=\"1.0.0\""));
    EXPECT_THAT(Read(root / "out/server/config/1.0.0/config.txt"),
                HasSubstr("URL_RESOURCES_SERVER=http://127.0.0.1:4567/\n"));

    // A bundle named in PatchBundles.txt goes to the server only, listed in pversion.txt.
    Write(project / "PatchBundles.txt", "# late content\ntext_items.ab\n");
    // A removed asset takes its bundle away from both folders.
    fs::remove(Asset("UI/bg.png"));
    // This packs over the previous output, where both bundles were still in the shipped cache. The
    // checks for missing files below thus prove that stale bundles are deleted, not merely left
    // unwritten.
    PackResult r = PackTo(root / "out");
    EXPECT_THAT(r.patchFiles, ElementsAre("text_items.ab"));
    EXPECT_FALSE(fs::exists(root / "out/shipped/cache/text_items.ab"));
    EXPECT_TRUE(fs::exists(root / "out/server/android/text_items.ab"));
    EXPECT_THAT(Read(root / "out/server/android/pversion.txt"), ::testing::StartsWith("text_items.ab|"));
    EXPECT_THAT(Read(root / "out/shipped/cache/version.txt"), ::testing::Not(HasSubstr("text_items.ab")));
    EXPECT_FALSE(fs::exists(root / "out/shipped/cache/ui_bg.png.ab"));
    EXPECT_FALSE(fs::exists(root / "out/server/android/ui_bg.png.ab"));

    // A game's own library folders join the project's scripts.
    Write(root / "lib/mylib.lua", "return {}");
    // PackTo has no parameter for library folders, so the options are filled in by hand and reused
    // for the clash below.
    PackOptions o;
    o.project = project;
    o.out = root / "out";
    o.luaLibs = {root / "lib"};
    Pack(o);
    auto top = Engine::AssetBundle::Open((root / "out/shipped/cache/lua64.ab").string());
    EXPECT_TRUE(top->Contains("mylib.lua.bytes"));
    top->Unload(false);
    // A library's top-level script shares the top bundle with the project's own, so this file
    // meets Lua/main.lua there, with different content.
    Write(root / "lib/main.lua", "-- another main");
    try {
        Pack(o);
        // Reached only when Pack returns normally; without it a pack that wrongly succeeded would
        // pass the test unnoticed.
        ADD_FAILURE() << "a script there twice was packed";
    } catch (const PackError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the script 'main.lua' is there twice"));
    }
}

TEST_F(Packer, BadProjectsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        // The lambda captures by reference and runs inside the loop, after the project has been
        // restored, not when the table is built.
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"scripts of one name", [&] { Write(project / "Lua/logic/other/unit.lua", "return 1"); },
         "'Lua/logic/battle/unit.lua' and 'Lua/logic/other/unit.lua' both become the TextAsset "
         "'unit.lua.bytes' of the "
         "bundle 'lua32_logic.ab'"},
        {"assets of one name",
         [&] {
             Write(Asset("UI/Login/panel.png"), Read(Asset("UI/Common/panel.png")));
             // The copied picture alone is no clash: under UI|3 the two panels go to ui_common.ab
             // and ui_login.ab. With UI|1 both land in ui.ab.
             Write(project / "AssetConfig.txt", "UI|1\nAtlas/Common|1\nAudio|1\nText|2\nMaterials|1");
         },
         "'Assets/Quarzel/Assets/UI/Common/panel.png' and 'Assets/Quarzel/Assets/UI/Login/panel.png' both "
         "become the Texture2D 'panel' of the bundle 'ui.ab'"},
        {"uncovered asset", [&] { Write(Asset("Other/x.txt"), "x"); },
         "Assets/Quarzel/Assets/Other/x.txt: no rule of AssetConfig.txt names its bundle"},
        {"missing reference",
         [&] {
             Write(
                 Asset("UI/Login/Extra.prefab"),
                 R"({"components": [{"type": "Image", "fields": {"sprite": {"asset": "UI/Common/gone.png"}}}]})");
         },
         "UI/Login/Extra.prefab: refers to 'UI/Common/gone.png', which is not in Assets/Quarzel/Assets/"},
        {"rule 4", [&] { Write(project / "AssetConfig.txt", "UI|3\nText|4\n"); },
         "AssetConfig.txt line 2: rule 4 (1, 2 or 3)"},
        {"three folders", [&] { Write(project / "AssetConfig.txt", "UI/Login/Deep|1"); },
         "line 1: the key 'UI/Login/Deep' is not a folder or two folders"},
        {"repeated key", [&] { Write(project / "AssetConfig.txt", "UI|3\r\n# x\r\nUI|1\r\n"); },
         "AssetConfig.txt line 3: the key 'UI' is there twice"},
        {"no bar", [&] { Write(project / "AssetConfig.txt", "UI 3"); },
         "AssetConfig.txt line 1: no '|' in 'UI 3'"},
        {"lua bundle",
         [&] {
             // LuaFx needs a rule of its own, or the pack would stop at an uncovered asset. The
             // other rules are repeated so that the fixture's remaining assets stay covered.
             Write(project / "AssetConfig.txt",
                   "UI|3\nLuaFx|1\nAtlas/Common|1\nAudio|1\nText|2\nMaterials|1");
             Write(Asset("LuaFx/a.txt"), "a");
         },
         "its bundle name 'luafx.ab' is kept for the system's own bundles"},
        {"broken picture",
         [&] { Write(Asset("UI/Common/panel.png"), Read(Asset("UI/Common/panel.png")).substr(0, 40)); },
         "UI/Common/panel.png: the PNG is cut short"},
        {"sprite outside",
         [&] {
             Write(Asset("UI/Login/coin.sprite"),
                   R"({"texture": "Atlas/Common/icons.png", "rect": [24, 0, 16, 16]})");
         },
         "is not inside the texture"},
        {"sprite of nothing",
         [&] { Write(Asset("UI/Login/coin.sprite"), R"({"texture": "Atlas/Common/none.png"})"); },
         "\"texture\" must name a PNG"},
        {"bad sidecar", [&] { Write(Asset("UI/Common/button.png.json"), R"({"border": [40, 0, 0, 0]})"); },
         "the border does not fit"},
        {"bad template", [&] { Write(Asset("UI/Login/LoginView.prefab"), "{ oops"); },
         "UI/Login/LoginView.prefab"},
        {"no setting", [&] { fs::remove(project / "Setting.xml"); }, "Setting.xml: missing"},
        {"setting xml", [&] { Write(project / "Setting.xml", "<setting version='1.0.0'"); },
         "Setting.xml: bad XML"},
        {"version", [&] { Write(project / "Setting.xml", "<setting version='../up' server='x/config/'/>"); },
         "the version '../up' cannot name a folder"},
        {"server",
         [&] {
             Write(project / "Setting.xml", "<setting version='1' server='http://h/cfg/'/>");
             Write(project / "config.txt", "A=1");
         },
         "does not end in \"config/\""},
        {"patch list", [&] { Write(project / "PatchBundles.txt", "nothing.ab"); },
         "'nothing.ab' is not a content bundle"},
    };
    for (auto& c : cases) {
        // Starting from a clean copy keeps the damage of earlier cases from adding up, so the
        // message can only come from this case's change.
        fs::remove_all(project);
        fs::copy(fs::path(QZ_TEST_SOURCE_DIR) / "tests/fixtures/game", project, fs::copy_options::recursive);
        c.damage();
        // Each case has its own output folder, so the final check that it does not exist speaks
        // for this case alone.
        const fs::path out = root / (std::string("out-") + c.name);
        try {
            PackTo(out);
            ADD_FAILURE() << c.name << ": packed";
        } catch (const PackError& e) {
            // Only PackError is caught; an exception of another type ends the whole test as a
            // failure.
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
        }
        EXPECT_FALSE(fs::exists(out)) << c.name << ": nothing is written";
    }
}

// Packs carry source, which either VM runs: a precompiled script is refused, and one compiled for the
// other VM is named as such.
TEST_F(Packer, APrecompiledScriptIsRefusedNamingTheOtherVmsBytecode) {
    using Engine::LuaTests::ForeignChunk;
    using Engine::LuaTests::OwnChunk;
    Write(project / "Lua/logic/battle/unit.lua", OwnChunk());
    try {
        PackTo(root / "own");
        ADD_FAILURE() << "a precompiled script packed";
    } catch (const PackError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Lua/logic/battle/unit.lua: compiled Lua (bytecode) is not packed"));
    }
    Write(project / "Lua/logic/battle/unit.lua", ForeignChunk());
    try {
        PackTo(root / "foreign");
        ADD_FAILURE() << "the other VM's bytecode packed";
    } catch (const PackError& e) {
        // The expected text is put together from the VM this test is built with, so the same check
        // holds whichever of the two VMs that is.
        EXPECT_THAT(e.what(), HasSubstr(std::string("Lua/logic/battle/unit.lua: precompiled as ") +
                                        Engine::LuaVm::Describe(Engine::LuaVm::KindOf(ForeignChunk())) +
                                        ", which this host (" + Engine::LuaVm::Name() + ") cannot load"));
    }
    EXPECT_FALSE(fs::exists(root / "own"));
    EXPECT_FALSE(fs::exists(root / "foreign"));
}

}  // namespace
}  // namespace ToolsTest
