/*
 * Plays one row of a texture grid by shifting a raw image's UV rectangle column by column. The
 * rebuild methods turn the counts, rate and row into step sizes and a starting rectangle; Update
 * then banks frame time and moves the column. A field written directly changes those derived
 * values only at the next rebuild, the first of which Start runs.
 */
#include "ui/UIImageAnimation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

Engine::UI::RawImage* UIImageAnimation::Image() {
    // Looked up on first use and again while none is found, so setters work before Start; callers
    // must handle null.
    if (!m_Image) m_Image = gameObject()->GetComponent<Engine::UI::RawImage>();
    return m_Image.Get();
}

void UIImageAnimation::SetTexture(Engine::Ref<Engine::Texture2D> t) {
    m_Texture = std::move(t);
    RebuildTexture();
}
void UIImageAnimation::SetHCount(int v) {
    m_HCount = v;
    RebuildAll();
}
void UIImageAnimation::SetVCount(int v) {
    m_VCount = v;
    RebuildAll();
}
void UIImageAnimation::SetFps(int v) {
    m_FPS = v;
    // Only the step lengths change, so playback goes on from the current column.
    RebuildData();
}
void UIImageAnimation::SetDir(int v) {
    m_Direction = v;
    RebuildRect();
}

void UIImageAnimation::RebuildData() {
    // 4 columns, 2 rows and 8 fps give steps of 0.25, 0.5 and 0.125 s. A rate of 0 gives an
    // infinite time step, which Update does not reach because it returns first.
    m_HStep = 1.0f / static_cast<float>(m_HCount);
    m_VStep = 1.0f / static_cast<float>(m_VCount);
    m_FStep = 1.0f / static_cast<float>(m_FPS);
}

// A new row starts from its first column with no time banked.
void UIImageAnimation::RebuildRect() {
    m_Index = 0;
    m_DeltaTime = 0;
    m_UVRect.width = m_HStep;
    m_UVRect.height = m_VStep;
    m_UVRect.x = m_HStep * static_cast<float>(m_Index);
    // Row 1 of 2 starts at 0.5 * 1 = 0.5, the upper half of the texture.
    m_UVRect.y = m_VStep * static_cast<float>(m_Direction);
    if (auto* image = Image()) image->SetUvRect(m_UVRect);
}

void UIImageAnimation::RebuildTexture() {
    auto* image = Image();
    if (!image) return;
    // Passed on even when null, so the image does not keep the old texture; sizing and rewinding
    // then have nothing to work on.
    image->SetTexture(m_Texture);
    if (!m_Texture) return;
    // One cell at its pixel size; the division truncates as the integer counts do.
    if (m_HCount != 0 && m_VCount != 0)
        if (auto rect = transform().As<Engine::RectTransform>())
            rect->SetSizeDelta({static_cast<float>(m_Texture->width() / m_HCount),
                                static_cast<float>(m_Texture->height() / m_VCount)});
    m_Index = 0;
    ChangeFrame(0);
}

void UIImageAnimation::RebuildAll() {
    // The steps come first because RebuildRect reads them.
    RebuildData();
    RebuildRect();
    RebuildTexture();
}

void UIImageAnimation::ChangeFrame(int index) {
    // Only the column moves; the row and cell size stay as RebuildRect last stored them.
    m_UVRect.x = m_HStep * static_cast<float>(index);
    if (auto* image = Image()) image->SetUvRect(m_UVRect);
}

void UIImageAnimation::Update() {
    if (!m_Texture || m_FPS <= 0 || !m_IsPlay) return;
    m_DeltaTime += Engine::Time::deltaTime();
    if (m_DeltaTime < m_FStep) return;
    // One step is subtracted instead of zeroing the bank: 0.15 s against a step of 0.125 s leaves
    // 0.025 s.
    m_DeltaTime -= m_FStep;
    m_Index += 1;
    if (m_Index >= m_HCount) {
        // Counts the passes left: 2 becomes 1 and replays, 1 becomes 0 and stops with the last
        // cell still shown. A negative value is left alone and loops.
        if (m_Loop > 0) --m_Loop;
        if (m_Loop != 0)
            m_Index = 0;
        else
            m_IsPlay = false;
    }
    // The callback comes last, so a Play() made inside it is not overwritten.
    if (m_IsPlay)
        ChangeFrame(m_Index);
    else if (onComplete)
        onComplete();
}

void UIImageAnimation::Bind(Engine::TypeRegistry& r) {
    using A = UIImageAnimation;
    // The fields write members without a rebuild, while the texture, count, fps and dir properties
    // go through setters that rebuild at once.
    r.Class<A>("UIImageAnimation")
        .Base("MonoBehaviour")
        .Component()
        .Field("m_Texture", &A::m_Texture)
        .Field("m_HCount", &A::m_HCount)
        .Field("m_VCount", &A::m_VCount)
        .Field("m_FPS", &A::m_FPS)
        .Field("m_Direction", &A::m_Direction)
        .Field("m_Loop", &A::m_Loop)
        .Field("m_IsPlay", &A::m_IsPlay)
        .Field("onComplete", &A::onComplete)
        .Property("texture", &A::texture, &A::SetTexture)
        .Property("hCount", &A::hCount, &A::SetHCount)
        .Property("vCount", &A::vCount, &A::SetVCount)
        .Property("fps", &A::fps, &A::SetFps)
        .Property("dir", &A::dir, &A::SetDir)
        .Property("times", &A::times, &A::SetTimes)
        .Property("isPlay", &A::isPlay, &A::SetIsPlay)
        .Property("Length", &A::Length)
        .Method("RebuildData", &A::RebuildData)
        .Method("RebuildRect", &A::RebuildRect)
        .Method("RebuildTexture", &A::RebuildTexture)
        .Method("RebuildAll", &A::RebuildAll)
        .Method("Play", &A::Play)
        .Method("Stop", &A::Stop);
}

}  // namespace Quarzel
