#pragma once
// Built-in resources: assets that ship with the program in a folder beside the executable.
//
// Resources::Load<ObjectTemplate>("PreloadView") reads <folder>/PreloadView.json. Each asset type has a
// loader (file extensions + a function), so textures, fonts and the like plug in as their code arrives:
//   Resources::RegisterLoader("Texture2D", {".png"}, [](const std::filesystem::path& file, std::string_view)
//   {
//       return Texture2D::FromPng(file); });
// Loaded assets are cached by type and name until UnloadAsset or UnloadUnusedAssets lets them go.
//
// The folder: SetFolder (the command line), else $QZ_RESOURCES, else "resources" next to the executable,
// else, when the executable runs from a CMake build tree, the source tree's "resources".
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class Resources {
public:
    // Makes an asset of the loader's type from an existing file; throws Error naming the file on bad input.
    using LoadFn =
        std::function<std::shared_ptr<Object>(const std::filesystem::path& file, std::string_view name)>;

    // Adds or replaces the loader of a type; extensions are tried in order (".json").
    static void RegisterLoader(std::string typeName, std::vector<std::string> extensions, LoadFn load);

    // An empty path goes back to the default folder. The cache is forgotten (assets others hold live on).
    static void SetFolder(std::filesystem::path folder);
    static std::filesystem::path Folder();
    static std::filesystem::path DefaultFolder();

    // The cached or newly loaded asset of this type and name ("UI/MessageBox"). typeName "Object" tries every
    // loader. A missing file, an unknown type or a name leaving the folder logs a warning and gives null;
    // a file that is there but malformed throws Error naming it.
    static Ref<Object> Load(std::string_view name, std::string_view typeName = "Object");
    template <class T>
    static Ref<T> Load(std::string_view name) {
        return Load(name, T::StaticTypeName()).template As<T>();
    }

    // Forgets the asset and destroys it (references to it test false).
    static void UnloadAsset(const Ref<Object>& asset);
    // Forgets every cached asset no one else holds.
    static void UnloadUnusedAssets();
    // How many assets the cache holds.
    static int cachedCount();
};

}  // namespace Engine
