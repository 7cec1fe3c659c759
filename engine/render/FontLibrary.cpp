/*
 * Turns a font name, size and style into an open face: Resolve picks a path, File loads its bytes
 * and Face opens them, with a map behind each step. Failures are stored like successes, so a bad
 * name or file is tried and logged once. The library owns the faces it returns, so their pointers
 * must not outlive it.
 */
#include "engine/render/FontLibrary.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/types/Resources.h"

namespace Engine {

namespace fs = std::filesystem;

int FontFace::Width(std::string_view utf8) {
    if (utf8.empty()) return 0;
    std::string key(utf8);
    if (auto it = mWidths.find(key); it != mWidths.end()) return it->second;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, key.c_str(), &w, &h) != 0) w = 0;
    // Long texts would otherwise keep every piece they were ever broken into.
    if (mWidths.size() > 20000) mWidths.clear();
    // Added after the clearing, so the newest width is kept; a text that cannot be measured is
    // stored as 0.
    mWidths.emplace(std::move(key), w);
    return w;
}

FontLibrary::FontLibrary(Settings settings) : mSettings(std::move(settings)) {
    if (TTF_Init() != 0) Log::Error(std::string("Render: the font engine does not start: ") + TTF_GetError());
    mDefaultPath = !mSettings.defaultFont.empty() ? mSettings.defaultFont : SystemDefaultFont();
}

FontLibrary::~FontLibrary() {
    // Fonts close before TTF_Quit shuts the engine down, and while mFiles still holds the bytes
    // they read from.
    for (auto& [key, face] : mFaces)
        if (face->font) TTF_CloseFont(face->font);
    mFaces.clear();
    TTF_Quit();
}

std::string FontLibrary::SystemDefaultFont() {
    if (const char* env = std::getenv("QZ_FONT"); env && *env) return env;
    return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

FontLibrary::FontFile& FontLibrary::File(const std::string& path) {
    auto it = mFiles.find(path);
    if (it != mFiles.end()) return it->second;
    // The entry is made before the read, so a failed file keeps its mark and is not read again.
    // Map nodes do not move, so the bytes stay at one address as files are added.
    FontFile& f = mFiles[path];
    if (auto bytes = Files::Read(path); bytes && !bytes->empty()) {
        f.bytes = std::move(*bytes);
    } else {
        f.failed = true;
        Log::Error(
            "Render: the font file '" + path +
            "' cannot be read; text in it is drawn empty (set the font file, or install fonts-wqy-microhei)");
    }
    return f;
}

const std::string& FontLibrary::Resolve(std::string_view fontName) {
    if (fontName.empty()) return mDefaultPath;
    if (auto it = mNames.find(fontName); it != mNames.end()) return it->second;
    fs::path folder =
        !mSettings.fontFolder.empty() ? fs::path(mSettings.fontFolder) : Resources::Folder() / "fonts";
    std::string found;
    // A name is a file name inside the folder, never a path out of it.
    bool plain = fontName.find('/') == std::string_view::npos &&
                 fontName.find('\\') == std::string_view::npos && fontName != "." && fontName != "..";
    if (plain)
        for (const char* ext : {".ttf", ".ttc", ".otf"}) {
            // With an error code the check does not throw; a folder that cannot be read counts as
            // no match. The first extension found wins, so a .ttf hides an .otf of the same name.
            std::error_code ec;
            fs::path p = folder / (std::string(fontName) + ext);
            if (fs::is_regular_file(p, ec)) {
                found = p.string();
                break;
            }
        }
    if (found.empty()) {
        Log::Warning("Render: no font '" + std::string(fontName) + "' in " + folder.string() +
                     "; using the default font");
        found = mDefaultPath;
    }
    return mNames.emplace(std::string(fontName), std::move(found)).first->second;
}

FontFace* FontLibrary::Face(std::string_view fontName, int pixelSize, int style) {
    pixelSize = std::clamp(pixelSize, 1, 500);
    // Only the bold and italic bits count, so styles 7 and 3 share one face.
    style &= 3;
    const std::string& path = Resolve(fontName);
    // Built from the path rather than the name, so names that fall back to the default font share
    // its faces.
    std::string key = path + "|" + std::to_string(pixelSize) + "|" + std::to_string(style);
    if (auto it = mFaces.find(key); it != mFaces.end()) return it->second->font ? it->second.get() : nullptr;

    auto face = std::make_unique<FontFace>();
    face->key = key;
    face->pixelSize = pixelSize;
    face->style = style;
    FontFile& file = File(path);
    if (!file.failed) {
        // The bytes are not copied, so they must stay unchanged while the font is open. The 1 has
        // SDL_ttf close rw, and index 0 takes the first face of a .ttc.
        SDL_RWops* rw = SDL_RWFromConstMem(file.bytes.data(), static_cast<int>(file.bytes.size()));
        face->font = rw ? TTF_OpenFontIndexRW(rw, 1, pixelSize, 0) : nullptr;
        if (!face->font) {
            // One failed open marks the whole file, so no new size or style of it is tried; faces
            // already open are still returned.
            file.failed = true;
            Log::Error("Render: the font file '" + path + "' does not open: " + TTF_GetError() +
                       "; text in it is drawn empty");
        }
    }
    if (face->font) {
        TTF_SetFontStyle(face->font, (style & 1 ? TTF_STYLE_BOLD : 0) | (style & 2 ? TTF_STYLE_ITALIC : 0));
        face->ascent = TTF_FontAscent(face->font);
        face->descent = TTF_FontDescent(face->font);
        face->height = TTF_FontHeight(face->font);
        face->lineSkip = TTF_FontLineSkip(face->font);
    }
    // A face without a font is stored too, so the lookup above answers later calls with null.
    FontFace* out = face->font ? face.get() : nullptr;
    mFaces.emplace(std::move(key), std::move(face));
    return out;
}

}  // namespace Engine
