/*
 * Moves pixels between PNG data and an RGBA byte buffer whose first row is the bottom one.
 * Decoding runs through DecodePng, which checks the header and the chunks before SDL_image sees
 * the data; FromPng lets its errors through, while LoadImage logs them and returns false. Rows are
 * flipped once on the way in and once in EncodeToPNG, so the accessors between them work purely in
 * bottom-up coordinates. Block access throws when out of bounds, single reads clamp and single
 * writes are dropped. Pixel writes leave the update count alone, so they need an Apply.
 */
#include "engine/bundle/Texture2D.h"

#include <SDL.h>
#include <SDL_image.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"

namespace Engine {

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Read through unsigned char because plain char may be signed, and bytes from 128 up would then
// spread their sign bit. The bytes 0, 0, 1, 0 give 256.
uint32_t BigEndian32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Rounds to the nearest step: 0.5 becomes 127.5 and so 128. A byte that went through FromBytes
// comes back unchanged.
uint8_t ToByte(float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

Color FromBytes(const uint8_t* p) {
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Holds a decoding result apart from any texture, so a failed decode cannot leave a texture half
// changed.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // bottom row first
};

// Walks the chunks and checks each one's CRC, so a damaged or cut file is refused with its reason before the
// decoder sees it (the decoder would only complain on standard error).
void CheckChunks(std::string_view png, const std::string& source) {
    // The caller has already matched the 8 signature bytes and ensured at least 33 bytes in all.
    size_t at = 8;
    while (true) {
        // A chunk has 12 bytes besides its data: length, type and CRC, 4 each. The checks keep
        // "at" within the size, so the unsigned subtraction cannot wrap.
        if (png.size() - at < 12) throw Error(source + ": the PNG is cut short");
        const uint32_t length = BigEndian32(png.data() + at);
        // Compared with what is left, not added to the position, so a huge length cannot overflow.
        // With 20 bytes left, at most 8 can be data.
        if (length > png.size() - at - 12) throw Error(source + ": the PNG is cut short");
        const char* type = png.data() + at + 4;
        // The CRC covers the type and the data but not the length field, hence the start at the
        // type and the 4 extra bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), static_cast<uInt>(length + 4));
        if (crc != BigEndian32(type + 4 + length))
            throw Error(source + ": the PNG is damaged (chunk " + std::string(type, 4) + " fails its check)");
        // IEND closes the image; bytes after it are not looked at.
        if (std::memcmp(type, "IEND", 4) == 0) return;
        at += 12 + size_t(length);
    }
}

// The size is read from the PNG header before decoding, so a small file claiming a huge picture is refused
// without allocating for it.
Decoded DecodePng(std::string_view png, const std::string& source) {
    // 33 bytes are the signature (8) plus a whole IHDR chunk (12 + 13), which keeps the
    // fixed-offset reads below in bounds.
    if (png.size() < 33 || std::memcmp(png.data(), PNG_SIGNATURE, 8) != 0 ||
        std::memcmp(png.data() + 12, "IHDR", 4) != 0)
        throw Error(source + ": not a PNG image");
    // IHDR data starts at 16, after the signature, length and type; its first two fields are width
    // and height.
    uint32_t w = BigEndian32(png.data() + 16), h = BigEndian32(png.data() + 20);
    if (w == 0 || h == 0 || w > uint32_t(Texture2D::MAX_SIZE) || h > uint32_t(Texture2D::MAX_SIZE))
        throw Error(source + ": a PNG of " + std::to_string(w) + "x" + std::to_string(h) +
                    " pixels (at most " + std::to_string(Texture2D::MAX_SIZE) + " on each side)");
    // Must precede CheckChunks and the SDL call, which narrow sizes to uInt and int.
    if (png.size() > size_t(INT_MAX)) throw Error(source + ": PNG too large");
    CheckChunks(png, source);
    // The stream only points at the caller's bytes, and IMG_LoadPNG_RW does not close it, so it is
    // closed here whether or not loading worked.
    SDL_RWops* rw = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
    if (!rw) throw Error(source + ": " + SDL_GetError());
    SDL_Surface* loaded = IMG_LoadPNG_RW(rw);
    SDL_RWclose(rw);
    if (!loaded) throw Error(source + ": the PNG does not decode: " + IMG_GetError());
    // Whatever layout the PNG had, this yields bytes in R, G, B, A memory order on either
    // endianness.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) throw Error(source + ": " + SDL_GetError());
    Decoded d;
    d.width = rgba->w;
    d.height = rgba->h;
    if (d.width != int(w) || d.height != int(h)) {
        SDL_FreeSurface(rgba);
        throw Error(source + ": the PNG decodes to another size than its header says");
    }
    const size_t row = size_t(d.width) * 4;
    d.pixels.resize(row * size_t(d.height));
    SDL_LockSurface(rgba);
    // Copied row by row because the surface pitch may exceed width x 4, and to flip: in an image 3
    // high, row 0 comes from surface row 2.
    for (int y = 0; y < d.height; ++y)
        std::memcpy(
            d.pixels.data() + size_t(y) * row,
            static_cast<const uint8_t*>(rgba->pixels) + size_t(d.height - 1 - y) * size_t(rgba->pitch), row);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return d;
}

}  // namespace

// The format argument is ignored, as storage is RGBA in any case. Sizes are multiplied as size_t.
Texture2D::Texture2D(int width, int height, TextureFormat) {
    if (width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE)
        throw Error("Texture2D: a size of " + std::to_string(width) + "x" + std::to_string(height) +
                    " (1 to " + std::to_string(MAX_SIZE) + " on each side)");
    mWidth = width;
    mHeight = height;
    mPixels.assign(size_t(width) * size_t(height) * 4, 0);
}

std::shared_ptr<Texture2D> Texture2D::FromPng(std::string_view png, std::string name,
                                              const std::string& source) {
    Decoded d = DecodePng(png, source);
    // The private constructor leaves a 0x0 texture, which is filled before anyone sees it;
    // DecodePng has already enforced the size limits.
    std::shared_ptr<Texture2D> t(new Texture2D());
    t->SetName(std::move(name));
    t->mWidth = d.width;
    t->mHeight = d.height;
    t->mPixels = std::move(d.pixels);
    return t;
}

std::shared_ptr<Texture2D> Texture2D::FromPngFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(file.string() + ": cannot read");
    std::ostringstream ss;
    ss << in.rdbuf();
    // The file name without its extension becomes the texture name; the full path goes into error
    // messages.
    return FromPng(ss.str(), file.stem().string(), file.string());
}

