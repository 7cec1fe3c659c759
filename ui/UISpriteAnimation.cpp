/*
 * Steps an image through a list of sprites by collecting frame time until one step's length is
 * reached. RebuildSprite finds the image and shows the first sprite, while m_FStep has to be
 * derived from the frame rate before Update can use it. Update then advances m_Index and, past the
 * last sprite, either wraps around or stops and calls onComplete.
 */
#include "ui/UISpriteAnimation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

void UISpriteAnimation::RebuildSprite() {
    if (!m_Image) m_Image = gameObject()->GetComponent<Engine::UI::Image>();
    if (Present() && !m_Sprites.empty()) ChangeFrame(0);
}

void UISpriteAnimation::ChangeFrame(int index) {
    auto* image = m_Image.Get();
    if (!image || index < 0 || index >= static_cast<int>(m_Sprites.size())) return;
    image->SetSprite(m_Sprites[static_cast<size_t>(index)]);
    if (m_IsSnap) image->SetNativeSize();
}

void UISpriteAnimation::Update() {
    if (!Present() || m_FPS <= 0 || !m_IsPlay) return;
    m_DeltaTime += Engine::Time::deltaTime();
    if (m_DeltaTime < m_FStep) return;
    // Subtracting keeps the remainder: at 8 frames per second a step is 0.125 s, so a first frame
    // of 0.2 s leaves 0.075 s for the next.
    m_DeltaTime -= m_FStep;
    m_Index += 1;
    if (m_Index >= static_cast<int>(m_Sprites.size())) {
        m_Index = 0;
        // Cleared before onComplete runs, so the callback can call Play to start again. A single
        // run leaves its last sprite showing.
        m_IsPlay = m_IsLoop;
        if (m_IsLoop)
            ChangeFrame(0);
        else if (onComplete)
            onComplete();
    } else {
        ChangeFrame(m_Index);
    }
}

void UISpriteAnimation::Bind(Engine::TypeRegistry& r) {
    using S = UISpriteAnimation;
    // Setting isPlay resumes at the current m_Index, whereas Play starts again from 0. Writing the
    // m_FPS field leaves m_FStep as it was until RebuildData; the fps property updates both.
    r.Class<S>("UISpriteAnimation")
        .Base("MonoBehaviour")
        .Component()
        .Field("m_Sprites", &S::m_Sprites)
        .Field("m_FPS", &S::m_FPS)
        .Field("m_IsPlay", &S::m_IsPlay)
        .Field("m_IsLoop", &S::m_IsLoop)
        .Field("m_IsSnap", &S::m_IsSnap)
        .Field("onComplete", &S::onComplete)
        .Property("sprites", &S::sprites, &S::SetSpritesProperty)
        .Property("fps", &S::fps, &S::SetFps)
        .Property(
            "isPlay", [](S& s) { return s.m_IsPlay; }, [](S& s, bool v) { s.m_IsPlay = v; })
        .Property(
            "isLoop", [](S& s) { return s.m_IsLoop; }, [](S& s, bool v) { s.m_IsLoop = v; })
        .Property(
            "isSnap", [](S& s) { return s.m_IsSnap; }, [](S& s, bool v) { s.m_IsSnap = v; })
        .Property("Length", &S::Length)
        .Method("RebuildData", &S::RebuildData)
        .Method("RebuildSprite", &S::RebuildSprite)
        .Method("RebuildAll", &S::RebuildAll)
        .Method("SetSprites", &S::SetSprites)
        .Method("Play", &S::Play)
        .Method("Stop", &S::Stop);
}

}  // namespace Quarzel
