// What the writer packs, the reader gives back: every entry type, lookups by name and type, lazy reads,
// and what Unload does to the objects already handed out.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AudioClip.h"
#include "engine/bundle/Material.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "engine/types/Template.h"
#include "tests/engine/bundle/BundleTestKit.h"

namespace Engine::Tests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Uses the base fixture as it is. A test's locals, bundles and assets among them, are gone before
// TearDown resets the Runtime and removes the folder.
class RoundTrip : public BundleFixture {};

TEST_F(RoundTrip, EveryEntryTypeComesBackAsItWasPacked) {
    AssetBundleWriter w;
    // The length has to be given: the constructor that takes only a C string would stop at the NUL
    // and keep just "a". The five bytes also hold 0xff, which is not valid UTF-8, so a reader that
    // treated the entry as text would show up here.
    const std::string binary("a\0b\xff\n", 5);
    w.Add("notes", AssetType::TextAsset, binary);
    w.Add("bg", AssetType::Texture2D, MakePng(4, 3));
    SpriteSettings s;
    s.texture = "bg";
    s.hasRect = true;
    // Lies inside the 4 x 3 texture: x runs from 1 to 4 and y from 0 to 2.
    s.rect = {1, 0, 3, 2};
    // Packed as a fraction of the rect but read back in pixels: {0, 1} of a 3 x 2 rect becomes {0
    // * 3, 1 * 2} = {0, 2}, which is what pivot() is compared with below.
    s.pivot = {0, 1};
    s.pixelsPerUnit = 50;
    s.border = {1, 0, 1, 0};
    // Shares its name with the texture above. An entry is identified by name and type together, so
    // both fit in one bundle.
    w.Add("bg", AssetType::Sprite, s.ToJson());
    // The template opens with a // comment, which strict JSON forbids, so loading has to tolerate
    // it.
    w.Add("View", AssetType::ObjectTemplate, R"(// comment
        {"name": "View", "children": [{"name": "Child"}]})");
    // The colour has three components; the missing alpha is read back as 1.
    w.Add("glow", AssetType::Material,
          R"({"shader": "UI/Glow", "colors": {"_Color": [1, 0.5, 0]}, "floats": {"_P": 2}})");
    w.Add("click", AssetType::AudioClip, MakeWav(4000));
    auto bundle = AssetBundle::LoadFromFile(Write("all.ab", w));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "all.ab");
    // Six entries but five names, since "bg" is listed once for its two types. The names come
    // sorted by byte value, which puts "View" before the lower-case ones.
    EXPECT_EQ(bundle->entryCount(), 6);
    EXPECT_THAT(bundle->GetAllAssetNames(), ElementsAre("View", "bg", "click", "glow", "notes"));

    auto text = bundle->LoadAsset<TextAsset>("notes");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bytes(), binary) << "bytes are kept exactly, NUL and all";

    auto texture = bundle->LoadAsset<Texture2D>("bg");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 4);
    EXPECT_EQ(texture->height(), 3);
    // MakePng paints this pixel red last, over the pattern. Had the rows been flipped on the way,
    // the top-left pixel (0, 2, 7, 255) would be here instead.
    EXPECT_EQ(texture->GetPixel32(0, 0), (Color32{255, 0, 0, 255})) << "row order survives PNG";
    EXPECT_EQ(texture->GetPixel32(3, 2), (Color32{3, 2, 7, 255}));

    auto sprite = bundle->LoadAsset<Sprite>("bg");
    ASSERT_TRUE(sprite);
    // Compares addresses, which works because the local handle still holds the texture while the
    // sprite looks it up.
    EXPECT_EQ(sprite->texture().Raw(), texture.Raw()) << "the sprite shares the texture entry that is loaded";
    EXPECT_EQ(sprite->rect().x, 1);
    EXPECT_EQ(sprite->rect().width, 3);
    EXPECT_EQ(sprite->pivot(), (Vector2{0, 2}));
    EXPECT_EQ(sprite->pixelsPerUnit(), 50);
    EXPECT_EQ(sprite->border(), (Vector4{1, 0, 1, 0}));

    auto view = bundle->LoadAsset<ObjectTemplate>("View");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->document().at("children").at(0).at("name"), "Child");
    EXPECT_EQ(bundle->LoadAsset("View", "GameObject").Raw(), view.Raw())
        << "a prefab asked for as a scene object";

    auto glow = bundle->LoadAsset<Material>("glow");
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->shaderName(), "UI/Glow");
    EXPECT_EQ(glow->color(), (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(glow->GetFloat("_P"), 2);

    auto click = bundle->LoadAsset<AudioClip>("click");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->type(), AudioType::WAV);
    EXPECT_EQ(click->channels(), 1);
    EXPECT_EQ(click->frequency(), 8000);
    // 4000 samples at the kit's default 8000 Hz make half a second.
    EXPECT_FLOAT_EQ(click->length(), 0.5f);
}

