#pragma once
// A tween of the tween library as scripts see it: the object the shortcuts (t:DOMove(...)) and
// Engine.Tweening.DOTween hand out. Setters answer the tween itself, so scripts chain them:
//   t:DOLocalMove(Vector3.New(0, 10, 0), 0.3):SetEase(Engine.Tweening.Ease.OutBack):OnComplete(done)
// The object keeps its tween alive while a script holds it; the manager keeps it playing either way.
#include <memory>

#include "engine/core/Object.h"
#include "engine/tween/Tweening.h"

namespace Engine {

class ScriptTween : public Object {
public:
    QZ_TYPE_NAME("Engine.Tweening.Tween")
    explicit ScriptTween(std::shared_ptr<Tweening::Tween> tween);

    // The object for a tween made by the host (a Tweener or a Sequence gets its own class); null for null.
    static std::shared_ptr<ScriptTween> Wrap(std::shared_ptr<Tweening::Tween> tween);

    Tweening::Tween& tween() const { return *mTween; }
    const std::shared_ptr<Tweening::Tween>& shared() const { return mTween; }
    std::shared_ptr<ScriptTween> self() { return std::static_pointer_cast<ScriptTween>(shared_from_this()); }

private:
    std::shared_ptr<Tweening::Tween> mTween;
};

class ScriptTweener : public ScriptTween {
public:
    QZ_TYPE_NAME("Engine.Tweening.Tweener")
    using ScriptTween::ScriptTween;
    Tweening::Tweener& tweener() const { return static_cast<Tweening::Tweener&>(tween()); }
};

class ScriptSequence : public ScriptTween {
public:
    QZ_TYPE_NAME("Engine.Tweening.Sequence")
    using ScriptTween::ScriptTween;
    Tweening::Sequence& sequence() const { return static_cast<Tweening::Sequence&>(tween()); }
};

}  // namespace Engine
