#include "ui/game/UIImageLoader.h"

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "base/PatchEvents.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/GameObject.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

namespace {

// The file name without folders and without its last extension: "UI/Icons/gold.png" -> "gold".
std::string FileStem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only dots after the last slash count: "v1.2/gold" gives "gold", and "a/b.tar.gz" gives
    // "b.tar".
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void UIImageLoader::SetSource(std::string value) {
    m_Source = std::move(value);
    SetDirty();
}

void UIImageLoader::SetDirty() {
    m_IsDirty = true;
    // Before Start the managers are not known yet, so several changes merge into one load there.
    if (m_IsStart) Rebuild();
}

void UIImageLoader::Start() {
    auto& facade = AppFacade::Instance();
    m_Asset = facade.GetManager<AssetManager>();
    m_Game = facade.GetManager(PatchEvents::kManagerName);
    m_Image = GetComponent<Engine::UI::RawImage>();
    m_IsStart = true;
    if (m_IsDirty) Rebuild();
}

void UIImageLoader::Rebuild() {
    m_IsDirty = false;
    if (!m_Asset || m_Source.empty()) return;
    Ref<Engine::Object> tex = m_Asset->LoadAsset<Engine::Texture2D>(m_Source);
    if (!tex) {
        tex = m_Asset->LoadAsset<Engine::Texture2D>(AppConst::PatchAsset, FileStem(m_Source));
        // Has to come before m_EventName is overwritten, because the removal needs the old name.
        Unsubscribe();
        m_EventName = m_Asset->GetAssetBundleName(m_Source);
        if (auto* patches = Patches()) patches->AddPatchEvent(m_EventName, [this] { OnLoadComplete(); }, this);
        mSubscribed = true;
    }
    if (m_Image) m_Image->SetTexture(tex);
}

void UIImageLoader::OnLoadComplete() {
    if (m_Image && m_Asset) m_Image->SetTexture(m_Asset->LoadAsset<Engine::Texture2D>(m_Source));
    Unsubscribe();
}

void UIImageLoader::Unsubscribe() {
    if (auto* patches = Patches(); patches && mSubscribed) patches->RemovePatchEvent(m_EventName, this);
    mSubscribed = false;
    m_EventName.clear();
}

// Null when the manager is gone or does not implement PatchEvents, so callers must test it.
PatchEvents* UIImageLoader::Patches() const { return m_Game ? dynamic_cast<PatchEvents*>(m_Game.Get()) : nullptr; }

// The patch callback captures this object's raw pointer, so it must not outlive the loader.
void UIImageLoader::OnDestroy() { Unsubscribe(); }

void UIImageLoader::Bind(Engine::TypeRegistry& r) {
    r.Class<UIImageLoader>("UIImageLoader")
        .Base("MonoBehaviour")
        .Component()
        .Property("source", &UIImageLoader::source, &UIImageLoader::SetSource)
        .Method("SetDirty", &UIImageLoader::SetDirty);
}

}  // namespace Quarzel
