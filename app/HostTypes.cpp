#include "app/HostTypes.h"

#include "app/Main.h"
#include "app/PreloadView.h"
#include "app/Services.h"
#include "assets/AssetTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/UiTypes.h"
#include "scripting/BaseView.h"
#include "scripting/LuaManager.h"
#include "ui/LayerManager.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"

namespace Quarzel {

namespace {

template <class M>
void RegisterManager(Engine::TypeRegistry& r) {
    r.Class<M>(M::StaticTypeName()).Base("Manager").Component();
}

void Register(Engine::TypeRegistry& r) {
    Engine::RegisterUiTypes(r);

    r.Class<Manager>("Manager").Base("MonoBehaviour").Property("isInit", [](Manager& m) { return m.isInit; });
    RegisterAssetTypes(r);
    if (!r.Find("Camera")) Engine::RegisterRenderTypes(r);
    RegisterManager<LuaManager>(r);
    RegisterManager<SoundManager>(r);
    RegisterManager<TimerManager>(r);
    RegisterManager<NetworkManager>(r);
    RegisterManager<ThreadManager>(r);
    RegisterManager<GameManager>(r);
    r.Class<LayerManager>("LayerManager").Base("Manager").Component()
        .Property("ScreenSize", &LayerManager::ScreenSize)
        .Property("UIRoot", &LayerManager::UIRoot)
        .Property("UIBackground", &LayerManager::UIBackground)
        .Property("UIModule", &LayerManager::UIModule)
        .Property("UIWindow", &LayerManager::UIWindow)
        .Property("UIPopup", &LayerManager::UIPopup)
        .Property("UIEffect", &LayerManager::UIEffect);
    r.Class<ScreenAdjustor>("ScreenAdjustor").Base("MonoBehaviour").Component();
    r.Class<UIDepth>("UIDepth").Base("MonoBehaviour").Component().Field("order", &UIDepth::order).Field("isUI", &UIDepth::isUI);

    r.Class<BaseView>("BaseView").Base("MonoBehaviour");
    r.Class<LuaBaseView>("LuaBaseView").Base("BaseView").Component();
    r.Class<UIBaseBehaviour>("UIBaseBehaviour").Base("MonoBehaviour").Component();
    r.Class<UIItemRenderer>("UIItemRenderer").Base("UIBaseBehaviour").Component();
    r.Class<GameFramework::GFMonoBehaviour>("GameFramework.GFMonoBehaviour").Base("MonoBehaviour").Component();
    r.Class<PreloadView>("PreloadView").Base("BaseView").Component();
    r.Class<Main>("Main").Base("MonoBehaviour").Component();
}

}  // namespace

void RegisterHostTypes() {
    static const bool once = [] {
        Register(Engine::TypeRegistry::Global());
        return true;
    }();
    (void)once;
}

}  // namespace Quarzel