TEST_F(RoundTrip, NamesAndTypesSelectEntries) {
    AssetBundleWriter w;
    // The sprite is added before the texture, so the untyped lookup below cannot get its Texture2D
    // answer from the order of adding.
    w.Add("bg", AssetType::Sprite, R"({"texture": "bg"})");
    w.Add("bg", AssetType::Texture2D, MakePng(2, 2));
    w.Add("Bg", AssetType::TextAsset, "upper");
    auto bundle = AssetBundle::LoadFromFile(Write("names.ab", w));
    ASSERT_TRUE(bundle);

    EXPECT_TRUE(bundle->LoadAsset<Texture2D>("bg"));
    EXPECT_TRUE(bundle->LoadAsset<Sprite>("bg"));
    EXPECT_EQ(bundle->LoadAsset("bg")->TypeName(), std::string("Texture2D"))
        << "untyped: the lowest type code";
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("Bg")->text(), "upper") << "names are case-sensitive";
    // "bg" exists, but only as a texture and a sprite. A wrong type, an unknown name and an
    // unknown type name each give an empty handle instead of throwing.
    EXPECT_FALSE(bundle->LoadAsset<TextAsset>("bg"));
    EXPECT_FALSE(bundle->LoadAsset<Texture2D>("missing"));
    EXPECT_FALSE(bundle->LoadAsset("bg", "NoSuchType"));
    EXPECT_TRUE(bundle->Contains("Bg"));
    // A prefix of an existing name is no match.
    EXPECT_FALSE(bundle->Contains("b"));
    EXPECT_EQ(bundle->LoadAllAssets<Texture2D>().size(), 1u);
    EXPECT_EQ(bundle->LoadAllAssets().size(), 3u);
    // The writer still takes calls after Write, and refuses the repeated pair in Add itself,
    // whatever the new content is.
    EXPECT_THROW(w.Add("bg", AssetType::Sprite, "{}"), BundleError) << "a name of one type goes in once";
}

TEST_F(RoundTrip, LoadedObjectsAreSharedWhileHeldAndFreshAfterwards) {
    AssetBundleWriter w;
    w.Add("t", AssetType::TextAsset, "x");
    auto bundle = AssetBundle::LoadFromFile(Write("share.ab", w));
    auto a = bundle->LoadAsset("t");
    EXPECT_EQ(bundle->LoadAsset("t").Raw(), a.Raw());
    // The id is compared because the pointer proves nothing once the object is freed: a new one
    // may be given the same address.
    const int id = a->GetInstanceID();
    a.Reset();
    EXPECT_NE(bundle->LoadAsset("t")->GetInstanceID(), id) << "nobody held it: the bundle made a new one";
}

