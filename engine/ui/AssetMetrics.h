#pragma once
// What the toolkit needs to know about a sprite or texture it holds only as an object: its pixel size,
// its nine-slice border and its pixels per unit. The asset layer, which owns the real sprite and texture
// types, installs the provider; without one, or for an object it does not know, nothing is known.
#include <functional>
#include <optional>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine::UI {

struct AssetMetrics {
    Vector2 size;    // pixels of the sprite's rectangle, or of the texture
    Vector4 border;  // nine-slice insets in pixels: left, bottom, right, top
    float pixelsPerUnit = 100;
};

using AssetMetricsProvider = std::function<std::optional<AssetMetrics>(const Object&)>;

void SetAssetMetricsProvider(AssetMetricsProvider provider);
std::optional<AssetMetrics> GetAssetMetrics(const Object& asset);

}  // namespace Engine::UI
