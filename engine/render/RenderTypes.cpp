/*
 * Describes the render components to the type registry so that they can be reached by name.
 * Renderer is entered before SpriteRenderer, which names it as its base. Where a setter is given,
 * a value set through the registry runs the component's own setter, just as C++ code would.
 */
#include "engine/render/RenderTypes.h"

#include "engine/render/Camera.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

void RegisterRenderTypes(TypeRegistry& r) {
    // Someone else may have entered Renderer already; the check keeps it from being registered
    // twice.
    if (!r.Find("Renderer"))
        r.Class<Renderer>("Renderer")
            .Base("Behaviour")
            .Property("sortingOrder", &Renderer::sortingOrder, &Renderer::SetSortingOrder)
            .Property("sortingLayerName", &Renderer::sortingLayerName,
                      [](Renderer& self, const std::string& name) { self.SetSortingLayerName(name); });

    r.Class<SpriteRenderer>("SpriteRenderer")
        .Base("Renderer")
        .Component()
        .Property("sprite", &SpriteRenderer::sprite, &SpriteRenderer::SetSprite)
        .Property("color", &SpriteRenderer::color, &SpriteRenderer::SetColor)
        .Property("flipX", &SpriteRenderer::flipX, &SpriteRenderer::SetFlipX)
        .Property("flipY", &SpriteRenderer::flipY, &SpriteRenderer::SetFlipY);

    // orthographic and aspect get one accessor and no setter function, unlike the properties
    // around them. main is registered as static, since it needs no instance.
    r.Class<Camera>("Camera")
        .Base("Behaviour")
        .Component()
        .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
        .Property("orthographic", &Camera::orthographic)
        .Property("backgroundColor", &Camera::backgroundColor, &Camera::SetBackgroundColor)
        .Property("clearFlags", &Camera::clearFlags, &Camera::SetClearFlags)
        .Property("depth", &Camera::depth, &Camera::SetDepth)
        .Property("aspect", &Camera::aspect)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .StaticMethod("main", &Camera::main);
}

}  // namespace Engine