TEST_F(RoundTrip, EntriesAreReadWhenAskedForNotAtLoad) {
    AssetBundleWriter w;
    w.Add("a", AssetType::TextAsset, "first");
    // Large enough that the cut below removes a long stretch of the file.
    w.Add("b", AssetType::TextAsset, std::string(100000, 'b'));
    const std::string path = Write("lazy.ab", w);
    auto bundle = AssetBundle::LoadFromFile(path);
    ASSERT_TRUE(bundle);
    // Cut the file after the index and the first entry: the open bundle only notices when "b" is read.
    const std::string bytes = ReadAll(path);
    // Keeps everything up to the last byte of "first". The search works on raw file bytes, so it
    // counts on the text being stored as it is and on "a" lying before "b".
    fs::resize_file(path, bytes.find("first") + 5);
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("a")->text(), "first");
    EXPECT_FALSE(bundle->LoadAsset("b"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot be read"))
        << "an entry cut off is an error, not a crash";
}

// Both rounds load the same file name, so the second also shows that an unloaded bundle does not
// stand in the way of loading it again.
TEST_F(RoundTrip, UnloadKeepsOrDestroysWhatWasHandedOut) {
    AssetBundleWriter w;
    w.Add("t", AssetType::TextAsset, "kept");
    w.Add("u", AssetType::TextAsset, "gone");
    for (bool all : {false, true}) {
        auto bundle = AssetBundle::LoadFromFile(Write("unload.ab", w));
        auto t = bundle->LoadAsset<TextAsset>("t");
        // Loaded bundles are found by file name, without the folder, and the same object comes
        // back rather than a second copy.
        Ref<AssetBundle> same = AssetBundle::FindLoaded("unload.ab");
        EXPECT_EQ(same.Raw(), bundle.Raw());
        bundle->Unload(all);
        EXPECT_FALSE(bundle) << "an unloaded bundle tests false";
        EXPECT_FALSE(AssetBundle::FindLoaded("unload.ab"));
        EXPECT_EQ(static_cast<bool>(t), !all) << "unloadAllLoadedObjects=" << all;
        if (!all) {
            EXPECT_EQ(t->text(), "kept");
        }
        // Shared() reaches the bundle object behind a handle that already tests false. "u" was not
        // loaded before, so this asks for a fresh read and not for an object handed out earlier.
        EXPECT_FALSE(bundle.Shared()->LoadAsset("u")) << "nothing more comes out of an unloaded bundle";
    }
}

TEST_F(RoundTrip, ASpriteTakesItsTextureFromTheBundleThatHoldsIt) {
    AssetBundleWriter atlas;
    atlas.Add("icons", AssetType::Texture2D, MakePng(8, 8));
    AssetBundleWriter ui;
    // Names a texture in another bundle. The reference is resolved when the sprite is loaded, so
    // ui.ab opens without atlas.ab.
    ui.Add("coin", AssetType::Sprite, R"({"texture": "icons", "bundle": "atlas.ab", "rect": [0, 0, 4, 4]})");
    auto uiBundle = AssetBundle::LoadFromFile(Write("ui.ab", ui));

    EXPECT_FALSE(uiBundle->LoadAsset<Sprite>("coin"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "'atlas.ab', which is not loaded"));

    // The failed attempt is not remembered: once the atlas is loaded, the same call succeeds.
    auto atlasBundle = AssetBundle::LoadFromFile(Write("atlas.ab", atlas));
    auto coin = uiBundle->LoadAsset<Sprite>("coin");
    ASSERT_TRUE(coin);
    // The sprite keeps its texture alive, so asking the atlas for "icons" returns that very
    // object.
    EXPECT_EQ(coin->texture().Raw(), atlasBundle->LoadAsset<Texture2D>("icons").Raw());
    EXPECT_EQ(coin->rect().width, 4);
}

TEST_F(RoundTrip, ManifestListsCompleteDependenciesInLoadOrder) {
    // ui → {common, fx}, fx → {common, shader}, a ↔ b (a cycle).
    auto m = AssetBundleManifest::FromDirect({{"ui.ab", {"fx.ab", "common.ab"}},
                                              {"fx.ab", {"shader.ab", "common.ab"}},
                                              {"a.ab", {"b.ab"}},
                                              {"b.ab", {"a.ab"}}});
    // Each bundle comes after those it needs. Going through the direct names in sorted order,
    // common.ab has no needs and goes first; fx.ab then waits for shader.ab, and its own common.ab
    // is already listed and not repeated.
    EXPECT_THAT(m->GetAllDependencies("ui.ab"), ElementsAre("common.ab", "shader.ab", "fx.ab"));
    EXPECT_THAT(m->GetDirectDependencies("ui.ab"), ElementsAre("common.ab", "fx.ab"));
    // The cycle ends, and the bundle asked about is left out of its own list.
    EXPECT_THAT(m->GetAllDependencies("a.ab"), ElementsAre("b.ab"));
    // shader.ab was named only as a dependency, and unknown.ab not at all; both give an empty list
    // instead of an error.
    EXPECT_THAT(m->GetAllDependencies("shader.ab"), ElementsAre());
    EXPECT_THAT(m->GetAllDependencies("unknown.ab"), ElementsAre());

    AssetBundleWriter w;
    w.Add("AssetBundleManifest", AssetType::AssetBundleManifest, m->ToJson());
    auto bundle = AssetBundle::LoadFromFile(Write("index.ab", w));
    auto back = bundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(back);
    // Comparing the lists after a trip through JSON and a bundle shows that ToJson keeps the names
    // and the edges.
    EXPECT_EQ(back->GetAllAssetBundles(), m->GetAllAssetBundles());
    EXPECT_EQ(back->GetAllDependencies("ui.ab"), m->GetAllDependencies("ui.ab"));

    // In order: a dependency that is not listed as a bundle, a bundle that depends on itself, a
    // name listed twice, and a top level that is not an object. A longer cycle such as a.ab and
    // b.ab above is accepted; only the direct self-reference is refused.
    for (const char* bad : {R"({"bundles": [{"name": "x.ab", "dependencies": ["y.ab"]}]})",
                            R"({"bundles": [{"name": "x.ab", "dependencies": ["x.ab"]}]})",
                            R"({"bundles": [{"name": "x.ab"}, {"name": "x.ab"}]})", R"([1, 2])"})
        EXPECT_THROW(AssetBundleManifest::FromJson(bad, "index.ab"), Error) << bad;
}

// Two writers get the same entries in opposite order. Identical output requires a fixed entry
// order and nothing that varies between runs of Serialize, such as a time stamp.
TEST_F(RoundTrip, EqualEntriesGiveEqualBytes) {
    AssetBundleWriter a, b;
    a.Add("z", AssetType::TextAsset, "1");
    a.Add("a", AssetType::Texture2D, MakePng(1, 1));
    b.Add("a", AssetType::Texture2D, MakePng(1, 1));
    b.Add("z", AssetType::TextAsset, "1");
    EXPECT_EQ(a.Serialize(), b.Serialize()) << "order of adding does not matter";
}

}  // namespace
}  // namespace Engine::Tests
