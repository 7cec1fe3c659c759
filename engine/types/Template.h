#pragma once
// Object templates ("prefabs"): a tree of scene objects described in JSON, instantiated into the scene.
//
// Document format (scene files use the same objects, see SceneFile.h):
//
//   object    := { "name": "Panel",            default: the template's name for the root, else "GameObject"
//                  "active": true,             default true
//                  "rect": true,               a RectTransform instead of a Transform; default false
//                  "components": [ component, ... ],
//                  "children": [ object, ... ] }
//   component := { "type": "Image", "fields": { "<member>": value, ... } }
//
// - "type" is a registered type name. "Transform" and "RectTransform" entries set the fields of the
//   object's own transform (a "RectTransform" entry also makes it a UI object); every other type adds a
//   new component through the type registry's factory.
// - A field is any writable member the registry knows for the type or its bases ("enabled" of Behaviour,
//   "localPosition" of Transform, ...). Fields are set in document order.
// - Values by the member's kind: boolean true/false; integer 3; number 0.5 or 3; string "text";
//   Vector2/3/4 [x, y(, z(, w))]; Quaternion [x, y, z, w]; Color [r, g, b] or [r, g, b, a];
//   Rect [x, y, width, height]; list: an array of the element kind; object references:
//     null
//     {"ref": "PreloadView/Panel/Button"}  an object of the same document by its path of names, starting
//                                          with the root's name; the field receives the object itself
//                                          when its type is GameObject or Object, otherwise the object's
//                                          component of the field's type;
//     {"ref": "...", "component": "Image"} picks the component explicitly;
//     {"asset": "ui_bg"}                   an asset, through the asset resolver, asked for the field's type.
//   References are resolved once the whole tree exists.
// - Comments (// and /* */) are allowed in the JSON.
//
// Instantiation builds the tree inactive, sets every field, resolves references, places the tree, and
// only then activates it, so Awake and OnEnable see a fully wired hierarchy. Inside a scene load the
// runtime wakes the new objects itself, together with the rest of the scene.
//
// Bad input (bad JSON, unknown type or field, wrong value kind, unresolved reference) throws Error naming
// the file or template and the place: "PreloadView.json: object 'PreloadView/Slider', component 'Slider',
// field 'value': number expected, got string". Whatever was built is destroyed first; nothing half-built
// stays in the scene.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Object.h"

namespace Engine {

class GameObject;
class Transform;
class TypeRegistry;

// Finds an asset by the type the field expects ("Sprite") and its name; null when there is none.
using AssetResolver = std::function<Ref<Object>(std::string_view type, std::string_view name)>;

// The resolver templates and scenes use unless told otherwise. The initial one looks assets up in the
// built-in resources (Resources::Load by type); the bundle system installs its own.
void SetAssetResolver(AssetResolver resolver);
const AssetResolver& GetAssetResolver();

struct TemplateOptions {
    const TypeRegistry* registry = nullptr;  // null: TypeRegistry::Global()
    AssetResolver assets;                    // empty: GetAssetResolver()
};

class ObjectTemplate : public Object {
public:
    QZ_TYPE_NAME("ObjectTemplate")

    // source names the document in error messages (its file path, or the template name).
    ObjectTemplate(std::string name, std::string source,
                   std::shared_ptr<const nlohmann::ordered_json> document);

    // Parses JSON text; throws Error("<source>: ...") on bad JSON or when the top is not an object.
    static std::shared_ptr<ObjectTemplate> Parse(std::string name, std::string_view text,
                                                 std::string source = "");
    // Reads a file; the template is named after the file's stem. Throws Error naming the path.
    static std::shared_ptr<ObjectTemplate> FromFile(const std::filesystem::path& path);

    const nlohmann::ordered_json& document() const { return *mDocument; }
    const std::string& source() const { return mSource; }

    // A new copy of the tree under parent (null: a root of the active scene), keeping its local placement.
    Ref<GameObject> Instantiate(const Ref<Transform>& parent = nullptr,
                                const TemplateOptions& options = {}) const;

private:
    std::string mSource;
    std::shared_ptr<const nlohmann::ordered_json> mDocument;
};

}  // namespace Engine
