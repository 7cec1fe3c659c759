#pragma once
// The base of things drawn in the world (sprite renderers, particles): a sorting order among them.
#include <string>

#include "engine/core/Component.h"

namespace Engine {

class Renderer : public Behaviour {
public:
    QZ_COMPONENT(Renderer, "Renderer")
    int sortingOrder() const { return mSortingOrder; }
    void SetSortingOrder(int order) { mSortingOrder = order; }
    const std::string& sortingLayerName() const { return mSortingLayerName; }
    void SetSortingLayerName(std::string name) { mSortingLayerName = std::move(name); }

private:
    int mSortingOrder = 0;
    std::string mSortingLayerName = "Default";
};

}  // namespace Engine
