// The asset manager on packed bundles: naming by the packing table, reference counts with dependencies,
// the path configuration, typed loads, and what happens with missing, damaged and hostile input.
#include <gmock/gmock.h>

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/BundleTypes.h"
#include "engine/core/Files.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/AssetMetrics.h"
#include "tests/assets/AssetsTestKit.h"

namespace AssetsTest {
namespace {

using Engine::AssetType;
using Engine::LogLevel;
using ::testing::HasSubstr;

// The path that was asked for follows this beginning directly, so the tests append it to match one
// particular look-up.
const std::string FAILED_NAME = "Failed to get AssetBundle name: ";

// The number after the bar chooses how much of the path names the bundle. Rule 1 uses the key
// alone, rule 2 the path up to its first dot, and rule 3 the key plus one more segment. The result
// is in lower case with "_" for "/" and ".ab" added: under "UI|3", "UI/Login/View.png" gives
// "ui_login.ab".
TEST_F(AssetsFixture, PackingRulesNameBundlesByOneAndTwoFolderKeys) {
    struct Case {
        const char* path;
        const char* bundle;  // "" for a failed look-up
    };
    // Each table gives the same two keys another rule, so that one-folder and two-folder keys are
    // tried under all three rules.
    struct Table {
        const char* text;
        std::vector<Case> cases;
    } tables[] = {
        {"UI|1\nAtlas/Common|1",
         {{"UI/Login/View.png", "ui.ab"},
          {"UI", "ui.ab"},
          {"Atlas/Common/icon.png", "atlas_common.ab"},
          {"Atlas/icon.png", ""},  // two segments: no two-folder key can match
          {"Atlas/Other/icon.png", ""},
          {"Audio/click.wav", ""}}},
        {"UI|2\nAtlas/Common|2",
         {{"UI/Login/View.png", "ui_login_view.ab"},
          {"UI/ver1.2/a.png", "ui_ver1.ab"},  // the cut is at the first "." anywhere
          {"Atlas/Common/icon.png", "atlas_common_icon.ab"}}},
        {"UI|3\nAtlas/Common|3",
         {{"UI/Login/View.png", "ui_login.ab"},
          {"UI/bg.png", "ui_bg.png.ab"},  // the second segment may be the file itself
          {"UI", ""},                     // rule 3 needs a second segment
          {"Atlas/Common/Heroes/a.png", "atlas_common_heroes.ab"},
          {"Atlas/Common/a.png", "atlas_common_a.png.ab"}}},
    };
    for (auto& t : tables) {
        UseShipped(Pack(t.text));
        AssetManager& am = Manager();
        for (auto& c : t.cases) {
            // Messages are checked per row; without this, a failure from an earlier row could
            // answer for a later one.
            log.Clear();
            EXPECT_EQ(am.GetAssetBundleName(c.path), c.bundle) << t.text << " / " << c.path;
            // True for the empty string, so the failure line has to appear for exactly the rows
            // that expect no name, and must be absent for the others.
            EXPECT_EQ(log.Contains(FAILED_NAME + c.path), *c.bundle == 0) << c.path;
        }
        // The packing table belongs to the manager, so the next table needs a new one.
        Engine::Object::DestroyImmediate(manager.Shared());
    }
}

// The order of the calls is the test: the lower-case path has to fail before the exact spelling
// succeeds, because that success stores the name under a key that ignores case, and the same
// lower-case path is then answered from it.
TEST_F(AssetsFixture, KeysAreCaseSensitiveButTheMemoIsNot) {
    UseShipped(Pack("UI|3"));
    AssetManager& am = Manager();
    // Asked twice on purpose; each call must search the table again and log its own failure.
    EXPECT_EQ(am.GetAssetBundleName("ui/login/view.png"), "");
    EXPECT_EQ(am.GetAssetBundleName("ui/login/view.png"), "");
    EXPECT_EQ(log.Count(LogLevel::Info, FAILED_NAME + "ui/login/view.png"), 2) << "failures are not memoised";
    EXPECT_EQ(am.GetAssetBundleName("UI/Login/View.png"), "ui_login.ab");
    EXPECT_EQ(am.GetAssetBundleName("ui/login/view.png"), "ui_login.ab") << "served from the memo";
    EXPECT_EQ(am.GetAssetBundleName("UI/LOGIN/VIEW.PNG"), "ui_login.ab");
}

// The numbers 4, 0 and -1 are valid integers, so Initialize accepts the table and the failure
// shows only when a name is looked up. The extra field on the last line does not stop the table
// from being read either.
TEST_F(AssetsFixture, RulesOutsideOneToThreeNameNothing) {
    // The packer refuses such a table, so this one is written by hand, as a server could send it.
    Engine::AssetBundleWriter w;
    // Three lines, each with a rule outside the range; the paths below hit each of the three keys.
    w.Add("AssetConfig", AssetType::TextAsset, "UI|4\nAtlas/Common|0\nFx|-1|extra");
    w.Write(AppConst::CachePath() + "assetconfig.ab");
    AssetManager& am = Manager();
    for (const char* path : {"UI/a.png", "UI", "Atlas/Common/x/y.png", "Fx/boom.png"}) {
        EXPECT_EQ(am.GetAssetBundleName(path), "") << path;
        EXPECT_TRUE(log.Contains(FAILED_NAME + path)) << path;
    }
}

// The fixture game: ui_login.ab depends on ui_common.ab and atlas_common.ab (see tests/fixtures/README.md).
const std::string X = "ui_login.ab", D = "ui_common.ab", A = "atlas_common.ab";

// Loading a bundle again raises its own count but not those of its dependencies. Two loads of X
// give X 2, D 1 and A 1, so the dependencies must be let go only when X itself reaches 0.
TEST_F(AssetsFixture, ADependencyIsHeldOnceByEachLoadedDependent) {
    AssetManager& am = Manager();
    // The counts below mean something only if the fixture still has these two dependencies, so the
    // test stops here if it does not.
    ASSERT_THAT(am.manifest()->GetAllDependencies(X), ::testing::UnorderedElementsAre(D, A));

    ASSERT_TRUE(am.LoadAssetBundle(X));
    ASSERT_TRUE(am.LoadAssetBundle(X));
    EXPECT_EQ(am.ReferenceCount(X), 2);
    EXPECT_EQ(am.ReferenceCount(D), 1);
    EXPECT_EQ(am.ReferenceCount(A), 1);

    // X falls from 2 to 1 and is still loaded, so D and A must stay.
    am.UnloadAssetBundle(X);
    EXPECT_EQ(am.ReferenceCount(X), 1);
    EXPECT_EQ(am.ReferenceCount(D), 1);
    EXPECT_EQ(LineOf("Unload AssetBundle: "), -1) << "nothing unloaded yet";

    // X reaches 0 here and takes its hold on D and A with it, which empties the cache.
    am.UnloadAssetBundle(X);
    EXPECT_TRUE(am.assetCache().empty());
    // The positions of the two messages in the log show the order of unloading; a negative
    // position means the message is missing.
    const long d = LineOf("Unload AssetBundle: " + D), x = LineOf("Unload AssetBundle: " + X);
    ASSERT_GE(d, 0);
    EXPECT_GT(x, d) << "the dependency goes first, then the bundle";
    am.UnloadAssetBundle(X);  // not cached: nothing happens
}

// D is counted once for the direct load and once for X, which makes 2. Unloading X takes back only
// its own share, so D stays at 1, while A, held by X alone, goes. A bundle that is not loaded
// reports a count of 0.
TEST_F(AssetsFixture, ADirectlyLoadedDependencyKeepsItsOwnCount) {
    AssetManager& am = Manager();
    am.LoadAssetBundle(D);
    am.LoadAssetBundle(X);
    EXPECT_EQ(am.ReferenceCount(D), 2);
    am.UnloadAssetBundle(X);
    EXPECT_EQ(am.ReferenceCount(D), 1);
    EXPECT_EQ(am.ReferenceCount(X), 0);
    EXPECT_EQ(am.ReferenceCount(A), 0) << "the other dependency had no other holder";
}

// GetAssetBundle loads a bundle only when it is not cached and adds no count for one that is.
// LoadAssetBundle is different: it adds one on each call and needs an unload for each.
TEST_F(AssetsFixture, RepeatedGetAssetBundleHoldsOneCount) {
    AssetManager& am = Manager();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(am.GetAssetBundle(X));
    EXPECT_EQ(am.ReferenceCount(X), 1);
    EXPECT_EQ(am.ReferenceCount(D), 1);
    EXPECT_TRUE(am.LoadSprite("UI/Login/bg.png"));
    EXPECT_EQ(am.ReferenceCount(X), 1) << "asset loads go through GetAssetBundle";
}

// LoadUncachedAsset gives back whatever it took, so the counts afterwards equal those before,
// whether the bundle was free or already held.
TEST_F(AssetsFixture, UncachedLoadsLeaveTheCountsAsTheyWere) {
    AssetManager& am = Manager();
    auto text = am.LoadUncachedAsset("Text/notes.txt");
    ASSERT_TRUE(text);
    EXPECT_TRUE(am.assetCache().empty()) << "nobody held the bundle: it is unloaded again";
    EXPECT_THAT(text.As<Engine::TextAsset>()->text(), HasSubstr("Fixture notes"));
    EXPECT_TRUE(log.Contains("Load 'notes' in the AssetBundle 'text_notes.ab'."));

    // This sprite's texture is in another bundle, so the load works only if the dependencies are
    // there while it is being read.
    auto coin = am.LoadUncachedAsset("UI/Login/coin.sprite");
    ASSERT_TRUE(coin) << "dependencies are loaded for the moment the asset is read";
    EXPECT_TRUE(am.assetCache().empty());
    EXPECT_TRUE(coin.As<Engine::Sprite>()->texture()) << "the asset outlives its bundle";

    // Now X has a holder. The uncached load must leave that hold alone: unloading the bundle
    // outright would take it away from the holder.
    am.LoadAssetBundle(X);
    am.LoadUncachedAsset("UI/Login/LoginView.prefab");
    EXPECT_EQ(am.ReferenceCount(X), 1);
    EXPECT_EQ(am.ReferenceCount(D), 1);
}

TEST_F(AssetsFixture, ThePathConfigurationChoosesTheFolder) {
    // A copy in the cache folder exists in both cases; only the path configuration decides.
    fs::copy_file(fs::path(QZ_FIXTURE_GAME) / "shipped/cache" / D, AppConst::CachePath() + D);
    // The first round leaves the bundle unlisted and expects the shipped folder; the second lists
    // it and expects the cache folder.
    for (bool listed : {false, true}) {
        log.Clear();
        AssetManager& am = Manager();
        if (listed) am.InitPathConfig({{D, false}});  // only the key counts, not the flag
        am.LoadAssetBundle(D);
        const std::string expected = (listed ? AppConst::CachePath() : AppConst::StreamPath()) + D;
        EXPECT_TRUE(log.Contains("Load AssetBundle: " + expected)) << "listed=" << listed;
        EXPECT_EQ(am.GetAssetBundlePath(D), expected);
        // A loaded bundle would be served from the cache without a new load message, so the next
        // round starts with a new manager.
        Engine::Object::DestroyImmediate(manager.Shared());
    }
}

// Initialize must not replace a configuration that is already there: X was listed and resolves to
// the cache folder, D was not and resolves to the shipped one.
TEST_F(AssetsFixture, ThePathConfigurationSetBeforeInitializeStays) {
    // Built by hand, because the configuration has to go in between creating the manager and
    // initializing it.
    manager = main->AddComponent<AssetManager>();
    manager->mPathConfig = AssetManager::PathConfig{{X, true}};
    manager->Initialize();
    EXPECT_EQ(manager->GetAssetBundlePath(X), AppConst::CachePath() + X);
    EXPECT_EQ(manager->GetAssetBundlePath(D), AppConst::StreamPath() + D);
}

// The flag decides about assets already handed out. With false they outlive the bundle, and with
// true they are destroyed, so a reference to one tests as false.
TEST_F(AssetsFixture, UnloadAllEmptiesTheCacheAndDisposesOnRequest) {
    AssetManager& am = Manager();
    // Clears what creating the manager logged, so that the entries below can come only from the
    // unload call.
    log.Clear();
    am.UnloadAllAssetBundle(true);
    EXPECT_TRUE(log.Entries().empty()) << "an empty cache: nothing happens, nothing is logged";

    for (bool dispose : {false, true}) {
        // The cache was emptied by the round before, so the sprite is loaded anew from a bundle
        // that is read again.
        auto sprite = am.LoadSprite("UI/Common/button.png");
        ASSERT_TRUE(sprite);
        am.UnloadAllAssetBundle(dispose);
        EXPECT_TRUE(am.assetCache().empty());
        EXPECT_EQ(static_cast<bool>(sprite), !dispose) << "dispose=" << dispose;
    }
    EXPECT_TRUE(am.GetAssetBundleName("UI/Login/View.png") == "ui_login.ab") << "the table stays";
}

// Goes through the typed loads with one manager, so the counts build up from step to step and the
// order of the blocks matters for the checks on D and X.
TEST_F(AssetsFixture, TypedLoadsGiveEachAssetKind) {
    AssetManager& am = Manager();
    // The material's bundle depends on ui_common.ab, which holds the texture. Loading the material
    // therefore brings D in with a count of 1, and resolving the texture must not add a second.
    auto glow = am.LoadMaterial("Materials/glow.mat");
    ASSERT_TRUE(glow);
    ASSERT_TRUE(glow->mainTexture()) << "the material's texture came through the manager's asset resolver";
    EXPECT_EQ(glow->mainTexture()->name(), "panel");
    EXPECT_EQ(am.ReferenceCount(D), 1)
        << "the resolver's GetAssetBundle found ui_common.ab loaded as a dependency";

    auto button = am.LoadSprite("UI/Common/button.png");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->border(), (Engine::Vector4{4, 4, 4, 4})) << "from the sprite's sidecar file";

