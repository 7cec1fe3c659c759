#pragma once
// The bundle manifest: every bundle with its complete dependency list. It is the asset
// "AssetBundleManifest" of "index.ab".
//
// Stored as JSON: {"bundles": [{"name": "ui_login.ab", "dependencies": ["atlas_common.ab", ...],
// "direct": [...]}, ...]}, bundles sorted by name. "dependencies" is transitive and in load order (a
// bundle's own dependencies come before it); "direct" lists what the bundle's assets refer to themselves.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class AssetBundleManifest : public Object {
public:
    QZ_TYPE_NAME("AssetBundleManifest")
    AssetBundleManifest() : Object("AssetBundleManifest") {}

    // Throws Error("<source>: ...") on bad JSON, a missing field or a dependency on an unlisted bundle.
    static std::shared_ptr<AssetBundleManifest> FromJson(std::string_view json, const std::string& source);
    // Computes the transitive lists from the direct ones; the writer's side.
    static std::shared_ptr<AssetBundleManifest> FromDirect(
        const std::map<std::string, std::vector<std::string>>& direct);
    std::string ToJson() const;

    std::vector<std::string> GetAllAssetBundles() const;
    // Empty for a bundle the manifest does not list.
    const std::vector<std::string>& GetAllDependencies(std::string_view bundle) const;
    const std::vector<std::string>& GetDirectDependencies(std::string_view bundle) const;

private:
    struct Entry {
        std::vector<std::string> all, direct;
    };
    std::map<std::string, Entry, std::less<>> mBundles;
};

}  // namespace Engine
