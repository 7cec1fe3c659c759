/*
 * Works out world placement on demand by walking up the parent chain, since only local values are
 * stored. A parent owns its children through shared pointers while the child's link back is a raw
 * pointer, and roots are owned by their scene, so SetParent moves an object from one owner to the
 * other and then restores its world placement. RectTransform derives its local position from the
 * parent's rectangle, and the world functions reach it through the virtual localPosition and
 * SetLocalPosition.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

namespace Engine {

Matrix4x4 Transform::localToWorldMatrix() const {
    // The position comes from the virtual getter, not from mLocalPosition, which a rect transform
    // does not use.
    Matrix4x4 local = Matrix4x4::TRS(localPosition(), mLocalRotation, mLocalScale);
    return mParent ? mParent->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const {
    return mParent ? mParent->localToWorldMatrix().MultiplyPoint(localPosition()) : localPosition();
}

void Transform::SetPosition(Vector3 p) {
    SetLocalPosition(mParent ? mParent->worldToLocalMatrix().MultiplyPoint(p) : p);
}

Quaternion Transform::rotation() const {
    return mParent ? mParent->rotation() * mLocalRotation : mLocalRotation;
}

void Transform::SetRotation(Quaternion q) {
    // Undoes the parent's rotation first: a parent at 90 degrees and a target of 120 about the
    // same axis leave 30 locally.
    SetLocalRotation(mParent ? mParent->rotation().Inverse() * q : q);
}

Vector3 Transform::lossyScale() const {
    return mParent ? Vector3::Scale(mParent->lossyScale(), mLocalScale) : mLocalScale;
}

Ref<Transform> Transform::parent() const {
    if (!mParent) return nullptr;
    return Ref<Transform>(std::static_pointer_cast<Transform>(mParent->shared_from_this()));
}

Ref<Transform> Transform::root() const {
    const Transform* t = this;
    while (t->mParent) t = t->mParent;
    return Ref<Transform>(std::static_pointer_cast<Transform>(const_cast<Transform*>(t)->shared_from_this()));
}

bool Transform::IsChildOf(const Ref<Transform>& other) const {
    // The walk starts at this transform, so it counts as a child of itself; a null argument gives
    // false.
    for (const Transform* t = this; t; t = t->mParent)
        if (t == other.Raw()) return true;
    return false;
}

void Transform::SetParent(const Ref<Transform>& newParent, bool worldPositionStays) {
    // Every refusal comes before the first change, so a throw leaves the hierarchy as it was.
    if (IsDestroyed()) throw DestroyedObjectError(TypeName());
    if (newParent.Raw() && newParent->IsDestroyed()) throw DestroyedObjectError(newParent->TypeName());
    Transform* np = newParent.Raw();
    if (np == mParent) return;
    // A cycle would make the walks up the parent chain endless.
    for (Transform* t = np; t; t = t->mParent)
        if (t == this) throw Error("SetParent: '" + objectName() + "' cannot become a child of its own descendant");

    GameObject* go = mGameObject;
    bool wasActive = go->activeInHierarchy();
    // The world values depend on mParent, so they are read before it changes.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();

    // Keep ourselves alive while moving between owners.
    auto self = std::static_pointer_cast<GameObject>(go->shared_from_this());
    // Read before the removal, which clears mScene, so that an object moved to the root can join
    // the same scene again.
    Scene* scene = go->scene();
    if (mParent) {
        mParent->DetachChild(go);
    } else if (go->mScene) {
        go->mScene->RemoveRoot(go);
    }
    if (np) {
        np->AttachChild(self);
    } else {
        Scene* target = scene ? scene : &Runtime::Current().scenes().GetActiveScene();
        target->AddRoot(self);
    }

    if (worldPositionStays) {
        Vector3 ps = np ? np->lossyScale() : Vector3::one();
        // A world scale of 6 under a parent scale of 2 becomes 3; a parent scale of zero gives 0
        // instead of a division by zero.
        auto safeDiv = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
        mLocalScale = {safeDiv(worldScale.x, ps.x), safeDiv(worldScale.y, ps.y), safeDiv(worldScale.z, ps.z)};
        SetRotation(worldRot);
        SetPosition(worldPos);
    }
    OnParentChanged();
    // The new parent may be active where the old one was not, or the reverse, so activation
    // spreads only on a real change.
    bool nowActive = go->activeInHierarchy();
    if (wasActive != nowActive) go->PropagateActivation(nowActive);
}

void Transform::AttachChild(const std::shared_ptr<GameObject>& child, int index) {
    Transform* ct = child->mTransform.Raw();
    ct->mParent = this;
    child->mScene = nullptr;
    if (index < 0 || index > static_cast<int>(mChildren.size()))
        mChildren.push_back(child);
    else
        mChildren.insert(mChildren.begin() + index, child);
}

void Transform::DetachChild(const GameObject* child) {
    auto it = std::find_if(mChildren.begin(), mChildren.end(), [child](auto& c) { return c.get() == child; });
    if (it == mChildren.end()) return;
    (*it)->mTransform.Raw()->mParent = nullptr;
    // The erase may release the last reference to the child; SetParent holds its own to survive
    // it.
    mChildren.erase(it);
}

Ref<Transform> Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount())
        throw Error("Transform child out of bounds: index " + std::to_string(index) + " of " +
                    std::to_string(childCount()) + " on '" + objectName() + "'");
    return mChildren[index]->transform();
}

// Empty parts are skipped, so "/a//b" equals "a/b" and an empty path returns this transform. Only
// the first live child of each name is followed, with no second try through a later sibling of the
// same name.
Ref<Transform> Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const Transform* next = nullptr;
        for (auto& c : t->mChildren)
            if (!c->IsDestroyed() && c->name() == part) {
                next = c->mTransform.Raw();
                break;
            }
        if (!next) return nullptr;
        t = next;
    }
    return Ref<Transform>(std::static_pointer_cast<Transform>(const_cast<Transform*>(t)->shared_from_this()));
}

void Transform::DetachChildren() {
    // A copy, because each SetParent call erases an entry from mChildren.
    auto children = mChildren;
    for (auto& c : children) c->transform()->SetParent(nullptr, true);
}

int Transform::GetSiblingIndex() const {
    if (!mParent) return mGameObject && mGameObject->mScene ? std::max(mGameObject->mScene->RootIndex(mGameObject), 0) : 0;
    const auto* list = &mParent->mChildren;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == mGameObject) return static_cast<int>(i);
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    if (!mParent) {
        if (mGameObject && mGameObject->mScene) mGameObject->mScene->MoveRoot(mGameObject, index);
        return;
    }
    auto* list = &mParent->mChildren;
    auto it = std::find_if(list->begin(), list->end(), [this](auto& c) { return c.get() == mGameObject; });
    if (it == list->end()) return;
    auto keep = *it;
    list->erase(it);
    // Clamping after the erase lets the huge index of SetAsLastSibling land at the end.
    index = std::clamp(index, 0, static_cast<int>(list->size()));
    list->insert(list->begin() + index, keep);
}

// RectTransform

Vector2 RectTransform::ParentSize() const {
    // A parent that is not a rect transform counts as size zero, leaving the size delta as the
    // whole size.
    if (auto* p = dynamic_cast<const RectTransform*>(mParent)) return p->rect().size();
    return {};
}

Rect RectTransform::rect() const {
    Vector2 ps = ParentSize();
    // Anchors from 0 to 1 in a parent 200 wide with a size delta of -20 give 180; a pivot of 0.5
    // then puts the left edge at -90.
    Vector2 size = mSizeDelta + Vector2::Scale(mAnchorMax - mAnchorMin, ps);
    return {-mPivot.x * size.x, -mPivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
    auto* p = dynamic_cast<const RectTransform*>(mParent);
    if (!p) return {};
    Rect pr = p->rect();
    // The pivot picks the point between the anchors: anchors 0 and 1 with pivot 0.5 give 0.5, the
    // middle of the parent's rectangle.
    Vector2 a = mAnchorMin + Vector2::Scale(mAnchorMax - mAnchorMin, mPivot);
    return {pr.x + a.x * pr.width, pr.y + a.y * pr.height};
}

Vector3 RectTransform::localPosition() const {
    Vector2 ref = AnchorReference();
    return {ref.x + mAnchoredPosition.x, ref.y + mAnchoredPosition.y, mZ};
}

void RectTransform::SetLocalPosition(Vector3 p) {
    // Inverse of localPosition with the same reference point, so reading back returns what was
    // set.
    Vector2 ref = AnchorReference();
    mAnchoredPosition = {p.x - ref.x, p.y - ref.y};
    mZ = p.z;
}

Vector2 RectTransform::offsetMin() const {
    return mAnchoredPosition - Vector2::Scale(mSizeDelta, mPivot);
}

Vector2 RectTransform::offsetMax() const {
    return mAnchoredPosition + Vector2::Scale(mSizeDelta, Vector2::one() - mPivot);
}

void RectTransform::SetOffsetMin(Vector2 v) {
    // Moves one corner and keeps the other. With anchored position 10, size delta 100 and pivot
    // 0.5 the offsets are -40 and 60; setting -30 gives size delta 90 and position 15, so the
    // maximum stays 60.
    Vector2 offset = v - offsetMin();
    mSizeDelta -= offset;
    mAnchoredPosition += Vector2::Scale(offset, Vector2::one() - mPivot);
}

void RectTransform::SetOffsetMax(Vector2 v) {
    Vector2 offset = v - offsetMax();
    mSizeDelta += offset;
    mAnchoredPosition += Vector2::Scale(offset, mPivot);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    Vector2 ps = ParentSize();
    int i = static_cast<int>(axis);
    // Solves the size formula of rect() for the size delta: 150 wanted in a parent of 200 with
    // full stretch gives -50.
    if (i == 0)
        mSizeDelta.x = size - ps.x * (mAnchorMax.x - mAnchorMin.x);
    else
        mSizeDelta.y = size - ps.y * (mAnchorMax.y - mAnchorMin.y);
}

void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
    Rect r = rect();
    corners[0] = {r.xMin(), r.yMin(), 0};
    corners[1] = {r.xMin(), r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    GetLocalCorners(corners);
    Matrix4x4 m = localToWorldMatrix();
    for (int i = 0; i < 4; ++i) corners[i] = m.MultiplyPoint(corners[i]);
}

}  // namespace Engine
