/*
 * Builds sprites over a texture and converts their settings to and from JSON. Text passes through
 * SpriteSettings::Parse, which checks the form of each value but knows nothing of the texture.
 * Make then brings in the texture, fills in a missing rectangle and hands the lot to
 * Sprite::Create, where the geometry is held against the real texture size. Bad input is reported
 * by throwing Error.
 */
#include "engine/bundle/Sprite.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace Engine {

namespace {

std::string Describe(Rect r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g, %g)", r.x, r.y, r.width, r.height);
    return buf;
}

// The limit is tested on the double, before narrowing: 1e39 is a finite double but would overflow
// a float, so it is refused here.
std::vector<float> Numbers(const nlohmann::json& j, size_t n, const std::string& where) {
    if (!j.is_array() || j.size() != n) throw Error(where + ": " + std::to_string(n) + " numbers expected");
    std::vector<float> out;
    for (auto& v : j) {
        if (!v.is_number()) throw Error(where + ": " + std::to_string(n) + " numbers expected");
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e9) throw Error(where + ": number out of range");
        out.push_back(static_cast<float>(d));
    }
    return out;
}

}  // namespace

std::shared_ptr<Sprite> Sprite::Create(const Ref<Texture2D>& texture, Rect rect, Vector2 pivot,
                                       float pixelsPerUnit, Vector4 border) {
    if (!texture) throw Error("Sprite.Create: no texture");
    const float w = float(texture->width()), h = float(texture->height());
    // Written as a negated "all is well" because comparisons with NaN are false, so a NaN is
    // refused too. In a texture 64 wide, x 32 with width 32 just fits (64 <= 64); x 33 does not.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 && rect.x + rect.width <= w &&
          rect.y + rect.height <= h))
        throw Error("Sprite.Create: the rectangle " + Describe(rect) + " is not inside the texture '" +
                    texture->name() + "' (" + std::to_string(texture->width()) + "x" +
                    std::to_string(texture->height()) + ")");
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit))
        throw Error("Sprite.Create: pixelsPerUnit must be positive");
    // Opposite edges share one dimension: in a rectangle 32 wide, left 20 and right 12 fit, left
    // 20 and right 13 do not.
    if (!(border.x >= 0 && border.y >= 0 && border.z >= 0 && border.w >= 0 &&
          border.x + border.z <= rect.width && border.y + border.w <= rect.height))
        throw Error("Sprite.Create: the border does not fit the rectangle " + Describe(rect));
    // Only finiteness is required; a pivot outside 0 to 1 lies outside the rectangle and is
    // accepted.
    if (!std::isfinite(pivot.x) || !std::isfinite(pivot.y))
        throw Error("Sprite.Create: the pivot is not a number");
    std::shared_ptr<Sprite> s(new Sprite());
    s->SetName(texture->name());
    s->mTexture = texture;
    s->mRect = rect;
    s->mPivot = pivot;
    s->mPixelsPerUnit = pixelsPerUnit;
    s->mBorder = border;
    return s;
}

SpriteSettings SpriteSettings::Parse(std::string_view text, const std::string& source) {
    nlohmann::json j;
    try {
        // The flags after the null callback turn on exceptions and let comments in the text be
        // skipped.
        j = nlohmann::json::parse(text, nullptr, true, true);
    } catch (const nlohmann::json::exception& e) {
        throw Error(source + ": bad JSON: " + e.what());
    }
    if (!j.is_object()) throw Error(source + ": a sprite must be a JSON object");
    SpriteSettings s;
    for (auto& [key, v] : j.items()) {
        const std::string where = source + ": \"" + key + "\"";
        if (key == "texture" || key == "bundle") {
            if (!v.is_string()) throw Error(where + ": text expected");
            (key == "texture" ? s.texture : s.bundle) = v.get<std::string>();
        } else if (key == "rect") {
            auto n = Numbers(v, 4, where);
            // Presence is recorded apart from the value, so an explicit [0, 0, 0, 0] reaches
            // Create and is refused there instead of meaning the whole texture.
            s.hasRect = true;
            s.rect = {n[0], n[1], n[2], n[3]};
        } else if (key == "pivot") {
            auto n = Numbers(v, 2, where);
            s.pivot = {n[0], n[1]};
        } else if (key == "border") {
            auto n = Numbers(v, 4, where);
            s.border = {n[0], n[1], n[2], n[3]};
        } else if (key == "pixelsPerUnit") {
            // The lone value is wrapped in an array of one so that it goes through the same type
            // and range checks as the lists.
            s.pixelsPerUnit = Numbers(nlohmann::json::array({v}), 1, where)[0];
        } else {
            throw Error(where + ": unknown key (texture, bundle, rect, pivot, pixelsPerUnit, border)");
        }
    }
    return s;
}

std::string SpriteSettings::ToJson() const {
    // ordered_json keeps insertion order; the plain json type would sort the keys.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (!texture.empty()) j["texture"] = texture;
    if (!bundle.empty()) j["bundle"] = bundle;
    if (hasRect) j["rect"] = {rect.x, rect.y, rect.width, rect.height};
    j["pivot"] = {pivot.x, pivot.y};
    j["pixelsPerUnit"] = pixelsPerUnit;
    if (!(border == Vector4())) j["border"] = {border.x, border.y, border.z, border.w};
    return j.dump();
}

std::shared_ptr<Sprite> SpriteSettings::Make(const Ref<Texture2D>& tex, std::string name) const {
    if (!tex) throw Error("sprite '" + name + "': no texture");
    Rect r = hasRect ? rect : Rect(0, 0, float(tex->width()), float(tex->height()));
    auto s = Sprite::Create(tex, r, pivot, pixelsPerUnit, border);
    // Create has named the sprite after its texture, so the given name must be set afterwards.
    s->SetName(std::move(name));
    return s;
}

}  // namespace Engine
