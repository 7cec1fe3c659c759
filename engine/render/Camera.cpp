/*
 * Converts between world units and screen pixels for an orthographic view and keeps the list of
 * enabled cameras. The enable and disable hooks maintain that list, SortedCameras() orders a copy
 * of it by depth, and main() takes the first. The conversions use only the camera's position and
 * pixelsPerUnit(); its rotation plays no part.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"

namespace Engine {
namespace {

// Raw pointers: a camera must leave the list through OnDisableInternal before it is freed.
std::vector<Camera*>& Enabled() {
    static std::vector<Camera*> cameras;
    return cameras;
}

}  // namespace

void Camera::SetOrthographicSize(float size) {
    // A zero or negative size would flip or collapse the view; NaN too.
    mOrthographicSize = size > 1e-4f ? size : 1e-4f;
}

float Camera::aspect() const {
    return Screen::height() > 0 ? static_cast<float>(Screen::width()) / static_cast<float>(Screen::height())
                                : 1;
}

float Camera::pixelsPerUnit() const {
    // The view is twice the orthographic size high: 1080 pixels at size 5 give 108 pixels per
    // unit.
    return static_cast<float>(Screen::height()) / (2 * mOrthographicSize);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    Vector3 eye = mGameObject ? mGameObject->transform()->position() : Vector3();
    float k = pixelsPerUnit();
    return {(world.x - eye.x) * k + Screen::width() / 2.0f, (world.y - eye.y) * k + Screen::height() / 2.0f,
            world.z - eye.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    Vector3 eye = mGameObject ? mGameObject->transform()->position() : Vector3();
    float k = pixelsPerUnit();
    return {(screen.x - Screen::width() / 2.0f) / k + eye.x, (screen.y - Screen::height() / 2.0f) / k + eye.y,
            screen.z + eye.z};
}

void Camera::OnEnableInternal() {
    auto& all = Enabled();
    // Enabling twice must not list, and so draw, a camera twice.
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Camera::OnDisableInternal() {
    std::erase(Enabled(), this);
}

std::vector<Camera*> Camera::SortedCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Enabled())
        if (!c->IsDestroyed()) out.push_back(c);
    // The stable sort keeps the enabling order among equal depths.
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->mDepth < b->mDepth; });
    return out;
}

Ref<Camera> Camera::main() {
    auto cams = SortedCameras();
    if (cams.empty()) return nullptr;
    return Ref<Camera>(std::static_pointer_cast<Camera>(cams.front()->shared_from_this()));
}

}  // namespace Engine
