/*
 * Makes the bundle asset types usable from two sides: scripts reach them through the TypeRegistry,
 * and Resources turns loose files into the same kinds of object. RegisterBundleTypes describes
 * each class to the registry and finishes by calling RegisterBundleResourceLoaders, so one call
 * sets up both. The loaders pick a parser by type name and file extension, read the file and hand
 * back a shared Object. Script calls that need optional arguments or a path check go through
 * lambdas over raw Values; the others bind member functions directly.
 */
#include "engine/bundle/BundleTypes.h"

#include <filesystem>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AudioClip.h"
#include "engine/bundle/Material.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Files.h"
#include "engine/core/ScriptFolders.h"
#include "engine/types/Resources.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

namespace {

namespace fs = std::filesystem;

// Turns a failed read into an Error naming the file, so the loaders below get either the contents
// or an exception. The result is moved out to spare a copy of what may be a large file.
std::string ReadWhole(const fs::path& file) {
    auto bytes = Files::Read(file.string());
    if (!bytes) throw Error(file.string() + ": cannot read");
    return std::move(*bytes);
}

// Builds a sprite from a picture and an optional settings file whose name is the picture's full
// name plus ".json": "hero.png" looks for "hero.png.json", and the sprite is named "hero". Without
// that file the default SpriteSettings apply.
std::shared_ptr<Object> LoadSpriteFile(const fs::path& file) {
    auto texture = Texture2D::FromPngFile(file);
    SpriteSettings settings;
    const fs::path sidecar = file.string() + ".json";
    // The error_code overload makes a failed file query count as "no settings file" instead of
    // throwing.
    if (std::error_code ec; fs::is_regular_file(sidecar, ec)) {
        settings = SpriteSettings::Parse(ReadWhole(sidecar), sidecar.string());
        // The texture is already fixed as the picture itself, so settings that name another source
        // would contradict it and are refused rather than ignored.
        if (!settings.texture.empty() || !settings.bundle.empty())
            throw Error(sidecar.string() + ": a sprite beside its picture names no texture or bundle");
    }
    return settings.Make(texture, file.stem().string());
}

// Does not check i against the number of arguments; the caller must know that the argument is
// there.
template <class T>
Ref<T> Arg(std::span<const Value> args, size_t i) {
    return ValueConvert<Ref<T>>::From(args[i]);
}

}  // namespace

// Needs no TypeRegistry, so it can also be called on its own. The second parameter of every loader
// is left unused.
void RegisterBundleResourceLoaders() {
    Resources::RegisterLoader("Texture2D", {".png"}, [](const fs::path& file, std::string_view) {
        return std::static_pointer_cast<Object>(Texture2D::FromPngFile(file));
    });
    // Shares ".png" with the Texture2D loader above; the type name given at registration is what
    // tells the two apart.
    Resources::RegisterLoader("Sprite", {".png"},
                              [](const fs::path& file, std::string_view) { return LoadSpriteFile(file); });
    Resources::RegisterLoader("AudioClip", {".wav", ".ogg"}, [](const fs::path& file, std::string_view) {
        // The file is named twice on purpose: the stem becomes the clip's name, while the full
        // path is only the source quoted in error messages.
        return std::static_pointer_cast<Object>(
            AudioClip::FromBytes(file.stem().string(), ReadWhole(file), file.string()));
    });
    Resources::RegisterLoader("TextAsset", {".txt", ".bytes"}, [](const fs::path& file, std::string_view) {
        return std::static_pointer_cast<Object>(
            std::make_shared<TextAsset>(file.stem().string(), ReadWhole(file)));
    });
    Resources::RegisterLoader("Material", {".mat"}, [](const fs::path& file, std::string_view) {
        return std::static_pointer_cast<Object>(
            Material::FromJson(file.stem().string(), ReadWhole(file), file.string()));
    });
}