    auto bg = am.LoadTexture("UI/Login/bg.png");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->width(), 64);
    // Rows count upwards from the bottom, so y 0 is the blue end of the picture and y 31 lies in
    // the red part.
    EXPECT_EQ(bg->GetPixel32(0, 0), (Engine::Color32{0, 0, 255, 255})) << "the picture's bottom row is blue";
    EXPECT_EQ(bg->GetPixel32(0, 31), (Engine::Color32{255, 0, 0, 255}));

    auto coin = am.LoadSprite("UI/Login/coin.sprite");
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->texture()->name(), "icons") << "its texture came from atlas_common.ab";
    EXPECT_EQ(coin->texture()->GetPixel32(0, 0), (Engine::Color32{255, 220, 0, 255}));

    auto click = am.LoadAudioClip("Audio/click.wav");
    ASSERT_TRUE(click);
    EXPECT_FLOAT_EQ(click->length(), 0.1f);
    EXPECT_THAT(am.LoadText("Text/items.csv")->text(), HasSubstr("sword"));

    auto view = am.LoadAsset("UI/Login/LoginView.prefab");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->TypeName(), std::string("ObjectTemplate"));
    EXPECT_EQ(am.LoadAsset("UI/Common/button.png")->TypeName(), std::string("Texture2D"))
        << "not a prefab: the first asset of the name";

    // This form takes the bundle's file name and the asset's name as they are, without going
    // through the packing table.
    EXPECT_TRUE(am.LoadAsset<Engine::TextAsset>("luaconfig.ab", "LuaConfig"));
    // The bundle does hold something named "bg", as the texture load above shows, but no text
    // asset. A name with the wrong type counts as not found.
    EXPECT_FALSE(am.LoadAsset<Engine::TextAsset>(X, "bg"));
    EXPECT_TRUE(log.Contains("Load Asset 'bg' in 'ui_login.ab' Failed!!"));
    // The bundle name can be worked out here and only the asset is missing, unlike the "Nowhere"
    // path below, where no key matches and the look-up itself fails.
    EXPECT_FALSE(am.LoadSprite("UI/Login/nothing.png"));
    EXPECT_TRUE(log.Contains("Load Asset 'UI/Login/nothing.png' Failed!!"));
    EXPECT_FALSE(am.LoadTexture("Nowhere/x.png"));
    EXPECT_TRUE(log.Contains(FAILED_NAME + "Nowhere/x.png"));
    EXPECT_EQ(am.ReferenceCount(X), 1) << "a missing asset leaves its bundle loaded";

    // The same object must come back, not a second copy, hence the comparison of raw pointers.
    auto resolved = Engine::GetAssetResolver()("Sprite", "UI/Common/button.png");
    EXPECT_EQ(resolved.Raw(), button.Raw()) << "templates find bundled assets by their path";
}

