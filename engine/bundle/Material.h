#pragma once
// A material: a shader name and named properties (colours, numbers, vectors, textures).
//
// Stored as JSON:
//   { "shader": "UI/Default", "renderQueue": 3000,
//     "colors": {"_Color": [1, 1, 1, 1]}, "floats": {"_Cutoff": 0.5}, "vectors": {"_Offset": [0, 0, 0, 0]},
//     "textures": {"_MainTex": {"asset": "UI/Common/bg.png"}} }
// Every key is optional; comments are allowed. Textures are found through the asset resolver of templates
// (engine/types/Template.h), asked for a "Texture2D".
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/bundle/Texture2D.h"
#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine {

class Material : public Object {
public:
    QZ_TYPE_NAME("Material")
    explicit Material(std::string shaderName = "UI/Default");
    // A copy with the same shader and properties (a new object).
    Material(const Material& other) = default;

    // Throws Error("<source>: ...") on bad JSON, a value of the wrong form or a texture that is not found.
    static std::shared_ptr<Material> FromJson(std::string name, std::string_view json,
                                              const std::string& source);

    const std::string& shaderName() const { return mShader; }
    void SetShaderName(std::string shader) { mShader = std::move(shader); }
    int renderQueue = -1;  // -1: the shader's own

    // "_Color" and "_MainTex", the properties every UI shader has.
    Color color() const { return GetColor("_Color"); }
    void SetColor(Color c) { SetColor("_Color", c); }
    Ref<Texture2D> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(Ref<Texture2D> t) { SetTexture("_MainTex", std::move(t)); }

    bool HasProperty(std::string_view name) const;
    // Missing properties read as white, 0, a zero vector and null.
    Color GetColor(std::string_view name) const;
    void SetColor(std::string_view name, Color c) { mColors[std::string(name)] = c; }
    float GetFloat(std::string_view name) const;
    void SetFloat(std::string_view name, float v) { mFloats[std::string(name)] = v; }
    Vector4 GetVector(std::string_view name) const;
    void SetVector(std::string_view name, Vector4 v) { mVectors[std::string(name)] = v; }
    Ref<Texture2D> GetTexture(std::string_view name) const;
    void SetTexture(std::string_view name, Ref<Texture2D> t) { mTextures[std::string(name)] = std::move(t); }

private:
    std::string mShader;
    std::map<std::string, Color, std::less<>> mColors;
    std::map<std::string, float, std::less<>> mFloats;
    std::map<std::string, Vector4, std::less<>> mVectors;
    std::map<std::string, Ref<Texture2D>, std::less<>> mTextures;
};

}  // namespace Engine
