/*
 * Builds materials from JSON and answers look-ups of their named properties. FromJson checks the
 * document's shape first, then fills a new Material section by section through Numbers and
 * Section, fetching textures from the asset resolver as it goes. An error at any point throws
 * before the material is returned, so callers never receive a half-filled one. Colours, floats,
 * vectors and textures live in separate maps, and the getters read them without adding entries.
 */
#include "engine/bundle/Material.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/types/Template.h"

namespace Engine {

namespace {

using Json = nlohmann::json;

// Accepts an array of lo to hi numbers, both ends included, and returns as many as were given;
// filling up to a fixed size is left to the caller. With 3 and 4 the message reads "3 to 4 numbers
// expected".
std::vector<float> Numbers(const Json& j, size_t lo, size_t hi, const std::string& where) {
    if (!j.is_array() || j.size() < lo || j.size() > hi)
        throw Error(where + ": " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) +
                    " numbers expected");
    std::vector<float> out;
    for (auto& v : j) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) throw Error(where + ": numbers expected");
        out.push_back(v.get<float>());
    }
    return out;
}

// Returns a reference into doc, which must outlive its use. A missing section yields a static
// empty object, so the caller's loop simply runs zero times.
const Json& Section(const Json& doc, const char* key, const std::string& source) {
    static const Json empty = Json::object();
    auto it = doc.find(key);
    if (it == doc.end()) return empty;
    if (!it->is_object()) throw Error(source + ": \"" + key + "\" must be an object of properties");
    return *it;
}

}  // namespace

Material::Material(std::string shaderName) : mShader(std::move(shaderName)) {}

std::shared_ptr<Material> Material::FromJson(std::string name, std::string_view text,
                                             const std::string& source) {
    Json doc;
    try {
        // The last two arguments make the parser throw on bad input and skip comments.
        doc = Json::parse(text, nullptr, true, true);
    } catch (const Json::exception& e) {
        throw Error(source + ": bad JSON: " + e.what());
    }
    if (!doc.is_object()) throw Error(source + ": a material must be a JSON object");
    // Unknown keys are refused so that a misspelling such as "color" for "colors" shows up as an
    // error, not as a property that is silently absent.
    for (auto& [key, v] : doc.items())
        if (key != "shader" && key != "renderQueue" && key != "colors" && key != "floats" &&
            key != "vectors" && key != "textures")
            throw Error(source + ": unknown key \"" + key +
                        "\" (shader, renderQueue, colors, floats, vectors, textures)");

    auto m = std::make_shared<Material>();
    m->SetName(std::move(name));
    if (auto it = doc.find("shader"); it != doc.end()) {
        if (!it->is_string()) throw Error(source + ": \"shader\": text expected");
        m->mShader = it->get<std::string>();
    }
    if (auto it = doc.find("renderQueue"); it != doc.end()) {
        // The JSON type decides, not the value: 3000 is accepted, 3000.0 is not.
        if (!it->is_number_integer()) throw Error(source + ": \"renderQueue\": integer expected");
        m->renderQueue = it->get<int>();
    }
    for (auto& [key, v] : Section(doc, "colors", source).items()) {
        auto n = Numbers(v, 3, 4, source + ": colour \"" + key + "\"");
        // Alpha defaults to opaque: [1, 0.5, 0] becomes (1, 0.5, 0, 1).
        m->mColors[key] = Color(n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0f);
    }
    for (auto& [key, v] : Section(doc, "floats", source).items()) {
        if (!v.is_number()) throw Error(source + ": float \"" + key + "\": number expected");
        m->mFloats[key] = v.get<float>();
    }
    for (auto& [key, v] : Section(doc, "vectors", source).items()) {
        auto n = Numbers(v, 2, 4, source + ": vector \"" + key + "\"");
        // Fills missing components with 0, so [2, 3] becomes (2, 3, 0, 0) and the four reads below
        // stay in range.
        n.resize(4, 0.0f);
        m->mVectors[key] = Vector4(n[0], n[1], n[2], n[3]);
    }
    for (auto& [key, v] : Section(doc, "textures", source).items()) {
        if (v.is_null()) {
            // An explicit null is stored: HasProperty then reports the name, although GetTexture
            // returns null just as it does for a missing one.
            m->mTextures[key] = nullptr;
            continue;
        }
        // The order matters: v is const, and indexing a const object with an absent key is
        // undefined, so contains must come before v["asset"].
        if (!v.is_object() || !v.contains("asset") || !v["asset"].is_string() || v.size() != 1)
            throw Error(source + ": texture \"" + key + "\": {\"asset\": name} or null expected");
        const std::string assetName = v["asset"].get<std::string>();
        const AssetResolver& resolve = GetAssetResolver();
        // With no resolver set the texture stays null and ends in the same "not found" error as an
        // unknown asset.
        Ref<Texture2D> t = resolve ? resolve("Texture2D", assetName).As<Texture2D>() : nullptr;
        if (!t)
            throw Error(source + ": texture \"" + key + "\": asset '" + assetName +
                        "' (Texture2D) not found");
        m->mTextures[key] = t;
    }
    return m;
}

// Tells a stored value from a getter's fallback, for example a float set to 0 from one never set.
// It does not say which kind of property has the name.
bool Material::HasProperty(std::string_view name) const {
    return mColors.count(name) || mFloats.count(name) || mVectors.count(name) || mTextures.count(name);
}

Color Material::GetColor(std::string_view name) const {
    auto it = mColors.find(name);
    return it == mColors.end() ? Color::white() : it->second;
}

float Material::GetFloat(std::string_view name) const {
    auto it = mFloats.find(name);
    return it == mFloats.end() ? 0.0f : it->second;
}

Vector4 Material::GetVector(std::string_view name) const {
    auto it = mVectors.find(name);
    return it == mVectors.end() ? Vector4() : it->second;
}

Ref<Texture2D> Material::GetTexture(std::string_view name) const {
    auto it = mTextures.find(name);
    return it == mTextures.end() ? Ref<Texture2D>() : it->second;
}

}  // namespace Engine