// Each row spoils one data file and names the part of the message that has to tell which file or
// table line is at fault. Initialize reports these by throwing Engine::Error, and the manager must
// not count as initialized afterwards.
TEST_F(AssetsFixture, InitializeNeedsBothDataFilesAndAWellFormedTable) {
    const fs::path cache = AppConst::CachePath();
    // A sound bundle with the packing table in it but no manifest, so copying it over the index
    // gives a file that loads and still lacks what is needed.
    const std::string good = fs::path(QZ_FIXTURE_GAME) / "shipped/cache/assetconfig.ab";
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"no index", [&] { fs::remove(cache / "index.ab"); },
         "cannot load the bundle manifest '" + (cache / "index.ab").string()},
        {"no table", [&] { fs::remove(cache / "assetconfig.ab"); },
         "cannot load the packing table '" + (cache / "assetconfig.ab").string()},
        {"index without manifest",
         [&] { fs::copy_file(good, cache / "index.ab", fs::copy_options::overwrite_existing); },
         "holds no AssetBundleManifest"},
        {"table without text",
         [&] {
             // The swap the other way round: the index loads as a bundle but has no text asset of
             // the wanted name.
             fs::copy_file(cache / "index.ab", cache / "assetconfig.ab",
                           fs::copy_options::overwrite_existing);
         },
         "holds no text asset AssetConfig"},
        {"bad line",
         [&] {
             Engine::AssetBundleWriter w;
             w.Add("AssetConfig", AssetType::TextAsset, "UI|3\nAtlas|three");
             w.Write((cache / "assetconfig.ab").string());
         },
         (cache / "assetconfig.ab").string() + ": AssetConfig line 2: 'three' is not a 32-bit integer"},
        {"final line feed",
         [&] {
             Engine::AssetBundleWriter w;
             // A line feed at the end starts one more line, which is empty and refused. A table
             // must therefore end with its last entry.
             w.Add("AssetConfig", AssetType::TextAsset, "UI|3\n");
             w.Write((cache / "assetconfig.ab").string());
         },
         "line 2 is empty"},
        {"repeated key",
         [&] {
             Engine::AssetBundleWriter w;
             // The rules differ, so taking either line silently would change bundle names; the
             // message gives both line numbers.
             w.Add("AssetConfig", AssetType::TextAsset, "UI|3\nUI|1");
             w.Write((cache / "assetconfig.ab").string());
         },
         "line 2: the key 'UI' is already on line 1"},
        {"no bar",
         [&] {
             Engine::AssetBundleWriter w;
             w.Add("AssetConfig", AssetType::TextAsset, "UI 3");
             w.Write((cache / "assetconfig.ab").string());
         },
         "line 1: no '|' in 'UI 3'"},
    };
    for (auto& c : cases) {
        // Puts good data files back first, as the damage of the round before stays on disk and
        // could raise the wrong error.
        UseShipped(fs::path(QZ_FIXTURE_GAME) / "shipped");
        c.damage();
        manager = main->AddComponent<AssetManager>();
        // The message is checked as well as the type, hence the try block. ADD_FAILURE does not
        // end the test, so the remaining rows still run.
        try {
            manager->Initialize();
            ADD_FAILURE() << c.name << ": Initialize went through";
        } catch (const Engine::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
        }
        EXPECT_FALSE(manager->isInit) << c.name;
        // The half-initialized manager is removed from the main object before the next row adds
        // its own.
        Engine::Object::DestroyImmediate(manager.Shared());
    }
}

