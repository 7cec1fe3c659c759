#pragma once
// Shows a texture named by an asset path on the raw image of its object. When the texture's bundle is not
// there yet it shows the texture of the same file name from the patch bundle, and subscribes to the patch
// event of the missing bundle, which swaps the real texture in. At most one subscription is held; it goes
// when the patch arrives or the loader is destroyed.
#include <string>

#include "engine/core/MonoBehaviour.h"
#include "engine/ui/RawImage.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class AssetManager;
class PatchEvents;

class UIImageLoader : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(UIImageLoader, "UIImageLoader")
    UIImageLoader() = default;
    // A clone takes the source, not the subscription of the original.
    UIImageLoader(const UIImageLoader& o) : MonoBehaviour(o), m_Source(o.m_Source) {}

    const std::string& source() const { return m_Source; }
    // Stores the path; loads at once when started, otherwise at the first frame.
    void SetSource(std::string value);
    void SetDirty();

    void Start() override;
    void OnDestroy() override;

    // The patch event subscribed to ("" when none).
    const std::string& eventName() const { return m_EventName; }
    bool subscribed() const { return mSubscribed; }

    std::string m_Source;

    static void Bind(Engine::TypeRegistry& r);

private:
    void Rebuild();
    void OnLoadComplete();
    void Unsubscribe();
    PatchEvents* Patches() const;

    Engine::Ref<AssetManager> m_Asset;
    // The manager carrying the patch channel, held as a component: a destroyed one answers false.
    Engine::Ref<Engine::Component> m_Game;
    Engine::Ref<Engine::UI::RawImage> m_Image;
    bool m_IsStart = false;
    bool m_IsDirty = false;
    std::string m_EventName;
    bool mSubscribed = false;  // the bundle name of a path no rule covers is empty, and still subscribed
};

}  // namespace Quarzel
