#pragma once
// A flip-book on a raw image: one row of a sprite sheet played by moving the image's UV rectangle from
// cell to cell. `dir` picks the row (row 0 at the bottom of the texture), `times` the number of passes
// (negative: for ever). At most one cell is advanced per engine frame; the rest of the frame time carries
// over to the next.
#include "engine/bundle/Texture2D.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/RawImage.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class UIImageAnimation : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(UIImageAnimation, "UIImageAnimation")

    const Engine::Ref<Engine::Texture2D>& texture() const { return m_Texture; }
    void SetTexture(Engine::Ref<Engine::Texture2D> t);
    int hCount() const { return m_HCount; }
    void SetHCount(int v);
    int vCount() const { return m_VCount; }
    void SetVCount(int v);
    int fps() const { return m_FPS; }
    void SetFps(int v);
    int dir() const { return m_Direction; }
    void SetDir(int v);
    int times() const { return m_Loop; }
    void SetTimes(int v) { m_Loop = v; }
    bool isPlay() const { return m_IsPlay; }
    void SetIsPlay(bool v) { m_IsPlay = v; }
    // Seconds of one pass.
    float Length() const { return (1.0f / static_cast<float>(m_FPS)) * static_cast<float>(m_HCount); }

    void RebuildData();
    void RebuildRect();
    void RebuildTexture();
    void RebuildAll();
    // Rewinds to the first column and plays; the cell on screen stays until the next advance.
    void Play() {
        m_IsPlay = true;
        m_Index = 0;
    }
    void Stop() { m_IsPlay = false; }

    void Start() override { RebuildAll(); }
    void Update() override;

    // Template-settable.
    Engine::Ref<Engine::Texture2D> m_Texture;
    int m_HCount = 1;
    int m_VCount = 1;
    int m_FPS = 8;
    int m_Direction = 0;
    int m_Loop = -1;
    bool m_IsPlay = true;
    // Called once when the last pass ends.
    Engine::LuaAction onComplete;

    // Working state, readable by tests.
    float m_DeltaTime = 0;
    float m_HStep = 0, m_VStep = 0, m_FStep = 0;
    int m_Index = 0;
    Engine::Ref<Engine::UI::RawImage> m_Image;
    Engine::Rect m_UVRect;

    static void Bind(Engine::TypeRegistry& r);

private:
    void ChangeFrame(int index);
    Engine::UI::RawImage* Image();
};

}  // namespace Quarzel