// A file that cannot be read as a bundle gives null and a log line instead of an exception, and
// the failed bundle takes no place in the cache.
TEST_F(AssetsFixture, DamagedOrForeignBundleFilesGiveNull) {
    const fs::path shipped = root / "shipped";
    // The damage goes into a copy, so the fixture game used by the other tests stays whole.
    fs::copy(fs::path(QZ_FIXTURE_GAME) / "shipped", shipped, fs::copy_options::recursive);
    UseShipped(shipped);
    const fs::path cache = shipped / "cache";
    const std::string good = Engine::Files::Read((cache / D).string()).value();
    WriteFile(cache / "text_notes.ab", good.substr(0, good.size() / 2));  // truncated
    // Replaces the four bytes at offset 8 in a copy of a good bundle. The length is given
    // explicitly because the zero bytes would otherwise end the string after its first character.
    WriteFile(cache / "audio.ab",
              std::string(good).replace(8, 4, "\x09\0\0\0", 4));  // another format version
    // An XML file under a bundle's name: readable, but not a bundle at all.
    fs::copy_file(shipped / "Setting.xml", cache / "materials.ab",
                  fs::copy_options::overwrite_existing);  // foreign
    AssetManager& am = Manager();
    for (const char* name : {"text_notes.ab", "audio.ab", "materials.ab"}) {
        EXPECT_FALSE(am.LoadAssetBundle(name)) << name;
        EXPECT_TRUE(log.Contains("Load AssetBundle failed: " + (cache / name).string())) << name;
    }
    // Asking for an asset of the damaged bundle gives null as well, with a message that names both
    // the asset and the bundle.
    EXPECT_FALSE(am.LoadText("Text/notes.txt"));
    EXPECT_TRUE(
        log.Contains("Load 'Text/notes.txt' failed! Please load the AssetBundle 'text_notes.ab' first."));
    // materials.ab depends on ui_common.ab: that dependency was loaded and stays counted.
    EXPECT_EQ(am.ReferenceCount(D), 1);
    // That one entry is D; none of the three failed bundles was cached.
    EXPECT_EQ(am.assetCache().size(), 1u);
}

