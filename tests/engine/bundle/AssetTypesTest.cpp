// The asset types on their own: pixels and their row order, sprite rectangles, audio headers, materials,
// the built-in resources' loaders and the registered script surface.
#include <gmock/gmock.h>

#include <cstring>

#include "engine/bundle/AudioClip.h"
#include "engine/bundle/BundleTypes.h"
#include "engine/bundle/Material.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/GameObject.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/bundle/BundleTestKit.h"

namespace Engine::Tests {
namespace {

using ::testing::HasSubstr;

// Builds textures, sprites, sounds and materials straight from pixels, bytes or JSON, with no
// bundle written, and checks both what they hold and which input they refuse with an Error.
// Textures run through most of it: sprites cut a rectangle from one, materials name one that the
// asset resolver supplies, and picture files load as one. The resolver and the resource folder are
// set through calls that outlast a test body, so the tests that change them set them again at the
// end.
class AssetTypes : public BundleFixture {};

TEST_F(AssetTypes, PixelsChangeAtOnceAndApplyTellsTheRenderer) {
    Texture2D t(3, 2);
    EXPECT_EQ(t.GetPixel32(1, 1), (Color32{0, 0, 0, 0})) << "a new texture is transparent";
    // 0.5 * 255 is 127.5, which must round up to 128; cutting it off would give 127.
    t.SetPixel(0, 0, Color(1, 0.5f, 0, 1));
    EXPECT_EQ(t.GetPixel32(0, 0), (Color32{255, 128, 0, 255})) << "readable before Apply";
    EXPECT_EQ(t.updateCount(), 0);
    t.Apply();
    EXPECT_EQ(t.updateCount(), 1);

    EXPECT_EQ(t.GetPixel32(-5, 9), t.GetPixel32(0, 1)) << "reads clamp to the edge";
    t.SetPixel(7, 7, Color::white());  // outside: ignored
    std::vector<Color> block = t.GetPixels(0, 0, 2, 1);
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0], t.GetPixel(0, 0));
    // Block reads do not clamp as single reads do: from x = 2 with width 2 the block needs column
    // 3, and the last column is 2.
    EXPECT_THROW(t.GetPixels(2, 0, 2, 1), Error);
    EXPECT_THROW(t.SetPixels(std::vector<Color>(5)), Error) << "3x2 needs 6 colours";
    t.SetPixels(std::vector<Color>(6, Color::blue()));
    EXPECT_EQ(t.GetPixel32(2, 1), (Color32{0, 0, 255, 255}));
    EXPECT_THROW(Texture2D(0, 4), Error);
    EXPECT_THROW(Texture2D(Texture2D::MAX_SIZE + 1, 1), Error);
}

TEST_F(AssetTypes, PngRoundTripKeepsTheBottomRowFirst) {
    const std::string png = MakePng(5, 4);
    auto t = Texture2D::FromPng(png, "p", "test");
    // PNG stores its top row first while y = 0 is the bottom row here, so decoding has to turn the
    // rows over. Red marks the lower left, and (4, 3) is the top right pixel of a 5x4 picture.
    EXPECT_EQ(t->GetPixel32(0, 0), (Color32{255, 0, 0, 255}));
    EXPECT_EQ(t->GetPixel32(4, 3), (Color32{4, 3, 7, 255}));
    auto again = Texture2D::FromPng(t->EncodeToPNG(), "q", "test");
    EXPECT_EQ(again->pixelData(), t->pixelData());

    Texture2D target(1, 1);
    EXPECT_TRUE(target.LoadImage(png));
    EXPECT_EQ(target.width(), 5);
    // LoadImage counts as an update by itself, with no call to Apply.
    EXPECT_EQ(target.updateCount(), 1);
    EXPECT_FALSE(target.LoadImage("nope"));
    EXPECT_EQ(target.width(), 5) << "a failed LoadImage leaves the texture as it was";
}

