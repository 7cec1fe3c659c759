#pragma once
// Scene files: { "name": "Main", "roots": [ object, ... ] } with the objects of Template.h. References
// ({"ref": "UIRoot/Normal"}) may cross roots; paths start with a root's name.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Scene.h"
#include "engine/types/Template.h"

namespace Engine {

class SceneFile {
public:
    // Parses JSON text; throws Error("<source>: ...") on bad JSON or a document that is not a scene.
    static std::shared_ptr<const SceneFile> Parse(std::string_view text, std::string source);
    // Reads a file; the scene is named after "name", else the file's stem. Throws Error naming the path.
    static std::shared_ptr<const SceneFile> FromFile(const std::filesystem::path& path);

    const std::string& name() const { return mName; }
    const std::string& source() const { return mSource; }
    const nlohmann::ordered_json& document() const { return *mDocument; }

    // Builds the roots into scene. During a scene load they wake with the rest of the scene, otherwise
    // once all of them are wired. On bad input nothing stays in the scene and Error is thrown.
    void Build(Scene& scene, const TemplateOptions& options = {}) const;

    SceneFile(std::string name, std::string source, std::shared_ptr<const nlohmann::ordered_json> document);

private:
    std::string mName;
    std::string mSource;
    std::shared_ptr<const nlohmann::ordered_json> mDocument;
};

// Reads and checks the file now and gives the builder for SceneManager::AddScene; the objects are made
// when the scene loads. A build failure is logged by the scene load, with nothing of the scene left.
SceneManager::Builder LoadSceneFile(const std::filesystem::path& path, TemplateOptions options = {});

}  // namespace Engine