// Bundle names are checked before they become file paths, both when given by a caller and when
// read from the manifest's dependency list.
TEST_F(AssetsFixture, NamesThatWouldLeaveTheBundleFolderAreRefused) {
    // A manifest from the server that sends a dependency outside the folder.
    Engine::AssetBundleWriter w;
    w.Add(
        "AssetBundleManifest", AssetType::AssetBundleManifest,
        R"({"bundles": [{"name": "ui_common.ab", "dependencies": ["../../secret.ab"]}, {"name": "../../secret.ab"}]})");
    w.Write(AppConst::CachePath() + "index.ab");
    // A complete, loadable bundle is put there, so that a null result cannot be explained by a
    // damaged file.
    WriteFile(root / "secret.ab", Engine::Files::Read(AppConst::CachePath() + "luaconfig.ab").value());
    AssetManager& am = Manager();
    // Covers a step up, an absolute path, a climb that starts inside a subfolder, the bare parent
    // and a Windows drive path.
    for (const char* name : {"../index.ab", "/etc/passwd", "a/../../index.ab", "..", "C:\\x.ab"}) {
        log.Clear();
        EXPECT_FALSE(am.LoadAssetBundle(name)) << name;
        EXPECT_TRUE(log.Contains(std::string("Load AssetBundle refused: '") + name +
                                 "' would leave the bundle folder"))
            << name;
    }
    // The manifest lists the outside file as a dependency of D. Only that dependency is refused; D
    // loads without it.
    EXPECT_TRUE(am.LoadAssetBundle(D)) << "the bundle itself still loads";
    EXPECT_EQ(am.assetCache().count("../../secret.ab"), 0u);
}

