/*
 * Cuts a texture into a grid of sprites and steps through one row of them over time. Start builds
 * the sprites, attaches the renderer and calls Play; Update then advances currentC between startC
 * and endC, which Calc derives from aniTriget. ChangeFrame puts the chosen sprite on the UI image
 * or the sprite renderer, depending on ui. Without sprites Update does nothing, so Start has to
 * run with a texture first.
 */
#include "ui/game/QZSpriteAnimation.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

void QZSpriteAnimation::Start() {
    if (!texture) return;
    // Whole pixels per cell, the remainder staying unused: 130 pixels over 4 columns give 32,
    // leaving 2 at the right edge. A zero count gives 0 instead of a division by zero, and then no
    // sprite is cut.
    const int w = hCount != 0 ? texture->width() / hCount : 0;
    const int h = VCount != 0 ? texture->height() / VCount : 0;
    sprites.clear();
    if (w >= 1 && h >= 1 && hCount > 0 && VCount > 0) {
        sprites.reserve(static_cast<size_t>(hCount) * static_cast<size_t>(VCount));
        int k = 0;
        for (int i = 0; i < VCount; ++i)
            for (int j = 0; j < hCount; ++j) {
                // The vertical pivot of 5 (not 0.5) is what the sheets of our games are drawn for.
                auto s = Engine::Sprite::Create(
                    texture, Engine::Rect(static_cast<float>(j * w), static_cast<float>(i * h),
                                          static_cast<float>(w), static_cast<float>(h)),
                    {0.5f, 5.0f});
                // The number equals the index in sprites, i * hCount + j: row 1, column 2 of a
                // sheet with 4 columns is "6".
                s->SetName(std::to_string(k++));
                sprites.emplace_back(std::move(s));
            }
    }
    SetComponent(w, h);
    Play();
}

// Gives null for an index outside the list, which callers must test. The pointer refers into
// sprites, so it must not be kept across a change of that list.
const Engine::Ref<Engine::Sprite>* QZSpriteAnimation::SpriteAt(int k) const {
    if (k < 0 || k >= static_cast<int>(sprites.size())) return nullptr;
    return &sprites[static_cast<size_t>(k)];
}

void QZSpriteAnimation::SetComponent(int width, int height) {
    auto go = gameObject();
    const auto* first = SpriteAt(0);
    if (ui) {
        // The two modes exclude each other: switching destroys the renderer held for the other
        // mode before looking up or adding its own.
        if (srenderer) Engine::Object::Destroy(srenderer.Shared());
        srenderer = nullptr;
        image = go->GetComponent<Engine::UI::Image>();
        if (!image) image = go->AddComponent<Engine::UI::Image>();
        image->SetRaycastTarget(false);
        image->SetSprite(first ? *first : Engine::Ref<Engine::Sprite>());
        if (width >= 1 && height >= 1)
            if (auto rect = transform().As<Engine::RectTransform>())
                rect->SetSizeDelta({static_cast<float>(width), static_cast<float>(height)});
    } else {
        if (image) Engine::Object::Destroy(image.Shared());
        image = nullptr;
        srenderer = go->GetComponent<Engine::SpriteRenderer>();
        if (!srenderer) srenderer = go->AddComponent<Engine::SpriteRenderer>();
        srenderer->SetSprite(first ? *first : Engine::Ref<Engine::Sprite>());
    }
}

// Moves the counters and activates the object; the picture itself changes with the next step in
// Update.
void QZSpriteAnimation::Play() {
    Calc(true);
    gameObject()->SetActive(true);
}

void QZSpriteAnimation::SetAction(int act) {
    if (act == static_cast<int>(aniTriget)) return;
    aniTriget = static_cast<Action>(act);
    Calc(true);
    ChangeFrame(currentC);
}

