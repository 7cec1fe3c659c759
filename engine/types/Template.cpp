/*
 * Holds a parsed JSON object tree and builds live copies of it on request, and keeps the
 * process-wide resolver that finds assets by type and name. Each copy goes through its own
 * DocumentBuilder: build, resolve references, place in the scene, activate. The document is shared
 * and constant, so copies do not affect the template.
 */
#include "engine/types/Template.h"


#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/types/DocumentBuilder.h"
#include "engine/types/Resources.h"

namespace Engine {

namespace {
AssetResolver& ResolverSlot() {
    // The two arguments change places here: a resolver takes the type first, Load the name first.
    static AssetResolver resolver = [](std::string_view type, std::string_view name) {
        return Resources::Load(name, type);
    };
    return resolver;
}
}  // namespace

void SetAssetResolver(AssetResolver resolver) {
    ResolverSlot() = std::move(resolver);
}
const AssetResolver& GetAssetResolver() {
    return ResolverSlot();
}

ObjectTemplate::ObjectTemplate(std::string name, std::string source,
                               std::shared_ptr<const nlohmann::ordered_json> document)
    : Object(std::move(name)), mSource(std::move(source)), mDocument(std::move(document)) {
    // The name parameter has been moved from by now, so the base class's copy is read.
    if (mSource.empty()) mSource = this->name();
    // Checked here and not in Parse, so that templates constructed directly obey the rule too.
    if (!mDocument || !mDocument->is_object()) throw Error(mSource + ": a template must be a JSON object");
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::Parse(std::string name, std::string_view text,
                                                      std::string source) {
    // Must come before name is moved into the template below.
    if (source.empty()) source = name;
    auto doc = std::make_shared<const nlohmann::ordered_json>(DocumentBuilder::ParseText(text, source));
    return std::make_shared<ObjectTemplate>(std::move(name), std::move(source), std::move(doc));
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromFile(const std::filesystem::path& path) {
    return Parse(path.stem().string(), DocumentBuilder::ReadFile(path), path.string());
}

Ref<GameObject> ObjectTemplate::Instantiate(const Ref<Transform>& parent,
                                            const TemplateOptions& options) const {
    if (IsDestroyed()) throw DestroyedObjectError(TypeName());
    auto& rt = Runtime::Current();
    // Raw() is set while the reference tests false: the parent once existed. A plain null parent
    // is allowed and means the active scene.
    if (parent.Raw() && !parent) throw Error(mSource + ": cannot instantiate under a destroyed parent");
    Scene& active = rt.scenes().GetActiveScene();
    Scene* target = parent ? parent->gameObjectRaw()->scene() : &active;
    // A parent in another scene is outside the running load, so the new tree must be woken here.
    bool wakeLater = rt.activationDeferred() && target == &active;

    DocumentBuilder builder(options, mSource);
    std::shared_ptr<GameObject> root;
    try {
        root = builder.BuildRoot(*mDocument, name(), wakeLater);
        builder.ResolveReferences();
    } catch (...) {
        builder.DestroyAll();
        throw;
    }
    if (parent)
        root->transform()->SetParent(parent, false);
    else
        active.AddRoot(root);
    // Outside the try: the tree is complete, and an Awake that throws is the behaviour's fault, not the
    // file's.
    if (!wakeLater) builder.Activate();
    return Ref<GameObject>(root);
}

}  // namespace Engine