Color Texture2D::GetPixel(int x, int y) const {
    Color32 c = GetPixel32(x, y);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    // Needs a width and height of at least 1, which the public constructor and DecodePng
    // guarantee. In a texture 4 wide, x -3 reads column 0 and x 9 reads column 3.
    x = std::clamp(x, 0, mWidth - 1);
    y = std::clamp(y, 0, mHeight - 1);
    const uint8_t* p = mPixels.data() + (size_t(y) * size_t(mWidth) + size_t(x)) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel(int x, int y, Color c) {
    SetPixel32(x, y, {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    uint8_t* p = mPixels.data() + (size_t(y) * size_t(mWidth) + size_t(x)) * 4;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void Texture2D::CheckBlock(int x, int y, int w, int h, const char* what) const {
    // Subtracting avoids the overflow that x + w could cause, and w is known not to be negative by
    // then. With width 8 and w 3, x may go up to 5. Empty blocks pass, even at x 8.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x > mWidth - w || y > mHeight - h)
        throw Error(std::string("Texture2D.") + what + ": the block (" + std::to_string(x) + ", " +
                    std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) +
                    ") is not inside the " + std::to_string(mWidth) + "x" + std::to_string(mHeight) +
                    " texture '" + name() + "'");
}

std::vector<Color> Texture2D::GetPixels() const {
    return GetPixels(0, 0, mWidth, mHeight);
}

std::vector<Color> Texture2D::GetPixels(int x, int y, int w, int h) const {
    CheckBlock(x, y, w, h, "GetPixels");
    std::vector<Color> out;
    out.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.push_back(FromBytes(mPixels.data() + (size_t(y + j) * mWidth + (x + i)) * 4));
    return out;
}

void Texture2D::SetPixels(const std::vector<Color>& colors) {
    SetPixels(0, 0, mWidth, mHeight, colors);
}

void Texture2D::SetPixels(int x, int y, int w, int h, const std::vector<Color>& colors) {
    CheckBlock(x, y, w, h, "SetPixels");
    // Checked before the first write, so a mismatch leaves the texture untouched and the unchecked
    // colors[k++] below stays in range.
    if (colors.size() != size_t(w) * size_t(h))
        throw Error("Texture2D.SetPixels: " + std::to_string(colors.size()) + " colours for a block of " +
                    std::to_string(w) + "x" + std::to_string(h) + " pixels");
    size_t k = 0;
    // Colours run left to right, bottom row first: in a block 3 wide, column 1 of row 2 takes
    // colour 7.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) SetPixel(x + i, y + j, colors[k++]);
}

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out(size_t(mWidth) * size_t(mHeight));
    // This raw copy, like the one in SetPixels32, depends on Color32 being exactly four bytes in
    // r, g, b, a order.
    std::memcpy(out.data(), mPixels.data(), mPixels.size());
    return out;
}

void Texture2D::SetPixels32(const std::vector<Color32>& colors) {
    if (colors.size() != size_t(mWidth) * size_t(mHeight))
        throw Error("Texture2D.SetPixels32: " + std::to_string(colors.size()) + " colours for " +
                    std::to_string(mWidth) + "x" + std::to_string(mHeight) + " pixels");
    std::memcpy(mPixels.data(), colors.data(), mPixels.size());
}

bool Texture2D::LoadImage(std::string_view png) {
    try {
        // Decoded into a local first; the members change only once nothing can throw Error any
        // more.
        Decoded d = DecodePng(png, "Texture2D.LoadImage('" + name() + "')");
        mWidth = d.width;
        mHeight = d.height;
        mPixels = std::move(d.pixels);
        // Counts as an Apply, so renderers notice the new image without a further call.
        ++mUpdateCount;
        return true;
    } catch (const Error& e) {
        Log::Error(e.what());
        return false;
    }
}

std::string Texture2D::EncodeToPNG() const {
    // SDL wants the top row first.
    const size_t row = size_t(mWidth) * 4;
    // The surface made below borrows this buffer instead of copying it, so it must live until the
    // surface is freed.
    std::vector<uint8_t> top(mPixels.size());
    for (int y = 0; y < mHeight; ++y)
        std::memcpy(top.data() + size_t(y) * row, mPixels.data() + size_t(mHeight - 1 - y) * row, row);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(top.data(), mWidth, mHeight, 32,
                                                        static_cast<int>(row), SDL_PIXELFORMAT_RGBA32);
    if (!s) throw Error("Texture2D.EncodeToPNG('" + name() + "'): " + SDL_GetError());
    // Deflate never grows data by more than a few bytes per block; the row filters add one byte a row.
    std::string out(top.size() + size_t(mHeight) + 65536, '\0');
    // Even at 8192x8192 the buffer is about 268 million bytes, which fits the int taken here.
    SDL_RWops* rw = SDL_RWFromMem(out.data(), static_cast<int>(out.size()));
    int rc = rw ? IMG_SavePNG_RW(s, rw, 0) : -1;
    // The stream position is the encoded length, and it has to be read before the stream is
    // closed.
    Sint64 written = rw ? SDL_RWtell(rw) : -1;
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(s);
    // Thrown only after the stream and surface are released, so a failure leaks neither.
    if (rc != 0 || written <= 0) throw Error("Texture2D.EncodeToPNG('" + name() + "'): " + IMG_GetError());
    out.resize(static_cast<size_t>(written));
    return out;
}

}  // namespace Engine