void QZSpriteAnimation::Calc(bool force) {
    if (aniTriget == lastAniTriget && !force) return;
    lastAniTriget = aniTriget;
    // The row's first index, computed in 64 bits so that a large product cannot overflow. With 4
    // columns, Down (3) starts at 12 and ends before 16; on a sheet of 4 x 2 = 8 sprites, 12 is
    // out of range and the fallback plays 0 to 3.
    const int64_t start = static_cast<int64_t>(aniTriget) * hCount;
    if (start < 0 || start >= static_cast<int64_t>(sprites.size())) {
        // A row the sheet does not have plays the bottom row.
        startC = 0;
        endC = hCount;
        currentC = 0;
    } else {
        startC = static_cast<int>(start);
        endC = startC + hCount;
        currentC = startC;
    }
}

// An index without a sprite leaves the picture as it is. If the renderer of the current mode is
// missing, for instance after ui was switched, it is attached here first. The native size is
// applied before CheckLimit, because that would otherwise undo the limit.
void QZSpriteAnimation::ChangeFrame(int index) {
    const auto* s = SpriteAt(index);
    if (!s) return;
    if (ui) {
        if (!image) SetComponent(0, 0);
        image->SetSprite(*s);
        if (isNative) image->SetNativeSize();
        CheckLimit();
    } else {
        if (!srenderer) SetComponent(0, 0);
        srenderer->SetSprite(*s);
    }
}

void QZSpriteAnimation::CheckLimit() {
    if (limit < 1 || !image) return;
    auto rect = image->transform().As<Engine::RectTransform>();
    if (!rect) return;
    Engine::Vector2 size = rect->sizeDelta();
    const float L = static_cast<float>(limit);
    // Both sides are scaled together to keep the proportions, and the height test uses the width's
    // result. With limit 100, 200 x 300 becomes 100 x 150, then about 67 x 100. Smaller images are
    // not enlarged.
    if (size.x > L) size = size * (L / size.x);
    if (size.y > L) size = size * (L / size.y);
    rect->SetSizeDelta(size);
}

void QZSpriteAnimation::End() {
    gameObject()->SetActive(false);
}

void QZSpriteAnimation::Update() {
    if (sprites.empty()) return;
    // While stopped, the first frame of the requested row is shown, or sprite 0 if the sheet lacks
    // that row. The counters stay untouched; a row changed meanwhile is taken up by Calc after the
    // stop ends.
    if (stop) {
        const int64_t first = static_cast<int64_t>(hCount) * static_cast<int64_t>(aniTriget);
        ChangeFrame(first >= 0 && first < static_cast<int64_t>(sprites.size()) ? static_cast<int>(first) : 0);
        return;
    }
    // Picks up an aniTriget written directly, as the registered property does, and restarts at the
    // new row before the step.
    Calc(false);
    const float now = Engine::Time::time();
    // At most one step per update: with frame 10 and speed 1 a step takes 0.1 s, and a 0.35 s
    // hitch still advances one column.
    if (now - lastTime > space()) {
        lastTime = now;
        currentC += 1;
        // endC is exclusive: for 12 to 16 the last frame is 15. Without loop the object is hidden
        // with that frame still set, and Play has to restart it.
        if (currentC >= endC) {
            if (!loop) {
                End();
                return;
            }
            currentC = startC;
        }
        ChangeFrame(currentC);
    }
}

void QZSpriteAnimation::Bind(Engine::TypeRegistry& r) {
    using Q = QZSpriteAnimation;
    r.Class<Q>("QZ_Game.QZSpriteAnimation")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("texture", &Q::texture)
        .Field("hCount", &Q::hCount)
        .Field("VCount", &Q::VCount)
        .Field("frame", &Q::frame)
        .Field("speed", &Q::speed)
        .Field("limit", &Q::limit)
        .Field("isNative", &Q::isNative)
        .Field("ui", &Q::ui)
        .Field("loop", &Q::loop)
        .Property(
            "aniTriget", [](Q& q) { return static_cast<int>(q.aniTriget); },
            [](Q& q, int v) { q.aniTriget = static_cast<Q::Action>(v); })
        .Property("onceTime", &Q::onceTime)
        .Method("SetComponent", static_cast<void (Q::*)()>(&Q::SetComponent))
        .Method("Play", &Q::Play)
        .Method("SetStop", &Q::SetStop)
        .Method("SetAction", &Q::SetAction);
}

}  // namespace QZ_Game
