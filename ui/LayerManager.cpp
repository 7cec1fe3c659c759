/*
 * Builds the layer tree under the scene's "UIRoot" and holds two components that fit or sort
 * single objects. Initialize reads the root's size and scaler first, because CreateLayer sizes
 * each layer from the one and AdjustScale works on the other. Without a root it logs and returns,
 * and the accessors then throw through Layer. ScreenAdjustor and UIDepth share no state with the
 * manager.
 */
#include "ui/LayerManager.h"

#include "engine/core/Application.h"
#include "engine/core/Renderer.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/GraphicRaycaster.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::RectTransform;
using Engine::Transform;

Ref<Transform> LayerManager::Layer(const Ref<GameObject>& go) {
    if (!go) throw Engine::Error("LayerManager: the UI root is not set (Initialize found no \"UIRoot\")");
    return go->transform();
}

void LayerManager::Initialize() {
    auto root = GameObject::Find("UIRoot");
    if (!root) {
        Util::LogError("UIRoot is null!!");
        return;
    }
    mUIRoot = root;
    auto rect = root->transform().As<RectTransform>();
    mScreenSize = rect ? rect->sizeDelta() : Engine::Vector2();
    mScaler = root->GetComponent<Engine::UI::CanvasScaler>();
    mUIBackground = CreateLayer(root->transform(), "UIBackground");
    mUIModule = CreateLayer(root->transform(), "UIModule");
    mUIWindow = CreateLayer(root->transform(), "UIWindow");
    mUIPopup = CreateLayer(root->transform(), "UIPopup");
    mUIEffect = CreateLayer(root->transform(), "UIEffect");
    AdjustScale();
    Manager::Initialize();
}

Ref<GameObject> LayerManager::CreateLayer(const Ref<Transform>& parent, const std::string& name) {
    auto go = GameObject::Create(name);
    go->transform()->SetParent(parent, true);
    // Position and scale are set after SetParent, so they hold whatever the parenting left there.
    go->transform()->SetLocalPosition({0, 0, 0});
    go->transform()->SetLocalScale({1, 1, 1});
    auto rect = go->transform().As<RectTransform>();
    if (!rect) rect = go->AddComponent<RectTransform>();
    rect->SetAnchoredPosition({0, 0});
    rect->SetSizeDelta(mScreenSize);
    return go;
}

void LayerManager::AdjustScale() {
    // The height test guards the division. 1536 x 2048 gives 0.75, above 0.57, so the scaler
    // matches the height; 750 x 1334 gives about 0.562 and changes nothing.
    if (mScreenSize.y != 0 && mScreenSize.x / mScreenSize.y > kWideRatio && mScaler) mScaler->SetMatchWidthOrHeight(1);
}

void LayerManager::SetScale(float value) {
    if (mScaler) mScaler->SetMatchWidthOrHeight(value);
}

void ScreenAdjustor::Start() {
    float aspect = static_cast<float>(Engine::Screen::width()) / static_cast<float>(Engine::Screen::height());
    constexpr float kNarrow = 0.5625f;
    // A 1080 x 2400 screen has aspect 0.45, so x and y are scaled by 0.5625 / 0.45 = 1.25.
    if (aspect < kNarrow) transform()->SetLocalScale({kNarrow / aspect, kNarrow / aspect, 1});
}

// Runs from both OnEnable and Start, so a canvas or raycaster is added only where missing. A later
// change of order or isUI takes effect at the next of those calls.
void UIDepth::Apply() {
    auto go = gameObject();
    if (isUI) {
        auto canvas = go->GetComponent<Engine::UI::Canvas>();
        if (!canvas) canvas = go->AddComponent<Engine::UI::Canvas>();
        canvas->SetOverrideSorting(true);
        canvas->SetSortingOrder(order);
        if (!go->GetComponent<Engine::UI::GraphicRaycaster>()) go->AddComponent<Engine::UI::GraphicRaycaster>();
    } else {
        for (auto& r : go->GetComponentsInChildren<Engine::Renderer>(false)) r->SetSortingOrder(order);
    }
}

void LayerManager::Bind(Engine::TypeRegistry& r) {
    // The layer properties go through the throwing accessors, so reading one when no UIRoot was
    // found raises Layer's error.
    r.Class<LayerManager>("LayerManager")
        .Base("Manager")
        .Component()
        .Method("SetScale", &LayerManager::SetScale)
        .Property("ScreenSize", &LayerManager::ScreenSize)
        .Property("UIRoot", &LayerManager::UIRoot)
        .Property("UIBackground", &LayerManager::UIBackground)
        .Property("UIModule", &LayerManager::UIModule)
        .Property("UIWindow", &LayerManager::UIWindow)
        .Property("UIPopup", &LayerManager::UIPopup)
        .Property("UIEffect", &LayerManager::UIEffect);
}

void ScreenAdjustor::Bind(Engine::TypeRegistry& r) {
    r.Class<ScreenAdjustor>("ScreenAdjustor").Base("MonoBehaviour").Component();
}

void UIDepth::Bind(Engine::TypeRegistry& r) {
    r.Class<UIDepth>("UIDepth")
        .Base("MonoBehaviour")
        .Component()
        .Field("order", &UIDepth::order)
        .Field("isUI", &UIDepth::isUI);
}

}  // namespace Quarzel