TEST_F(AssetTypes, SpritesMustFitTheirTexture) {
    auto tex = Ref<Texture2D>(std::make_shared<Texture2D>(16, 8));
    auto s = Sprite::Create(tex, {4, 0, 8, 8}, {0.5f, 0.25f}, 16, {2, 2, 2, 2});
    // The pivot goes in as a fraction of the rectangle and comes out in pixels from the
    // rectangle's own corner: 8 * 0.5 = 4 and 8 * 0.25 = 2. The size is 8 pixels at 16 per unit,
    // so 0.5.
    EXPECT_EQ(s->pivot(), (Vector2{4, 2}));
    EXPECT_EQ(s->size(), (Vector2{0.5f, 0.5f}));
    // Each row breaks one rule: a right edge at 10 + 8 = 18 on a 16-pixel texture, no width, a
    // negative start, zero pixels per unit, and borders of 3 + 2 = 5 across a 4-pixel rectangle.
    struct Case {
        Rect rect;
        float ppu;
        Vector4 border;
    } bad[] = {{{10, 0, 8, 8}, 100, {}},
               {{0, 0, 0, 8}, 100, {}},
               {{-1, 0, 4, 4}, 100, {}},
               {{0, 0, 4, 4}, 0, {}},
               {{0, 0, 4, 4}, 100, {3, 0, 2, 0}}};
    for (auto& c : bad) EXPECT_THROW(Sprite::Create(tex, c.rect, {0.5f, 0.5f}, c.ppu, c.border), Error);
    EXPECT_THROW(Sprite::Create(nullptr, {0, 0, 1, 1}, {}), Error);

    SpriteSettings settings = SpriteSettings::Parse(R"({"border": [1, 2, 3, 4], "pixelsPerUnit": 32})", "x");
    EXPECT_EQ(SpriteSettings::Parse(settings.ToJson(), "y").ToJson(), settings.ToJson());
    EXPECT_THROW(SpriteSettings::Parse(R"({"borders": [1, 2, 3, 4]})", "x"), Error)
        << "unknown keys are typos";
}

TEST_F(AssetTypes, AudioHeadersAreReadNotTrusted) {
    auto wav = AudioClip::FromBytes("w", MakeWav(800, 8000), "w.wav");
    EXPECT_FLOAT_EQ(wav->length(), 0.1f);
    // A data chunk longer than the file (left open by a streaming writer): what is there counts.
    std::string open = MakeWav(100);
    // Bytes 40 to 43 are the data chunk's size: 12 bytes of RIFF header, 24 of format chunk, then
    // the "data" tag at 36. Of the 4,294,967,295 bytes claimed only 200 exist, which at 2 bytes a
    // sample gives 100.
    std::memset(open.data() + 40, 0xFF, 4);
    EXPECT_EQ(AudioClip::FromBytes("o", open, "o.wav")->samples(), 100);

    // An Ogg Vorbis identification page, then a last page with granule position 44100.
    std::string ogg =
        std::string("OggS\0\x02", 6) + std::string(8, '\0') + std::string(12, '\0') + "\x01\x1e";
    // The packet's parts, 7 + 4 + 1 + 4 + 14, make the 30 bytes (0x1e) that the page's single
    // segment declares. The rate is little-endian: 44 AC 00 00 is 0xAC44, or 44100.
    ogg += std::string("\x01vorbis", 7) + std::string(4, '\0') + "\x02" + std::string("\x44\xac\0\0", 4) +
           std::string(14, '\0');
    std::string last = std::string("OggS\0\x04", 6);
    uint64_t granule = 44100;
    // The 13 zero bytes are the serial number, page number, checksum and a segment count of 0, so
    // this page carries only its position. 44100 samples at 44100 Hz make one second.
    last += std::string(reinterpret_cast<const char*>(&granule), 8) + std::string(13, '\0');
    auto vorbis = AudioClip::FromBytes("v", ogg + last, "v.ogg");
    EXPECT_EQ(vorbis->type(), AudioType::OGGVORBIS);
    EXPECT_EQ(vorbis->channels(), 2);
    EXPECT_EQ(vorbis->frequency(), 44100);
    EXPECT_FLOAT_EQ(vorbis->length(), 1.0f);
    // A count past 2^31 (a day of sound at 44.1 kHz is 2^32) stays whole on a 32-bit processor.
    granule = uint64_t(44100) * 86400;
    last = std::string("OggS\0\x04", 6) + std::string(reinterpret_cast<const char*>(&granule), 8) +
           std::string(13, '\0');
    // The product is 3,810,240,000, above the 2,147,483,647 a signed 32-bit count can hold.
    EXPECT_EQ(AudioClip::FromBytes("d", ogg + last, "d.ogg")->samples(), int64_t(44100) * 86400);

    for (const std::string& bad : {std::string("ID3"), std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20),
                                   std::string("OggS") + std::string(40, '\0')})
        EXPECT_THROW(AudioClip::FromBytes("b", bad, "b"), Error);
}

