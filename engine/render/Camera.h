#pragma once
// An orthographic camera: what part of the world the sprite renderers are seen through, and the colour
// the screen is cleared to before they draw. Overlay canvases draw on top of every camera.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace Engine {

// Numbered as game developers know them; Skybox clears like SolidColor (there is no sky to draw).
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Behaviour {
public:
    QZ_COMPONENT(Camera, "Camera")
    Camera() = default;
    Camera(const Camera&) = default;

    // Half the height of the view in world units.
    float orthographicSize() const { return mOrthographicSize; }
    void SetOrthographicSize(float size);
    // Only orthographic projection is drawn.
    bool orthographic() const { return true; }
    Color backgroundColor() const { return mBackgroundColor; }
    void SetBackgroundColor(Color c) { mBackgroundColor = c; }
    CameraClearFlags clearFlags() const { return mClearFlags; }
    void SetClearFlags(CameraClearFlags f) { mClearFlags = f; }
    // Cameras draw from the lowest depth up.
    float depth() const { return mDepth; }
    void SetDepth(float d) { mDepth = d; }
    // Width over height of the screen.
    float aspect() const;
    // World units to screen pixels.
    float pixelsPerUnit() const;

    // World to screen pixels (origin lower left); z keeps the distance along the view.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;

    // The enabled camera with the lowest depth, or null.
    static Ref<Camera> main();
    // The enabled cameras in drawing order (depth, then the order they were enabled in).
    static std::vector<Camera*> SortedCameras();

protected:
    void OnEnableInternal() override;
    void OnDisableInternal() override;

private:
    float mOrthographicSize = 5;
    Color mBackgroundColor{0.19f, 0.30f, 0.47f, 1};
    CameraClearFlags mClearFlags = CameraClearFlags::SolidColor;
    float mDepth = -1;
};

}  // namespace Engine
