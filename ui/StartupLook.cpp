/*
 * Builds start-up views and their texts from files in the startup folder, with the built-in
 * resources as fallback. Instantiate tries the game's template first and then the built-in one;
 * both get the same picture lookup, so a shipped picture can appear in either. Texts take a
 * separate path: LoadTexts returns a map, and Replace looks a built-in text up in it. Nothing is
 * cached here, so each call goes back to the files.
 */
#include "ui/StartupLook.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "assets/BundleNaming.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/GameObject.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "util/Util.h"

namespace Quarzel::StartupLook {

namespace fs = std::filesystem;

namespace {

// The game's picture of this name as the type a template field asks for; null when it ships none.
Engine::Ref<Engine::Object> GamePicture(std::string_view type, std::string_view name) {
    // Other types go straight to the built-in resources; a request for "Object" is answered with a
    // sprite.
    if (type != "Sprite" && type != "Texture2D" && type != "Object") return nullptr;
    // The name becomes part of a file path, so it is checked before being joined to the folder.
    if (!BundleNaming::IsSafeRelativeName(name)) return nullptr;
    const fs::path file = fs::path(Folder()) / (std::string(name) + ".png");
    std::error_code ec;
    // The error_code overload makes a failed lookup count as no file instead of throwing.
    if (!fs::is_regular_file(file, ec)) return nullptr;
    auto texture = Engine::Texture2D::FromPngFile(file);
    if (type == "Texture2D") return texture;
    Engine::SpriteSettings settings;
    // The suffix is added to the full file name: logo.png takes its sprite settings from
    // logo.png.json. Without a readable sidecar the default settings apply.
    const fs::path sidecar = file.string() + ".json";
    if (fs::is_regular_file(sidecar, ec)) {
        auto text = Engine::Files::Read(sidecar.string());
        if (text) settings = Engine::SpriteSettings::Parse(*text, sidecar.string());
    }
    return settings.Make(texture, file.stem().string());
}

Engine::TemplateOptions Options() {
    Engine::TemplateOptions options;
    options.assets = [](std::string_view type, std::string_view name) -> Engine::Ref<Engine::Object> {
        // Caught here, a bad picture costs only that picture; let through, the exception would
        // make Instantiate give up the game's whole template.
        try {
            if (auto own = GamePicture(type, name)) return own;
        } catch (const std::exception& e) {
            Util::LogError(std::string("Startup look: ") + e.what() + "; the built-in picture is used");
        }
        // Start-up views are drawn before bundles: their other pictures are built-in resources.
        return Engine::Resources::Load(name, type);
    };
    return options;
}

}  // namespace

std::string Folder() {
    return (fs::path(Engine::Application::streamingAssetsPath()) / "startup").string();
}

Engine::Ref<Engine::GameObject> Instantiate(const std::string& name, const Engine::Ref<Engine::Transform>& parent) {
    const fs::path own = fs::path(Folder()) / (name + ".json");
    std::error_code ec;
    if (fs::is_regular_file(own, ec)) {
        try {
            // Loading and instantiating both sit inside the try, so a failure in either falls
            // through to the built-in template.
            return Engine::ObjectTemplate::FromFile(own)->Instantiate(parent, Options());
        } catch (const std::exception& e) {
            Util::LogError(std::string("Startup look: ") + e.what() + "; the built-in " + name + " is used");
        }
    }
    auto view = Engine::Resources::Load<Engine::ObjectTemplate>(name);
    if (!view) {
        Util::LogError(name + " is missing from the built-in resources");
        return nullptr;
    }
    return view->Instantiate(parent, Options());
}

std::map<std::string, std::string> LoadTexts() {
    std::map<std::string, std::string> texts;
    const fs::path file = fs::path(Folder()) / "PreloadTexts.json";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return texts;
    auto bytes = Engine::Files::Read(file.string());
    try {
        // Comments in the JSON are accepted. A file that could not be read is parsed as empty
        // text, which throws and is logged like a malformed one.
        auto doc = nlohmann::json::parse(bytes ? *bytes : std::string(), nullptr, true, true);
        if (!doc.is_object()) throw std::runtime_error("not a JSON object");
        // Entries whose value is not a string are skipped without a log; the others still apply.
        for (auto& [key, value] : doc.items())
            if (value.is_string()) texts[key] = value.get<std::string>();
    } catch (const std::exception& e) {
        Util::LogError("Startup look: " + file.string() + ": " + e.what() + "; the built-in texts are used");
        texts.clear();
    }
    return texts;
}

std::string Replace(const std::map<std::string, std::string>& texts, const std::string& builtIn) {
    if (auto it = texts.find(builtIn); it != texts.end()) return it->second;
    const std::pair<const std::string, std::string>* best = nullptr;
    // With "Load" and "Loading" both replaced, "Loading 5" takes the replacement of "Loading" and
    // keeps " 5". An empty key is passed over because every text begins with it.
    for (auto& entry : texts)
        if (!entry.first.empty() && builtIn.starts_with(entry.first) &&
            (!best || entry.first.size() > best->first.size()))
            best = &entry;
    return best ? best->second + builtIn.substr(best->first.size()) : builtIn;
}

}  // namespace Quarzel::StartupLook
