/*
 * Turns the disk's local z angle and restyles its children by depth. Left and Right shift a target
 * angle and start a tween towards it; OnMove applies each value and cancels the children's
 * rotation. Update works apart from the tween: it reads the world z positions that result, then
 * scales the children, picks the front one and switches canvases and ball boxes.
 */
#include "ui/game/Disk.h"

#include <algorithm>
#include <limits>

#include "engine/tween/Tweening.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Canvas.h"

namespace Quarzel {

using Engine::Vector3;

int32_t Disk::Left() { return Turn(120); }
int32_t Disk::Right() { return Turn(-120); }

int32_t Disk::Turn(int32_t delta) {
    // The target adds up across calls, so two quick calls of Left from 0 aim at 240 even while the
    // first turn is running.
    angle += delta;
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    // The tween's lambdas hold a bare this, so the link has to end it once the disk is destroyed.
    // The weak pointer allows that check without keeping the disk alive.
    auto alive = [weak] {
        auto p = weak.lock();
        return p && !p->IsDestroyed();
    };
    Engine::Tweening::To<float>([this] { return mCurrent; }, [this](float v) { OnMove(v); },
                                static_cast<float>(angle), 0.5f)
        ->SetLink(alive);
    return angle;
}

void Disk::OnMove(float _f) {
    mCurrent = _f;
    transform()->SetLocalEulerAngles(Vector3(50, 0, mCurrent));
    // The children stay upright while the disk turns under them.
    for (const auto& child : childs)
        if (child) child->SetEulerAngles(Vector3(0, 0, 0));
}

void Disk::Update() {
    if (!f || !b) return;
    const float front = f->position().z;
    const float span = front - b->position().z;
    // Returning before mFront is reset keeps the last front child.
    if (span == 0) return;  // no depth to measure against
    float best = std::numeric_limits<float>::max();
    mFront = -1;
    for (size_t i = 0; i < childs.size(); ++i) {
        const auto& child = childs[i];
        if (!child) continue;
        // 0 at the front, 1 at the back, clamped above only: a child in front of f grows past 1.
        float t = std::min((front - child->position().z) / span, 1.0f);
        // At t = 1 the child shrinks to 0.6 and its label grows to 1.6, a net 0.96; at t = 0.5 the
        // net is 0.8 * 1.3 = 1.04.
        const float s = 1 - 0.4f * t, label = 1 + 0.6f * t;
        child->SetLocalScale(Vector3(s, s, s));
        for (const auto& go : child->children())
            if (go->name() == "Text") {
                go->transform()->SetLocalScale(Vector3(label, label, label));
                break;
            }
        // The strict comparison lets the earlier child win a tie.
        if (t < best) {
            best = t;
            mFront = static_cast<int>(i);
        }
    }
    for (size_t j = 0; j < childs.size(); ++j) {
        const auto& child = childs[j];
        if (!child) continue;
        const bool isFront = static_cast<int>(j) == mFront;
        if (auto canvas = child->GetComponent<Engine::UI::Canvas>()) {
            canvas->SetOverrideSorting(true);
            canvas->SetSortingOrder(isFront ? 3 : 1);
        }
        // Boxes pair with children by index, and the list may be shorter or hold nulls.
        if (j >= childController.size() || !childController[j]) continue;
        auto& box = *childController[j];
        for (const auto& ball : box.balls)
            if (ball) ball->SetBodyType(isFront ? Engine::RigidbodyType2D::Dynamic : Engine::RigidbodyType2D::Static);
        if (box.boxs) box.boxs->SetActive(isFront);
    }
}

void Disk::RemapReferences(const Engine::CloneMap& map) { Engine::TypeRegistry::Global().RemapReferences(*this, map); }

void Disk::Bind(Engine::TypeRegistry& r) {
    r.Class<Disk>("Disk")
        .Base("MonoBehaviour")
        .Component()
        .Method("Left", &Disk::Left)
        .Method("Right", &Disk::Right)
        .Field("childs", &Disk::childs)
        .Field("childController", &Disk::childController)
        .Field("f", &Disk::f)
        .Field("b", &Disk::b);
}

}  // namespace Quarzel
