#pragma once
// A texture with readable pixels: decoded from PNG, or made blank and painted by code.
//
// Pixels are RGBA, 8 bits per channel, stored bottom row first: GetPixel(0, 0) is the lower-left pixel, as
// the engine convention has it. SetPixel and SetPixels change the readable copy at once; Apply raises
// updateCount, which tells a renderer that the copy it uploaded is stale.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine {

// Values as the engine numbers them; only RGBA32 is stored.
enum class TextureFormat { RGBA32 = 4 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class Texture2D : public Object {
public:
    QZ_TYPE_NAME("Texture2D")

    // Width and height in pixels, each 1 to MAX_SIZE; throws Error otherwise. Starts fully transparent.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);
    static constexpr int MAX_SIZE = 8192;

    // Decodes PNG bytes; throws Error naming source on anything that is not a PNG of a usable size.
    static std::shared_ptr<Texture2D> FromPng(std::string_view png, std::string name,
                                              const std::string& source);
    static std::shared_ptr<Texture2D> FromPngFile(const std::filesystem::path& file);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    TextureFormat format() const { return TextureFormat::RGBA32; }
    bool isReadable() const { return true; }
    // Raised by every Apply and LoadImage.
    int updateCount() const { return mUpdateCount; }

    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;

    // Coordinates outside the texture are clamped to its edge.
    Color GetPixel(int x, int y) const;
    Color32 GetPixel32(int x, int y) const;
    // Outside the texture: ignored.
    void SetPixel(int x, int y, Color color);
    void SetPixel32(int x, int y, Color32 color);
    // The whole texture, row by row from the bottom.
    std::vector<Color> GetPixels() const;
    // A block; throws Error when it does not lie inside the texture.
    std::vector<Color> GetPixels(int x, int y, int blockWidth, int blockHeight) const;
    // Throws Error when the count is not width x height (of the block).
    void SetPixels(const std::vector<Color>& colors);
    void SetPixels(int x, int y, int blockWidth, int blockHeight, const std::vector<Color>& colors);
    std::vector<Color32> GetPixels32() const;
    void SetPixels32(const std::vector<Color32>& colors);
    // Makes the changes visible to renderers.
    void Apply() { ++mUpdateCount; }
    // Replaces size and pixels with a decoded PNG; false (texture unchanged) when it does not decode.
    bool LoadImage(std::string_view png);
    // The pixels as PNG bytes; throws Error when encoding fails.
    std::string EncodeToPNG() const;

    // RGBA bytes, bottom row first, width x height x 4.
    const std::vector<uint8_t>& pixelData() const { return mPixels; }
    // The same bytes for painting in place (size fixed); Apply afterwards, as after SetPixel.
    uint8_t* mutablePixelData() { return mPixels.data(); }

private:
    Texture2D() = default;
    void CheckBlock(int x, int y, int w, int h, const char* what) const;

    int mWidth = 0, mHeight = 0;
    int mUpdateCount = 0;
    std::vector<uint8_t> mPixels;
};

}  // namespace Engine
