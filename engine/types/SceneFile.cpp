/*
 * Checks a JSON scene document once and can then build its objects into a scene repeatedly.
 * Parsing settles the scene's name and the shape of the top level, while errors inside the objects
 * only show when a build hands the roots to a DocumentBuilder. A build wires the whole set before
 * the scene receives any of it.
 */
#include "engine/types/SceneFile.h"

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/types/DocumentBuilder.h"

namespace Engine {

SceneFile::SceneFile(std::string name, std::string source,
                     std::shared_ptr<const nlohmann::ordered_json> document)
    : mName(std::move(name)), mSource(std::move(source)), mDocument(std::move(document)) {}

std::shared_ptr<const SceneFile> SceneFile::Parse(std::string_view text, std::string source) {
    auto doc = std::make_shared<const nlohmann::ordered_json>(DocumentBuilder::ParseText(text, source));
    if (!doc->is_object()) throw Error(source + ": a scene must be a JSON object");
    for (auto it = doc->begin(); it != doc->end(); ++it)
        if (it.key() != "name" && it.key() != "roots")
            throw Error(source + ": unknown key '" + it.key() + "'");
    auto roots = doc->find("roots");
    if (roots == doc->end() || !roots->is_array()) throw Error(source + ": a scene needs a \"roots\" array");
    // The fallback name: levels/Main.json gives Main.
    std::string name = std::filesystem::path(source).stem().string();
    if (auto n = doc->find("name"); n != doc->end()) {
        if (!n->is_string()) throw Error(source + ": the scene name must be a string");
        name = n->get<std::string>();
    }
    return std::make_shared<const SceneFile>(std::move(name), std::move(source), std::move(doc));
}

std::shared_ptr<const SceneFile> SceneFile::FromFile(const std::filesystem::path& path) {
    return Parse(DocumentBuilder::ReadFile(path), path.string());
}

void SceneFile::Build(Scene& scene, const TemplateOptions& options) const {
    auto& rt = Runtime::Current();
    // Only the active scene is woken by a running load, so roots for any other scene are activated
    // here even then.
    bool wakeLater = rt.activationDeferred() && &scene == &rt.scenes().GetActiveScene();
    DocumentBuilder builder(options, mSource);
    try {
        for (auto& root : mDocument->at("roots")) builder.BuildRoot(root, "GameObject", wakeLater);
        // Has to wait for the last root, because a reference in the first may point into it.
        builder.ResolveReferences();
    } catch (...) {
        builder.DestroyAll();
        throw;
    }
    for (auto& root : builder.roots()) scene.AddRoot(root);
    if (!wakeLater) builder.Activate();
}

SceneManager::Builder LoadSceneFile(const std::filesystem::path& path, TemplateOptions options) {
    auto file = SceneFile::FromFile(path);
    // The shared file keeps the parsed document alive for as long as the builder exists, so
    // reloading the scene does not read the disk again.
    return [file, options = std::move(options)](Scene& scene) { file->Build(scene, options); };
}

}  // namespace Engine
