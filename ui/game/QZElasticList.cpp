#include "ui/game/QZElasticList.h"

#include <algorithm>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/lua/LuaBindings.h"
#include "engine/tween/Tweening.h"
#include "engine/types/TypeRegistry.h"

namespace QZ_Game {

using Engine::Vector3;

namespace {

// Tweens a transform's local position or scale; the tween ends with the transform's object.
void TweenVector(const Ref<Engine::Transform>& t, bool scale, Vector3 end, float duration) {
    // The tween's lambdas use the raw pointer, so the link below has to stop them once the object
    // is gone; the weak pointer does not prolong its life.
    std::weak_ptr<Engine::Transform> weak = t.Shared();
    Engine::Transform* raw = t.Raw();
    auto tween = Engine::Tweening::To<Vector3>(
        [raw, scale] { return scale ? raw->localScale() : raw->localPosition(); },
        [raw, scale](Vector3 v) { scale ? raw->SetLocalScale(v) : raw->SetLocalPosition(v); }, end, duration);
    tween->SetLink([weak] {
        auto p = weak.lock();
        return p && !p->IsDestroyed();
    });
}

}  // namespace

Vector3 QZElasticList::Slot(int32_t k) const {
    // Integer arithmetic first, as the pitch is defined, then a float; in 64 bits, so a width or a count
    // a script made huge gives a far slot instead of an int32 overflow.
    const float s = static_cast<float>(int64_t{k} * (-int64_t{width} - 10));
    return isHorizontal ? Vector3(s, 0, 0) : Vector3(0, s, 0);
}

void QZElasticList::AddToStart(const std::vector<Ref<Engine::Transform>>& _ts, int32_t _childWidth, bool _isHorizontal) {
    Clean();
    // Width and direction have to be set before AddToList, because Slot reads both.
    width = _childWidth;
    isHorizontal = _isHorizontal;
    AddToList(_ts);
}

void QZElasticList::AddToList(const std::vector<Ref<Engine::Transform>>& _ts) {
    for (const auto& t : _ts) {
        // The size before push_back is the new child's slot.
        if (t) t->SetLocalPosition(Slot(static_cast<int32_t>(childs.size())));
        childs.push_back(t);
    }
}

void QZElasticList::Refresh(const std::vector<int32_t>& _pos) {
    // A bad index would remove the wrong children (or crash): refuse the whole call instead.
    std::vector<int32_t> sorted = _pos;
    std::sort(sorted.begin(), sorted.end());
    // Sorting makes repeated slots neighbours, so comparing with the previous one finds them.
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] < 0 || static_cast<size_t>(sorted[i]) >= childs.size())
            throw Engine::Error("QZElasticList:Refresh: slot " + std::to_string(sorted[i]) + " is outside the list of " +
                                std::to_string(childs.size()));
        if (i > 0 && sorted[i] == sorted[i - 1])
            throw Engine::Error("QZElasticList:Refresh: slot " + std::to_string(sorted[i]) + " is given twice");
    }
    // The animations start while the slots still refer to the old list. Erasing then runs from the
    // highest slot down, so the lower ones stay valid: for 1 and 3 out of five, 3 goes first, and
    // the old 0, 2 and 4 become 0, 1 and 2.
    for (int32_t p : _pos) DestroyChild(childs[static_cast<size_t>(p)]);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) childs.erase(childs.begin() + *it);
    for (size_t i = 0; i < childs.size(); ++i) MoveChild(childs[i], static_cast<int32_t>(i));
}

void QZElasticList::Clean() {
    for (const auto& t : childs)
        if (t) Engine::Object::Destroy(t->gameObject().Shared());
    childs.clear();
}

void QZElasticList::DestroyChild(const Ref<Engine::Transform>& _t) {
    if (!_t) return;
    Vector3 p = _t->localPosition();
    TweenVector(_t, false, Vector3(p.x, p.y - 100, p.z), moveTime);
    TweenVector(_t, true, Vector3(0, 0, 0), moveTime);
    // The delay outlasts the default moveTime of 0.3, so both tweens can finish; a moveTime above
    // 0.55 is cut short.
    Engine::Object::Destroy(_t->gameObject().Shared(), kDestroyDelay);
}

void QZElasticList::MoveChild(const Ref<Engine::Transform>& _t, int32_t _i) {
    if (!_t) return;
    TweenVector(_t, false, Slot(_i), moveTime);
}

void QZElasticList::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using L = QZElasticList;
    r.Class<L>("QZ_Game.QZElasticList")
        .Base("GameFramework.GFMonoBehaviour")
        .Component()
        .Field("moveTime", &L::moveTime)
        .Method("AddToStart", &L::AddToStart)
        .Method("AddToList", &L::AddToList)
        .Method("Refresh", &L::Refresh);
    // Not among the bound classes: scripts reach it through the reflection functions only.
    b.Hide("QZ_Game.QZElasticList");
}

}  // namespace QZ_Game
