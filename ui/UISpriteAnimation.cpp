/*
 * Adds up frame time in Update and, once a step's worth has gathered, moves on through
 * ChangeFrame, which ignores an index outside the list. RebuildSprite looks up the image on first
 * use and shows sprite 0.
 */
#include "ui/UISpriteAnimation.h"

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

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
    m_DeltaTime -= m_FStep;
    m_Index += 1;
    if (m_Index >= static_cast<int>(m_Sprites.size())) {
        m_Index = 0;
        // A single run stops here with its last sprite still showing, though the index is back at
        // 0.
        m_IsPlay = m_IsLoop;
        if (m_IsLoop)
            ChangeFrame(0);
        else if (onComplete)
            onComplete();
    } else {
        ChangeFrame(m_Index);
    }
}

}  // namespace Quarzel
