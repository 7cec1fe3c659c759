#pragma once
// A flip-book of separate sprites on an image: each step replaces the image's sprite, looping or playing
// once. At most one sprite is advanced per engine frame; the rest of the frame time carries over.
#include <vector>

#include "engine/bundle/Sprite.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/Image.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class UISpriteAnimation : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(UISpriteAnimation, "UISpriteAnimation")
    using Sprites = std::vector<Engine::Ref<Engine::Sprite>>;

    const Sprites& sprites() const { return m_Sprites; }
    void SetSprites(Sprites s) {
        m_Sprites = std::move(s);
        mHasSprites = true;
        RebuildAll();
    }
    // The sprites property: set stores and shows the first sprite without the frame rate being re-read.
    void SetSpritesProperty(Sprites s) {
        m_Sprites = std::move(s);
        mHasSprites = true;
        RebuildSprite();
    }
    int fps() const { return m_FPS; }
    void SetFps(int v) {
        m_FPS = v;
        m_FStep = 1.0f / static_cast<float>(v);
    }
    float Length() const {
        return static_cast<float>(m_Sprites.size()) * (1.0f / static_cast<float>(m_FPS));
    }

    void RebuildData() { m_FStep = 1.0f / static_cast<float>(m_FPS); }
    void RebuildSprite();
    void RebuildAll() {
        RebuildData();
        RebuildSprite();
    }
    void Play() {
        m_IsPlay = true;
        m_Index = 0;
    }
    void Stop() { m_IsPlay = false; }

    void Start() override {
        m_FStep = 1.0f / static_cast<float>(m_FPS);
        RebuildSprite();
    }
    void Update() override;

    Sprites m_Sprites;
    int m_FPS = 8;
    bool m_IsPlay = true;
    bool m_IsLoop = true;
    bool m_IsSnap = true;
    Engine::LuaAction onComplete;

    float m_DeltaTime = 0;
    float m_FStep = 0;
    int m_Index = 0;
    Engine::Ref<Engine::UI::Image> m_Image;

    static void Bind(Engine::TypeRegistry& r);

private:
    void ChangeFrame(int index);
    // A template's list counts as present; an object made by code has none until sprites are given.
    bool Present() const { return mHasSprites || !m_Sprites.empty(); }
    bool mHasSprites = false;
};

}  // namespace Quarzel
