#pragma once
// Placement in the hierarchy: local and world position, rotation, scale; parent, children, sibling order.
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace Engine {

class GameObject;

class Transform : public Component {
public:
    QZ_COMPONENT(Transform, "Transform")
    Transform() = default;
    // A copy has no parent and no children: Instantiate rebuilds the hierarchy.
    Transform(const Transform& o)
        : Component(o), mLocalPosition(o.mLocalPosition), mLocalRotation(o.mLocalRotation), mLocalScale(o.mLocalScale) {}

    virtual Vector3 localPosition() const { return mLocalPosition; }
    virtual void SetLocalPosition(Vector3 p) { mLocalPosition = p; }
    Quaternion localRotation() const { return mLocalRotation; }
    void SetLocalRotation(Quaternion q) { mLocalRotation = q.Normalized(); }
    Vector3 localEulerAngles() const { return mLocalRotation.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { mLocalRotation = Quaternion::Euler(e); }
    Vector3 localScale() const { return mLocalScale; }
    void SetLocalScale(Vector3 s) { mLocalScale = s; }

    Vector3 position() const;
    void SetPosition(Vector3 p);
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    // World scale as the product of the scales up the tree (exact without skewing rotations).
    Vector3 lossyScale() const;

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }
    Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint(p); }
    Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint(p); }
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    void Translate(Vector3 d) { SetLocalPosition(localPosition() + d); }
    void Rotate(Vector3 euler) { SetLocalRotation(mLocalRotation * Quaternion::Euler(euler)); }

    Ref<Transform> parent() const;
    // Re-parents; with worldPositionStays the world placement is kept, otherwise the local values are.
    // A null parent moves the object to the root of its scene.
    void SetParent(const Ref<Transform>& parent, bool worldPositionStays = true);
    Ref<Transform> root() const;
    bool IsChildOf(const Ref<Transform>& other) const;

    int childCount() const { return static_cast<int>(mChildren.size()); }
    Ref<Transform> GetChild(int index) const;
    // A descendant by path of names separated by "/" ("Slider/Text"), or null.
    Ref<Transform> Find(std::string_view path) const;
    void DetachChildren();

    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }

    // For the engine's own walks: no ownership, no checks.
    Transform* parentRaw() const { return mParent; }
    GameObject* gameObjectRaw() const { return mGameObject; }
    const std::vector<std::shared_ptr<GameObject>>& children() const { return mChildren; }

protected:
    friend class GameObject;
    friend class Runtime;
    // Called when the parent changes or its size does, so rect transforms can follow.
    virtual void OnParentChanged() {}
    void AttachChild(const std::shared_ptr<GameObject>& child, int index = -1);
    void DetachChild(const GameObject* child);

    Vector3 mLocalPosition;
    Quaternion mLocalRotation;
    Vector3 mLocalScale = Vector3::one();
    Transform* mParent = nullptr;  // valid while attached: the parent owns this object
    std::vector<std::shared_ptr<GameObject>> mChildren;
};

// A rectangle in the parent's rectangle: anchors, pivot, size delta and anchored position.
class RectTransform : public Transform {
public:
    QZ_COMPONENT(RectTransform, "RectTransform")
    RectTransform() = default;
    RectTransform(const RectTransform&) = default;

    Vector2 anchorMin() const { return mAnchorMin; }
    void SetAnchorMin(Vector2 v) { mAnchorMin = v; }
    Vector2 anchorMax() const { return mAnchorMax; }
    void SetAnchorMax(Vector2 v) { mAnchorMax = v; }
    Vector2 pivot() const { return mPivot; }
    void SetPivot(Vector2 v) { mPivot = v; }
    Vector2 sizeDelta() const { return mSizeDelta; }
    void SetSizeDelta(Vector2 v) { mSizeDelta = v; }
    Vector2 anchoredPosition() const { return mAnchoredPosition; }
    void SetAnchoredPosition(Vector2 v) { mAnchoredPosition = v; }
    Vector3 anchoredPosition3D() const { return {mAnchoredPosition.x, mAnchoredPosition.y, mZ}; }
    void SetAnchoredPosition3D(Vector3 v) {
        mAnchoredPosition = {v.x, v.y};
        mZ = v.z;
    }
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;
    void SetOffsetMin(Vector2 v);
    void SetOffsetMax(Vector2 v);
    enum class Axis { Horizontal = 0, Vertical = 1 };
    void SetSizeWithCurrentAnchors(Axis axis, float size);

    // The rectangle in local space: position is the lower-left corner relative to the pivot.
    Rect rect() const;
    // The local position follows from the anchors in the parent's rectangle and the anchored position.
    Vector3 localPosition() const override;
    void SetLocalPosition(Vector3 p) override;
    // Corners in order lower-left, upper-left, upper-right, lower-right.
    void GetLocalCorners(Vector3 corners[4]) const;
    void GetWorldCorners(Vector3 corners[4]) const;

private:
    Vector2 ParentSize() const;
    Vector2 AnchorReference() const;

    Vector2 mAnchorMin{0.5f, 0.5f};
    Vector2 mAnchorMax{0.5f, 0.5f};
    Vector2 mPivot{0.5f, 0.5f};
    Vector2 mSizeDelta{100, 100};
    Vector2 mAnchoredPosition;
    float mZ = 0;
};

}  // namespace Engine
