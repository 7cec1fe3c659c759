#pragma once
// Tweens of engine objects: fades of canvas groups and graphics, moves, scales and rotations of
// transforms, and the rotation shake. Each is linked to its object, so it stops when the object is
// destroyed and never writes to a destroyed object.
#include <memory>

#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/tween/Tweening.h"

namespace Engine {
class Runtime;
namespace UI {
class CanvasGroup;
class Graphic;
class Canvas;
}  // namespace UI
}  // namespace Engine

namespace Engine::Tweening {

// Steps every tween once per frame of this runtime, after Update and the routines.
void AttachTo(Runtime& runtime);

std::shared_ptr<Tweener> DOFade(const Ref<UI::CanvasGroup>& group, float endAlpha, float duration);
// The graphic's alpha; red, green and blue are read again and kept on every step.
std::shared_ptr<Tweener> DOFade(const Ref<UI::Graphic>& graphic, float endAlpha, float duration);
std::shared_ptr<Tweener> DOMove(const Ref<Transform>& t, Vector3 end, float duration);
std::shared_ptr<Tweener> DOLocalMove(const Ref<Transform>& t, Vector3 end, float duration);
std::shared_ptr<Tweener> DOAnchorPos(const Ref<RectTransform>& t, Vector2 end, float duration);
std::shared_ptr<Tweener> DOScale(const Ref<Transform>& t, Vector3 end, float duration);
std::shared_ptr<Tweener> DORotate(const Ref<Transform>& t, Vector3 endEuler, float duration);
std::shared_ptr<Tweener> DOLocalRotate(const Ref<Transform>& t, Vector3 endEuler, float duration);
std::shared_ptr<Tweener> DOShakeRotation(const Ref<Transform>& t, float duration, float strength = 90,
                                         int vibrato = 10, float randomness = 90, bool fadeOut = true);
// The canvas's sorting order (override sorting is turned on first).
std::shared_ptr<Tweener> DOSortingOrder(const Ref<UI::Canvas>& canvas, int end, float duration);

}  // namespace Engine::Tweening
