#pragma once
// Lays text out in a rectangle: rich-text markup, line breaking (at spaces, and between CJK characters),
// alignment, line spacing, vertical truncation and best fit. Works in pixels at the size the text is drawn.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/ui/TextAnchor.h"

namespace Engine {

class FontLibrary;
struct FontFace;

namespace UI {
class Text;
}

struct TextLayoutRequest {
    std::string_view text;  // UTF-8
    bool richText = true;
    std::string_view font;  // the Text's font name
    int fontSize = 14;      // canvas units
    int fontStyle = 0;      // UI::FontStyle
    float lineSpacing = 1;
    UI::TextAnchor alignment = UI::TextAnchor::UpperLeft;
    bool wrap = true;      // break lines at the rectangle's width
    bool truncate = true;  // drop lines that do not fit the rectangle's height
    bool bestFit = false;  // the largest size in bestFitMin..bestFitMax that fits
    int bestFitMin = 10, bestFitMax = 40;
    Vector2 rectSize;  // canvas units
    float scale = 1;   // pixels per canvas unit
};

// A piece of one line in one face and colour.
struct TextRun {
    FontFace* face = nullptr;
    std::string text;
    float x = 0, y = 0;    // pixels from the rectangle's upper-left corner to the run's upper-left corner
    float width = 0;       // pixels
    bool colored = false;  // a <color> tag's colour replaces the graphic's
    Color color;
};

struct TextLayout {
    std::vector<TextRun> runs;
    Vector2 size;  // pixels: the widest line and the height of the lines
    int lineCount = 0;
    int fontSize = 0;  // canvas units, after best fit
};

TextLayout LayoutText(FontLibrary& fonts, const TextLayoutRequest& request);

// The request that draws a Text of this rectangle at this scale.
TextLayoutRequest RequestFor(const UI::Text& text, Vector2 rectSize, float scale);

// What the toolkit's layout asks: the size in canvas units, wrapped at wrapWidth (none when <= 0).
Vector2 MeasureText(FontLibrary& fonts, const UI::Text& text, float wrapWidth);

}  // namespace Engine