// Destroying the manager works like unloading with dispose set to false: the bundles go, and
// assets already handed out stay usable.
TEST_F(AssetsFixture, DestroyingTheManagerUnloadsItsBundlesAndKeepsTheirAssets) {
    AssetManager& am = Manager();
    auto sprite = am.LoadSprite("UI/Common/button.png");
    // Holding this reference does not keep the bundle alive; it tests as false once the manager
    // has unloaded it.
    Engine::Ref<Engine::AssetBundle> bundle = am.GetAssetBundle(D);
    Engine::Object::DestroyImmediate(manager.Shared());
    EXPECT_FALSE(bundle);
    EXPECT_TRUE(sprite);
}

// Calls the manager through the type registry, the way a script reaches it, to check the
// conversions of the binding: an empty name becomes nil, an asset becomes an object, and a list
// becomes the path configuration.
TEST_F(AssetsFixture, ScriptsSeeNilForAFailedNameAndTheToolkitSeesSpriteSizes) {
    Engine::TypeRegistry r;
    // Base types are registered before the types that name them: MonoBehaviour for Manager, then
    // the manager's own binding at the end.
    Engine::RegisterCoreTypes(r);
    r.Class<Quarzel::Manager>("Manager").Base("MonoBehaviour");
    Engine::RegisterBundleTypes(r);
    Quarzel::AssetManager::Bind(r);
    AssetManager& am = Manager();
    Engine::Value good[] = {Engine::Value("UI/Login/View.png")}, bad[] = {Engine::Value("Nowhere/x.png")};
    // In C++ both look-ups return a string, and the failed one is empty. The binding has to turn
    // only that one into nil, so a script can test for it directly.
    EXPECT_EQ(r.Call(&am, "AssetManager", "GetAssetBundleName", good), Engine::Value("ui_login.ab"));
    EXPECT_TRUE(r.Call(&am, "AssetManager", "GetAssetBundleName", bad).IsNil());
    Engine::Value path[] = {Engine::Value("UI/Common/button.png")};
    auto sprite = r.Call(&am, "AssetManager", "LoadSprite", path);
    // Stops the test on a missing sprite, since the object is dereferenced right below.
    ASSERT_TRUE(sprite.ToObject());

    auto metrics = Engine::UI::GetAssetMetrics(*sprite.ToObject().Get());
    ASSERT_TRUE(metrics);
    // Layout code gets the sprite's size and border from its metrics, without needing the sprite
    // type itself.
    EXPECT_EQ(metrics->size, (Engine::Vector2{32, 16}));
    EXPECT_EQ(metrics->border, (Engine::Vector4{4, 4, 4, 4}));

    // C++ callers pass names with flags, but since only the name counts, a script's plain list is
    // enough: D moves from the shipped folder to the cache folder.
    Engine::Value names[] = {Engine::Value(Engine::ValueList{Engine::Value(D)})};
    r.Call(&am, "AssetManager", "InitPathConfig", names);
    EXPECT_EQ(am.GetAssetBundlePath(D), AppConst::CachePath() + D)
        << "scripts give the path configuration as a list";
}

}  // namespace
}  // namespace AssetsTest
