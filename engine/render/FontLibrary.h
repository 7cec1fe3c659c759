#pragma once
// Fonts for text drawing and measuring: font files read once, faces opened per pixel size and style, and
// the widths of the pieces of text that line breaking asks about.
//
// A Text names its font; the name is looked up as <folder>/<name>.ttf, .ttc or .otf (the folder is a
// setting, by default the built-in resources' "fonts"). An empty name, or one that is not found, uses the
// default font: the setting, else $QZ_FONT, else WenQuanYi Micro Hei, which covers Latin and CJK. A default
// font that cannot be read leaves text undrawn, with one error in the log.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct _TTF_Font;

namespace Engine {

// One font at one pixel size and style (bits of UI::FontStyle: 1 bold, 2 italic).
struct FontFace {
    _TTF_Font* font = nullptr;
    std::string key;  // file, size and style: names the face in caches
    int pixelSize = 0;
    int style = 0;
    int ascent = 0, descent = 0, height = 0, lineSkip = 0;  // pixels; descent is negative

    // Width in pixels of UTF-8 text drawn in one piece.
    int Width(std::string_view utf8);

private:
    std::unordered_map<std::string, int> mWidths;
};

class FontLibrary {
public:
    struct Settings {
        std::string defaultFont;  // a file; empty: $QZ_FONT, else WenQuanYi Micro Hei
        std::string fontFolder;   // empty: <built-in resources>/fonts
    };
    explicit FontLibrary(Settings settings = {});
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Where the default font is looked for when no setting names one.
    static std::string SystemDefaultFont();
    const std::string& defaultFontPath() const { return mDefaultPath; }

    // The face for a font name at a pixel size (clamped to 1..500) and style; null when no font file can
    // be read (logged once per file).
    FontFace* Face(std::string_view fontName, int pixelSize, int style);

    // Faces opened so far.
    int faceCount() const { return static_cast<int>(mFaces.size()); }

private:
    struct FontFile {
        std::string bytes;
        bool failed = false;
    };
    const std::string& Resolve(std::string_view fontName);
    FontFile& File(const std::string& path);

    Settings mSettings;
    std::string mDefaultPath;
    std::map<std::string, FontFile, std::less<>> mFiles;
    std::map<std::string, std::string, std::less<>> mNames;  // font name to file
    std::map<std::string, std::unique_ptr<FontFace>, std::less<>> mFaces;
};

}  // namespace Engine
