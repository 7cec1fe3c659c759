#pragma once
// A scratch card: while the pointer is held on the image, the texels under a round brush become fully
// transparent. Once the share of cleared texels of the interaction area reaches `percent`, onFinish is
// called and the card stops reacting until Reset. The card scratches a private copy of its sprite's
// texture, so the sprite asset is never changed and Reset restores it.
//
// Texel coordinates start at the lower-left corner of the texture. The brush centre comes from the
// pointer's position in the image's local space, one unit per texel with the pivot at the texture's
// centre (an image shown at its native size under an overlay canvas).
#include <memory>

#include "engine/bundle/Sprite.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class ScrapeImage : public Engine::MonoBehaviour,
                    public Engine::EventSystems::IPointerDownHandler,
                    public Engine::EventSystems::IPointerUpHandler {
public:
    QZ_COMPONENT(ScrapeImage, "ScrapeImage")
    ScrapeImage() = default;
    // A clone scratches its own copy, made at its own first frame; the functions stay with the original.
    ScrapeImage(const ScrapeImage& o)
        : MonoBehaviour(o), padding(o.padding), radius(o.radius), percent(o.percent) {}

    void OnPointerDown(Engine::EventSystems::PointerEventData& data) override;
    void OnPointerUp(Engine::EventSystems::PointerEventData& data) override;
    // A fresh copy of the source sprite's texture, counters at 0, the card enabled again.
    void Reset();

    // Clears the brush disc around texel (x, y) of the copy, counts, uploads and tests the threshold.
    void SetPixel(int x, int y);
    static bool IsPointInRect(int x, int y, Engine::Rect rect) {
        return rect.xMin() <= static_cast<float>(x) && static_cast<float>(x) <= rect.xMax() &&
               rect.yMin() <= static_cast<float>(y) && static_cast<float>(y) <= rect.yMax();
    }

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // Insets of the interaction area, in texels: top from the texture's bottom edge, bottom from its top.
    Engine::UI::RectOffset padding;
    int radius = 10;
    float percent = 1;
    std::shared_ptr<Engine::LuaFunction> onStart;
    std::shared_ptr<Engine::LuaFunction> onFinish;

    Engine::Ref<Engine::UI::Image> mImage;
    Engine::Ref<Engine::Transform> mTransform;
    Engine::Ref<Engine::Sprite> mSprite;
    Engine::Ref<Engine::Texture2D> mTexture;
    Engine::Rect mInteraction;
    int mTotalPixels = 0;
    int mChangePixels = 0;
    bool mIsDown = false;

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace Quarzel