TEST_F(AssetTypes, MaterialTexturesComeThroughTheAssetResolver) {
    auto panel = Ref<Texture2D>(std::make_shared<Texture2D>(2, 2));
    const AssetResolver before = GetAssetResolver();
    // The lambda holds panel by reference, so it must be replaced before this function ends. Its
    // null answer for other names is what makes the UI/none.png material below fail.
    SetAssetResolver([&](std::string_view type, std::string_view name) -> Ref<Object> {
        return type == "Texture2D" && name == "UI/panel.png" ? Ref<Object>(panel) : nullptr;
    });
    auto m = Material::FromJson(
        "m", R"({"textures": {"_MainTex": {"asset": "UI/panel.png"}}, "vectors": {"_V": [1, 2]}})", "m.mat");
    EXPECT_EQ(m->mainTexture().Raw(), panel.Raw());
    EXPECT_EQ(m->GetVector("_V"), (Vector4{1, 2, 0, 0}));
    EXPECT_EQ(m->color(), Color::white()) << "missing properties read as their defaults";
    EXPECT_THROW(Material::FromJson("m", R"({"textures": {"_MainTex": {"asset": "UI/none.png"}}})", "m.mat"),
                 Error);
    EXPECT_THROW(Material::FromJson("m", R"({"shdaer": "x"})", "m.mat"), Error);
    Material copy(*m);
    EXPECT_NE(copy.GetInstanceID(), m->GetInstanceID());
    EXPECT_EQ(copy.mainTexture().Raw(), panel.Raw());
    SetAssetResolver(before);
}

TEST_F(AssetTypes, BuiltInResourcesHoldPicturesSpritesAndSounds) {
    RegisterBundleResourceLoaders();
    Resources::SetFolder(dir);
    WriteRaw("logo.png", MakePng(6, 4));
    WriteRaw("frame.png", MakePng(10, 10));
    // The settings file takes the picture's full name, extension included. It gives no rectangle,
    // so the sprite covers all 10x10 pixels.
    WriteRaw("frame.png.json", R"({"border": [3, 3, 3, 3], "pivot": [0, 0]})");
    WriteRaw("beep.wav", MakeWav(80));
    WriteRaw("readme.txt", "text");

    auto logo = Resources::Load<Texture2D>("logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width(), 6);
    auto frame = Resources::Load<Sprite>("frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->border(), (Vector4{3, 3, 3, 3}));
    EXPECT_EQ(frame->rect().width, 10) << "a whole-picture sprite";
    EXPECT_EQ(Resources::Load("logo")->TypeName(), std::string("Texture2D"));
    EXPECT_TRUE(Resources::Load<AudioClip>("beep"));
    EXPECT_EQ(Resources::Load<TextAsset>("readme")->text(), "text");

    // Unloading one asset destroys it; unloading unused ones lets go of what nobody holds.
    AssetBundle::UnloadAsset(logo);
    // Nobody reset logo; it tests false because the object it refers to was destroyed.
    EXPECT_FALSE(logo);
    EXPECT_TRUE(Resources::Load<Texture2D>("logo")) << "a later load reads it again";
    // The test's own reference would keep the sprite in use, so it is dropped before the sweep.
    frame.Reset();
    const int before = Resources::cachedCount();
    AssetBundle::UnloadUnusedAssets();
    EXPECT_LT(Resources::cachedCount(), before);

    AssetBundle::UnloadAsset(Ref<Object>(GameObject::Create("scene object")));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "UnloadAsset may only be used on individual assets"));
    Resources::SetFolder("");
}

TEST_F(AssetTypes, TheScriptSurfaceIsRegisteredOnce) {
    TypeRegistry r;
    RegisterCoreTypes(r);
    RegisterBundleTypes(r);
    for (const char* name : {"AssetBundle", "TextAsset", "Texture2D", "Sprite", "Material", "AudioClip",
                             "AssetBundleManifest"}) {
        const TypeInfo* t = r.Find(name);
        ASSERT_TRUE(t) << name;
        EXPECT_TRUE(r.IsA(name, "Object")) << name;
    }
    auto tex = std::make_shared<Texture2D>(2, 2);
    // Arguments travel as Values and the method is found by its name, the way a script call
    // arrives.
    Value args[] = {Value(1), Value(1), Value(Color::red())};
    r.Call(tex.get(), "Texture2D", "SetPixel", args);
    r.Call(tex.get(), "Texture2D", "Apply", {});
    EXPECT_EQ(r.GetMember(*tex, "updateCount").ToInteger(), 1);
    EXPECT_EQ(tex->GetPixel32(1, 1), (Color32{255, 0, 0, 255}));
}

}  // namespace
}  // namespace Engine::Tests
