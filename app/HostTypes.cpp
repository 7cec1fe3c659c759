#include "app/HostTypes.h"

#include "app/Commands.h"
#include "app/LuaHelper.h"
#include "app/Main.h"
#include "app/PieceTypes.h"
#include "app/ServiceTypes.h"
#include "assets/AssetManager.h"
#include "assets/PoolManager.h"
#include "base/AppConst.h"
#include "engine/bundle/BundleTypes.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptFacade.h"
#include "engine/render/RenderTypes.h"
#include "engine/sdk/SdkTypes.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/UiTypes.h"
#include "scripting/BaseView.h"
#include "scripting/ScriptCall.h"
#include "scripting/DragListener.h"
#include "scripting/LuaListener.h"
#include "scripting/LuaManager.h"
#include "sdk/SDKClient.h"
#include "sdk/TDClient.h"
#include "ui/LayerManager.h"
#include "ui/PreloadView.h"
#include "ui/ScrapeImage.h"
#include "ui/ScrollRectAutoCenter.h"
#include "ui/ScrollRectStageCreate.h"
#include "ui/UIImageAnimation.h"
#include "ui/UILayout.h"
#include "ui/UIScrollPage.h"
#include "ui/UIScrollbar.h"
#include "ui/UISpriteAnimation.h"
#include "ui/game/QZSpriteAnimation.h"
#include "update/GameManager.h"
#include "update/GameConfig.h"
#include "update/ThreadManager.h"
#include "util/Util.h"
#include "util/UtilUIBind.h"

