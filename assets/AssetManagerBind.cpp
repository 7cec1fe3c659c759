// The script surface of AssetManager.
#include "assets/AssetManager.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/AssetMetrics.h"

namespace Quarzel {

using Engine::Value;
using Engine::ValueConvert;

namespace {

// A sprite brings its own border and pixels per unit. A plain texture has neither, so it gets an
// empty border and 100: a 200 x 50 texture is reported as 200 by 50 with no border at 100 pixels
// per unit. Other objects give no metrics.
std::optional<Engine::UI::AssetMetrics> MetricsOf(const Engine::Object& o) {
    if (auto* s = dynamic_cast<const Engine::Sprite*>(&o))
        return Engine::UI::AssetMetrics{s->rect().size(), s->border(), s->pixelsPerUnit()};
    if (auto* t = dynamic_cast<const Engine::Texture2D*>(&o))
        return Engine::UI::AssetMetrics{{float(t->width()), float(t->height())}, {}, 100};
    return std::nullopt;
}

}  // namespace

void AssetManager::Bind(Engine::TypeRegistry& r) {
    // The provider is a free function that uses no manager, so it can be set before one exists.
    Engine::UI::SetAssetMetricsProvider(MetricsOf);

    using Self = AssetManager;
    using Path = const std::string&;
    // Two entries are lambdas because their script form differs from the C++ one. LoadAsset is
    // overloaded, so the cast picks the version that takes a path alone.
    r.Class<AssetManager>("AssetManager")
        .Base("Manager")
        .Component()
        .Method("Initialize", &Self::Initialize)
        // Scripts pass the names to read from the cache folder as a list.
        .Function("InitPathConfig", 1,
                  [](Engine::Object* self, std::span<const Value> args) {
                      // A repeated name sets the same key again. An empty list gives an empty map,
                      // which replaces the earlier one and sends all names to the shipped folder.
                      AssetManager::PathConfig dict;
                      for (auto& name : ValueConvert<std::vector<std::string>>::From(args[0]))
                          dict[name] = true;
                      static_cast<AssetManager*>(self)->InitPathConfig(std::move(dict));
                      return Value();
                  })
        .Types({"list of string"})
        .Function("GetAssetBundleName", 1,
                  [](Engine::Object* self, std::span<const Value> args) {
                      const std::string& name = static_cast<AssetManager*>(self)->GetAssetBundleName(
                          ValueConvert<std::string>::From(args[0]));
                      // An empty string counts as true in Lua, so a missing name is returned as
                      // nil and a plain "if name" works in scripts.
                      return name.empty() ? Value() : Value(name);
                  })
        .Types({"string"}, "string")
        .Method("LoadAssetBundle", &Self::LoadAssetBundle)
        .Method("UnloadAssetBundle", &Self::UnloadAssetBundle)
        .Method("UnloadAllAssetBundle", &Self::UnloadAllAssetBundle)
        .Method("GetAssetBundle", &Self::GetAssetBundle)
        .Method("LoadAsset", static_cast<Ref<Engine::Object> (Self::*)(Path)>(&Self::LoadAsset))
        .Method("LoadSprite", &Self::LoadSprite)
        .Method("LoadTexture", &Self::LoadTexture)
        .Method("LoadText", &Self::LoadText)
        .Method("LoadMaterial", &Self::LoadMaterial)
        .Method("LoadAudioClip", &Self::LoadAudioClip)
        .Method("LoadUncachedAsset", &Self::LoadUncachedAsset)
        .Method("UnloadAsset", &Self::UnloadAsset)
        .Method("UnloadUnusedAssets", &Self::UnloadUnusedAssets);
}

}  // namespace Quarzel