void RegisterBundleTypes(TypeRegistry& r) {
    // Covers the one-argument form of LoadAsset. The form with two strings is bound straight to
    // the member function further down, where a cast picks the overload.
    auto loadUntyped = [](Object* self, std::span<const Value> args) {
        return Value(static_cast<AssetBundle*>(self)->LoadAsset(ValueConvert<std::string>::From(args[0])));
    };
    // Serves both registered forms of LoadAllAssets. The argument count decides: none loads
    // everything, one is converted to a string and passed on as the type.
    auto loadAll = [](Object* self, std::span<const Value> args) {
        auto* b = static_cast<AssetBundle*>(self);
        return ValueConvert<std::vector<Ref<Object>>>::To(
            args.empty() ? b->LoadAllAssets() : b->LoadAllAssets(ValueConvert<std::string>::From(args[0])));
    };
    // A lambda over Values says nothing about its parameter or result types, so each Function is
    // followed directly by the Types call that describes it. Methods carry their types in the
    // member pointer. No constructor is registered; a script obtains a bundle through
    // LoadFromFile.
    r.Class<AssetBundle>("AssetBundle")
        .Base("Object")
        .Function(
            "LoadFromFile", 1,
            [](Object*, std::span<const Value> args) {
                // A script's path stays in the game's folders.
                return Value(AssetBundle::LoadFromFile(ScriptFolders::Readable(
                    ValueConvert<std::string>::From(args[0]), "AssetBundle.LoadFromFile")));
            },
            true)
        .Types({"string"}, "AssetBundle")
        .Function("LoadAsset", 1, loadUntyped)
        .Types({"string"}, "Object")
        .Method("LoadAsset", static_cast<Ref<Object> (AssetBundle::*)(std::string_view, std::string_view)>(
                                 &AssetBundle::LoadAsset))
        .Function("LoadAllAssets", 0, loadAll)
        .Types({}, "list of Object")
        .Function("LoadAllAssets", 1, loadAll)
        .Types({"string"}, "list of Object")
        .Method("Contains", &AssetBundle::Contains)
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("Unload", &AssetBundle::Unload);

    // Both properties are registered with a getter alone.
    r.Class<TextAsset>("TextAsset")
        .Base("Object")
        .Constructor()
        .Property("text", &TextAsset::text)
        .Property("bytes", &TextAsset::bytes);

    using Pixels = std::vector<Color>;
    // Creation goes through the function New with a width and a height, not through a registered
    // constructor. GetPixels and SetPixels each have two overloads, so every binding needs a cast
    // to name the one it means.
    r.Class<Texture2D>("Texture2D")
        .Base("Object")
        .Function(
            "New", 2,
            [](Object*, std::span<const Value> args) {
                const int w = ValueConvert<int>::From(args[0]), h = ValueConvert<int>::From(args[1]);
                return Value(Ref<Texture2D>(std::make_shared<Texture2D>(w, h)));
            },
            true)
        .Types({"integer", "integer"}, "Texture2D")
        .Property("width", &Texture2D::width)
        .Property("height", &Texture2D::height)
        .Property("format", &Texture2D::format)
        .Property("isReadable", &Texture2D::isReadable)
        .Property("updateCount", &Texture2D::updateCount)
        .Field("filterMode", &Texture2D::filterMode)
        .Field("wrapMode", &Texture2D::wrapMode)
        .Method("GetPixel", &Texture2D::GetPixel)
        .Method("SetPixel", &Texture2D::SetPixel)
        .Method("GetPixels", static_cast<Pixels (Texture2D::*)() const>(&Texture2D::GetPixels))
        .Method("GetPixels",
                static_cast<Pixels (Texture2D::*)(int, int, int, int) const>(&Texture2D::GetPixels))
        .Method("SetPixels", static_cast<void (Texture2D::*)(const Pixels&)>(&Texture2D::SetPixels))
        .Method("SetPixels",
                static_cast<void (Texture2D::*)(int, int, int, int, const Pixels&)>(&Texture2D::SetPixels))
        .Method("Apply", &Texture2D::Apply)
        .Method("LoadImage", &Texture2D::LoadImage)
        .Method("EncodeToPNG", &Texture2D::EncodeToPNG);

    // Handles the calls with 3, 4 and 5 arguments, filling in what is left out. With 4 arguments,
    // the last being 50, size() > 3 holds and ppu is 50, while size() > 4 fails and border stays a
    // default Vector4. With 3 arguments ppu is 100. The first three are read without a check, so
    // no form with fewer may be registered for it.
    auto create = [](Object*, std::span<const Value> args) {
        float ppu = args.size() > 3 ? ValueConvert<float>::From(args[3]) : 100.0f;
        Vector4 border = args.size() > 4 ? ValueConvert<Vector4>::From(args[4]) : Vector4();
        return Value(Ref<Sprite>(Sprite::Create(Arg<Texture2D>(args, 0), ValueConvert<Rect>::From(args[1]),
                                                ValueConvert<Vector2>::From(args[2]), ppu, border)));
    };
    r.Class<Sprite>("Sprite")
        .Base("Object")
        .Function("Create", 3, create, true)
        .Types({"Texture2D", "Rect", "Vector2"}, "Sprite")
        .Function("Create", 4, create, true)
        .Types({"Texture2D", "Rect", "Vector2", "number"}, "Sprite")
        .Function("Create", 5, create, true)
        .Types({"Texture2D", "Rect", "Vector2", "number", "Vector4"}, "Sprite")
        .Property("texture", &Sprite::texture)
        .Property("rect", &Sprite::rect)
        .Property("textureRect", &Sprite::textureRect)
        .Property("pivot", &Sprite::pivot)
        .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .Property("border", &Sprite::border);

    // SetColor is bound twice: the overload taking only a Color is the setter of the color
    // property, the one with a name is the script method. The casts keep them apart.
    r.Class<Material>("Material")
        .Base("Object")
        .Constructor()
        .Property("shader", &Material::shaderName,
                  [](Material& m, const std::string& s) { m.SetShaderName(s); })
        .Property("color", &Material::color, static_cast<void (Material::*)(Color)>(&Material::SetColor))
        .Property("mainTexture", &Material::mainTexture, &Material::SetMainTexture)
        .Field("renderQueue", &Material::renderQueue)
        .Method("HasProperty", &Material::HasProperty)
        .Method("GetColor", static_cast<Color (Material::*)(std::string_view) const>(&Material::GetColor))
        .Method("SetColor", static_cast<void (Material::*)(std::string_view, Color)>(&Material::SetColor))
        .Method("GetFloat", &Material::GetFloat)
        .Method("SetFloat", &Material::SetFloat)
        .Method("GetVector", &Material::GetVector)
        .Method("SetVector", &Material::SetVector)
        .Method("GetTexture", &Material::GetTexture)
        .Method("SetTexture", &Material::SetTexture);

    // Everything is read-only because the values come from the headers parsed in
    // AudioClip::FromBytes and must keep matching the stored bytes.
    r.Class<AudioClip>("AudioClip")
        .Base("Object")
        .Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency);

    // Only the queries are registered here; building a manifest, by FromJson or FromDirect, stays
    // on the C++ side.
    r.Class<AssetBundleManifest>("AssetBundleManifest")
        .Base("Object")
        .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies)
        .Method("GetDirectDependencies", &AssetBundleManifest::GetDirectDependencies);

    RegisterBundleResourceLoaders();
}

}  // namespace Engine