namespace Quarzel {

namespace {

using Engine::Value;

// The static classes scripts may also construct (AppConst.New(), Util.New()): an instance carries nothing,
// the members live on the class table.
class AppConstScript : public Engine::Object {
public:
    QZ_TYPE_NAME("AppConst")
};

class UtilScript : public Engine::Object {
public:
    QZ_TYPE_NAME("Util")
};

// The application facade for scripts: the MVC facade's members plus the start-up entry and main object.
class AppFacadeScript : public Engine::ScriptFacade {
public:
    QZ_TYPE_NAME("AppFacade")
    AppFacadeScript() : ScriptFacade(AppFacade::Instance()) {}
    static std::shared_ptr<AppFacadeScript> Instance() {
        static auto* instance = new std::shared_ptr<AppFacadeScript>();
        // A facade made anew (tests reset it) gets a new script object.
        if (!*instance || &(*instance)->facade() != &AppFacade::Instance())
            *instance = std::make_shared<AppFacadeScript>();
        return *instance;
    }
    AppFacade& app() const { return static_cast<AppFacade&>(facade()); }
};

void RegisterAppConst(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    r.Class<AppConstScript>("AppConst").Base("Object").Constructor();
    auto text = [](const std::string& s) { return [p = &s] { return *p; }; };
    auto setting = [](std::string& s) {
        return std::pair([p = &s] { return *p; }, [p = &s](std::string v) { *p = std::move(v); });
    };
    auto c = b.Class<AppConstScript>("AppConst");
    for (auto [name, field] : {std::pair<const char*, std::string*>{"OS", &AppConst::OS},
                               {"AppVersion", &AppConst::AppVersion},
                               {"AppID", &AppConst::AppID},
                               {"AppChannel", &AppConst::AppChannel},
                               {"ConfigURI", &AppConst::ConfigURI},
                               {"AssetURI", &AppConst::AssetURI}}) {
        auto [get, set] = setting(*field);
        c.StaticProperty(name, get, set);
    }
    c.StaticProperty("AppName", text(AppConst::AppName))
        .StaticProperty("AppPrefix", text(AppConst::AppPrefix))
        .StaticProperty("VerionName", text(AppConst::VerionName))
        .StaticProperty("PatchName", text(AppConst::PatchName))
        .StaticProperty("PatchAsset", text(AppConst::PatchAsset))
        .StaticProperty("AssetRoot", text(AppConst::AssetRoot))
        .StaticProperty(
            "IsVerify", [] { return AppConst::IsVerify; }, [](bool v) { AppConst::IsVerify = v; })
        .StaticProperty("CachePath", &AppConst::CachePath)
        .StaticProperty("StreamPath", &AppConst::StreamPath)
        .StaticProperty("DataPath", &AppConst::DataPath)
        .StaticProperty("SettingPath", &AppConst::SettingPath)
        .StaticProperty("ABZipPath", &AppConst::ABZipPath)
        .StaticProperty("ConfigPath", &AppConst::ConfigPath)
        .StaticProperty("AssetPath", &AppConst::AssetPath)
        .StaticProperty("Is32Bit", &AppConst::Is32Bit);
}

void RegisterUtil(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using GoRef = const Ref<GameObject>&;
    using TRef = const Ref<Transform>&;
    using Text = const std::string&;
    // Any number of arguments after the two names: the registry's variadic form.
    r.Class<UtilScript>("Util").Base("Object").Constructor().Function(
        "CallMethod", -1,
        [](Engine::Object*, std::span<const Value> args) -> Value {
            if (args.size() < 2) throw Engine::Error("Util.CallMethod needs a module and a function name");
            auto results =
                ScriptCall::CallMethod(Engine::ValueConvert<std::string>::From(args[0]),
                                 Engine::ValueConvert<std::string>::From(args[1]), args.subspan(2));
            return results ? Value(Engine::ValueList(std::move(*results))) : Value();
        },
        true);
    b.Class<UtilScript>("Util")
        .StaticMethod("Int", &Util::Int)
        .StaticMethod("Float", &Util::Float)
        .StaticMethod("Long", &Util::Long)
        .StaticMethod("RandomInt", &Util::RandomInt)
        .StaticMethod("Range", &Util::Range)
        .StaticMethod("Random", &Util::Random)
        .StaticMethod("Uid", &Util::Uid)
        .StaticMethod("PadLeft", &Util::PadLeft)
        .StaticMethod("PadRight", &Util::PadRight)
        .StaticMethod("GetTime", &Util::GetTime)
        .StaticMethod("Distance", &Util::Distance)
        .StaticMethod("md5", &Util::md5)
        .StaticMethod("md5file", &Util::md5file)
        .StaticMethod("filesize", &Util::filesize)
        .StaticMethod("GetFileText", &Util::GetFileText)
        .StaticMethod("CreateFolder", &Util::CreateFolder)
        .StaticProperty("NetAvailable", &Util::NetAvailable)
        .StaticProperty("IsWifi", &Util::IsWifi)
        .StaticMethod("Child", static_cast<Ref<GameObject> (*)(GoRef, Text)>(&Util::Child))
        .StaticMethod("Child", static_cast<Ref<GameObject> (*)(TRef, Text)>(&Util::Child))
        .StaticMethod("GetChild", &Util::GetChild)
        .StaticMethod("Peer", static_cast<Ref<GameObject> (*)(GoRef, Text)>(&Util::Peer))
        .StaticMethod("Peer", static_cast<Ref<GameObject> (*)(TRef, Text)>(&Util::Peer))
        .StaticMethod("FindGameObject", &Util::FindGameObject)
        .StaticMethod("AddChild", static_cast<Ref<GameObject> (*)(TRef, GoRef)>(&Util::AddChild))
        .StaticMethod("AddChild",
                      static_cast<Ref<GameObject> (*)(TRef, const Engine::ObjectTemplate&)>(&Util::AddChild))
        .StaticMethod("Instance", &Util::Instance)
        .StaticMethod("ClearChild", &Util::ClearChild)
        .StaticMethod("DestroyAllChild", &Util::DestroyAllChild)
        .StaticMethod("DestroyDelay", &Util::DestroyDelay)
        .StaticMethod("AddAudioListener", &Util::AddAudioListener)
        .StaticMethod("AddAudioSource", &Util::AddAudioSource)
        .StaticMethod("Log", &Util::Log)
        .StaticMethod("LogWarning", &Util::LogWarning)
        .StaticMethod("LogError", &Util::LogError)
        .StaticMethod("LogFile", &Util::LogFile)
        .StaticMethod("ClearMemory", &ScriptCall::ClearMemory);
    auto ui = b.Class<UtilScript>("Util");
    BindUtilUI(ui);
}

void RegisterAppFacade(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::ScriptFacade::SetInstanceProvider(
        []() -> std::shared_ptr<Engine::ScriptFacade> { return AppFacadeScript::Instance(); });
    r.Class<AppFacadeScript>("AppFacade").Base("Engine.Mvc.Facade");
    b.Class<AppFacadeScript>("AppFacade")
        .StaticProperty("Instance", [] { return AppFacadeScript::Instance(); })
        .Property("MainObject", [](AppFacadeScript& f) { return f.app().MainObject(); })
        .Method("Startup", [](AppFacadeScript& f, const Ref<GameObject>& main) { f.app().Startup(main); });
}

template <class M>
void RegisterManager(Engine::TypeRegistry& r) {
    r.Class<M>(M::StaticTypeName()).Base("Manager").Component();
}

void Register(Engine::TypeRegistry& r) {
    Engine::RegisterUiTypes(r);

    r.Class<Manager>("Manager")
        .Base("MonoBehaviour")
        .Property("isInit", [](Manager& m) { return m.isInit; })
        .Method("Initialize", &Manager::Initialize);
    if (!r.Find("AssetBundle")) Engine::RegisterBundleTypes(r);
    AssetManager::Bind(r);
    PoolManager::Bind(r);
    if (!r.Find("Camera")) Engine::RegisterRenderTypes(r);
    LuaManager::Bind(r);
    LuaListener::Bind(r);
    DragListener::Bind(r);
    GameManager::Bind(r);
    ThreadManager::Bind(r);
    GameConfig::Bind(Engine::LuaBindings::Global());
    LayerManager::Bind(r);
    ScreenAdjustor::Bind(r);
    UIDepth::Bind(r);

    r.Class<BaseView>("BaseView").Base("MonoBehaviour");
    r.Class<LuaBaseView>("LuaBaseView").Base("BaseView").Component();
    r.Class<UIBaseBehaviour>("UIBaseBehaviour").Base("MonoBehaviour").Component();
    r.Class<UIItemRenderer>("UIItemRenderer").Base("UIBaseBehaviour").Component();
    using GF = GameFramework::GFMonoBehaviour;
    r.Class<GF>("GameFramework.GFMonoBehaviour")
        .Base("MonoBehaviour")
        .Component()
        .Property("parent", &GF::parent)
        .Property("position", &GF::position, &GF::SetPosition)
        .Property("rotation", &GF::rotation, &GF::SetRotation)
        .Property("eulerAngles", &GF::eulerAngles, &GF::SetEulerAngles)
        .Property("localPosition", &GF::localPosition, &GF::SetLocalPosition)
        .Property("localRotation", &GF::localRotation, &GF::SetLocalRotation)
        .Property("localEulerAngles", &GF::localEulerAngles, &GF::SetLocalEulerAngles)
        .Property("localScale", &GF::localScale, &GF::SetLocalScale)
        .Property("lossyScale", &GF::lossyScale);
    PreloadView::Bind(r);
    UIImageAnimation::Bind(r);
    UISpriteAnimation::Bind(r);
    QZ_Game::QZSpriteAnimation::Bind(r);
    UIScrollPage::Bind(r);
    UIScrollbar::Bind(r);
    ScrollRectAutoCenter::Bind(r);
    ScrollRectStageCreate::Bind(r);
    ScrapeImage::Bind(r);
    r.Class<Main>("Main").Base("MonoBehaviour").Component();
    Engine::RegisterSdkTypes(r);
    SDKClient::Bind(r);
    TDClient::Bind(r);

    auto& b = Engine::LuaBindings::Global();
    Engine::RegisterEngineLuaBindings(r, b);
    RegisterAppConst(r, b);
    RegisterUtil(r, b);
    RegisterAppFacade(r, b);
    RegisterPieceTypes(r, b);
    LuaHelper::Register(b);
    RegisterServiceTypes(r, b);
}

}  // namespace

void RegisterHostTypes() {
    static const bool once = [] {
        // The root's own pieces that the layers below call without knowing them.
        AppFacade::SetStartupCommands(&RegisterStartupCommands);
        GameManager::SetRestartSteps(&RestartHost);
        Register(Engine::TypeRegistry::Global());
        return true;
    }();
    (void)once;
}

}  // namespace Quarzel
