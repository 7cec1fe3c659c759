/*
 * Forwards metric lookups to a single shared callback, which each install replaces.
 */
#include "engine/ui/AssetMetrics.h"

namespace Engine::UI {
namespace {
AssetMetricsProvider& Provider() {
    // Constructed on first use, so installation during static initialization works.
    static AssetMetricsProvider p;
    return p;
}
}  // namespace

void SetAssetMetricsProvider(AssetMetricsProvider provider) {
    Provider() = std::move(provider);
}

std::optional<AssetMetrics> GetAssetMetrics(const Object& asset) {
    if (!Provider() || asset.IsDestroyed()) return std::nullopt;
    return Provider()(asset);
}

}  // namespace Engine::UI
