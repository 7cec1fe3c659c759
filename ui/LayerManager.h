#pragma once
// The UI root and its five layers, back to front: "UIBackground", "UIModule", "UIWindow", "UIPopup",
// "UIEffect"; and the screen fit of the root's canvas scaler.
#include "base/Manager.h"
#include "engine/math/Math.h"

namespace Engine::UI {
class CanvasScaler;
}

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class LayerManager : public Manager {
public:
    QZ_MANAGER(LayerManager, "LayerManager")
    LayerManager() = default;
    LayerManager(const LayerManager& o) : Manager(o) {}

    // Finds "UIRoot", creates the five layers under it and fits the scaler to the screen.
    void Initialize() override;
    // The scaler's width-or-height match: 0 fits the width, 1 the height.
    void SetScale(float value);

    Engine::Vector2 ScreenSize() const { return mScreenSize; }
    Ref<Engine::Transform> UIRoot() const { return Layer(mUIRoot); }
    Ref<Engine::Transform> UIBackground() const { return Layer(mUIBackground); }
    Ref<Engine::Transform> UIModule() const { return Layer(mUIModule); }
    Ref<Engine::Transform> UIWindow() const { return Layer(mUIWindow); }
    Ref<Engine::Transform> UIPopup() const { return Layer(mUIPopup); }
    Ref<Engine::Transform> UIEffect() const { return Layer(mUIEffect); }

    Ref<GameObject> CreateLayer(const Ref<Engine::Transform>& parent, const std::string& name);
    void AdjustScale();

    // Roots narrower than this (width / height) keep the scene's match value.
    static constexpr float kWideRatio = 0.57f;

    static void Bind(Engine::TypeRegistry& r);

private:
    static Ref<Engine::Transform> Layer(const Ref<GameObject>& go);

    Ref<GameObject> mUIRoot, mUIBackground, mUIModule, mUIWindow, mUIPopup, mUIEffect;
    Ref<Engine::UI::CanvasScaler> mScaler;
    Engine::Vector2 mScreenSize;
};

// Enlarges its object on screens narrower than 9:16, once, before its first frame.
class ScreenAdjustor : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(ScreenAdjustor, "ScreenAdjustor")
    void Start() override;

    static void Bind(Engine::TypeRegistry& r);
};

// Gives its sub-tree its own sorting order when enabled and before its first frame.
class UIDepth : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(UIDepth, "UIDepth")
    int order = 2;
    bool isUI = true;
    void OnEnable() override { Apply(); }
    void Start() override { Apply(); }

    static void Bind(Engine::TypeRegistry& r);

private:
    void Apply();
};

}  // namespace Quarzel
