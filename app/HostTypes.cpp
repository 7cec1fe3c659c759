/*
 * Fills the process-wide type registry and Lua bindings with the classes scripts can use, and
 * hands the facade and the GameManager the functions they need from this layer. RegisterHostTypes
 * is the entry point and does its work on the first call; BindAll is the ordered list it runs. The
 * registry and the bindings are global, so what is declared here serves later runs of the host in
 * the same process as well.
 */
#include "app/HostTypes.h"

#include "app/Commands.h"
#include "app/LuaHelper.h"
#include "app/Main.h"
#include "assets/AssetManager.h"
#include "assets/PoolManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "base/Manager.h"
#include "engine/audio/AudioTypes.h"
#include "engine/bundle/BundleTypes.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBindings.h"
#include "engine/physics/Physics2D.h"
#include "engine/render/RenderTypes.h"
#include "engine/sdk/SdkTypes.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/UiTypes.h"
#include "scripting/BaseView.h"
#include "scripting/DragListener.h"
#include "scripting/LuaListener.h"
#include "scripting/LuaManager.h"
#include "scripting/ScriptCall.h"
#include "sdk/SDKClient.h"
#include "sdk/TDClient.h"
#include "services/ByteBuffer.h"
#include "services/NetworkManager.h"
#include "services/SoundManager.h"
#include "services/TimerManager.h"
#include "ui/LayerManager.h"
#include "ui/MessageBox.h"
#include "ui/PreloadView.h"
#include "ui/ScrapeImage.h"
#include "ui/ScrollRectAutoCenter.h"
#include "ui/ScrollRectStageCreate.h"
#include "ui/UIImageAnimation.h"
#include "ui/UILayout.h"
#include "ui/UIScrollPage.h"
#include "ui/UIScrollbar.h"
#include "ui/UISpriteAnimation.h"
#include "ui/game/Disk.h"
#include "ui/game/QZElasticList.h"
#include "ui/game/QZImageRecovery.h"
#include "ui/game/QZShowFlyingEccect001.h"
#include "ui/game/QZSpriteAnimation.h"
#include "ui/game/QZText.h"
#include "ui/game/QZTextListener.h"
#include "ui/game/QZUIButton.h"
#include "ui/game/RigidBodyBallRoot.h"
#include "ui/game/UIImageLoader.h"
#include "update/GameConfig.h"
#include "update/ReleaseTrial.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"
#include "util/AStar.h"
#include "util/AesTool.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

// Every class's script surface, in registration order: a base before what derives from it, the engine's
// own registrations where the host's classes need them. Each class declares its surface in its own Bind
// (docs/scripting.md, "Where bindings live"); this list only calls them.
void BindAll(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::RegisterUiTypes(r);
    Manager::Bind(r);
    // Asked first because the registry is shared by the process and may already hold the bundle
    // types; they are then not registered a second time. The test for "Camera" below does the same
    // for the render types.
    if (!r.Find("AssetBundle")) Engine::RegisterBundleTypes(r);
    AssetManager::Bind(r);
    PoolManager::Bind(r);
    if (!r.Find("Camera")) Engine::RegisterRenderTypes(r);

    LuaManager::Bind(r);
    LuaListener::Bind(r);
    DragListener::Bind(r);

    GameManager::Bind(r);
    ThreadManager::Bind(r);
    // The arguments tell where a class is declared: r is the type registry, b the Lua bindings.
    // These two are given b alone, the managers above them r alone, and classes such as AppConst
    // both.
    GameConfig::Bind(b);
    ReleaseTrial::Bind(b);

    LayerManager::Bind(r);
    ScreenAdjustor::Bind(r);
    UIDepth::Bind(r);
    BaseView::Bind(r);
    LuaBaseView::Bind(r);
    UIBaseBehaviour::Bind(r);
    UIItemRenderer::Bind(r);
    GameFramework::GFMonoBehaviour::Bind(r);
    PreloadView::Bind(r);
    UIImageAnimation::Bind(r);
    UISpriteAnimation::Bind(r);
    QZ_Game::QZSpriteAnimation::Bind(r);
    UIScrollPage::Bind(r);
    UIScrollbar::Bind(r);
    ScrollRectAutoCenter::Bind(r);
    ScrollRectStageCreate::Bind(r);
    ScrapeImage::Bind(r);
    Main::Bind(r);

    Engine::RegisterSdkTypes(r);
    SDKClient::Bind(r);
    TDClient::Bind(r);

    Engine::RegisterEngineLuaBindings(r, b);
    AppConst::Bind(r, b);
    // Util receives the two ScriptCall functions as pointers, so the link between them is made
    // here and a change to either signature shows up at this line.
    Util::Bind(r, b, {&ScriptCall::CallMethod, &ScriptCall::ClearMemory});
    AppFacade::Bind(r, b);

    Engine::Physics2D::Bind(r);
    RigidBodyBallRoot::Bind(r);
    Disk::Bind(r);
    QZ_Game::QZElasticList::Bind(r, b);
    QZ_Game::QZText::Bind(r);
    UIImageLoader::Bind(r);
    QZ_Game::QZTextListener::Bind(r, b);
    QZ_Game::QZImageRecovery::Bind(r, b);
    QZ_Game::QZShowFlyingEccect001::Bind(r, b);
    QZ_Game::QZUIButton::Bind(r, b);
    MessageBox::Bind(r, b);
    AesTool::Bind(r, b);
    AStarPoint::Bind(r, b);
    AStar::Bind(r, b);
    LuaHelper::Bind(b);

    // Placed ahead of SoundManager, so the audio types are registered by the time it binds.
    Engine::RegisterAudioTypes(r);
    ByteBuffer::Bind(r, b);
    SoundManager::Bind(r, b);
    TimerManager::Bind(r, b);
    NetworkManager::Bind(r, b);
    UILayout::Bind(r, b);
}

}  // namespace

void RegisterHostTypes() {
    // The initialiser of a local static runs once, even if two threads arrive together, and later
    // calls, such as that of a second RunHost, skip it. If it throws, the static counts as
    // uninitialised and the next call runs the whole block again.
    static const bool once = [] {
        // The root's own pieces that the layers below call without knowing them.
        AppFacade::SetStartupCommands(&RegisterStartupCommands);
        // Only the function is stored here; nothing of the restart runs until the GameManager
        // calls it.
        GameManager::SetRestartSteps(&RestartHost);
        BindAll(Engine::TypeRegistry::Global(), Engine::LuaBindings::Global());
        return true;
    }();
    (void)once;
}

}  // namespace Quarzel
