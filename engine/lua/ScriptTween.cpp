/*
 * Wraps a library tween in the script class that matches its dynamic type, which is what lets
 * tweener() and sequence() cast without a check.
 */
#include "engine/lua/ScriptTween.h"

namespace Engine {

ScriptTween::ScriptTween(std::shared_ptr<Tweening::Tween> tween) : Object("tween"), mTween(std::move(tween)) {
    if (!mTween) throw Error("the tween is null");
}

// Neither test matching leaves the plain ScriptTween.
std::shared_ptr<ScriptTween> ScriptTween::Wrap(std::shared_ptr<Tweening::Tween> tween) {
    if (!tween) return nullptr;
    if (std::dynamic_pointer_cast<Tweening::Tweener>(tween)) return std::make_shared<ScriptTweener>(tween);
    if (std::dynamic_pointer_cast<Tweening::Sequence>(tween)) return std::make_shared<ScriptSequence>(tween);
    return std::make_shared<ScriptTween>(std::move(tween));
}

}  // namespace Engine
