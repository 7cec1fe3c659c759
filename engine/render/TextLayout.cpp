/*
 * Turns a text with optional inline markup into positioned runs, each in one font face and color.
 * The markup is parsed into spans of one style, the spans are cut into tokens that carry the
 * permitted break points, and the tokens fill lines that are then measured, truncated and aligned.
 * Tokens and pieces name their span by index, so the span list must not change during a layout.
 * Positions and widths are in pixels, that is, canvas units times the request's scale. Best fit
 * repeats the line filling at several font sizes.
 */
#include "engine/render/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/render/FontLibrary.h"
#include "engine/ui/Text.h"
#include "engine/ui/Utf8.h"

namespace Engine {
namespace {

namespace Utf8 = UI::Utf8;

// A stretch of text in one style.
struct Span {
    std::u32string text;
    // Bit 1 is bold and bit 2 is italic, combined with the text's own style.
    int style = 0;
    int size = 0;  // canvas units; 0: the text's size
    bool colored = false;
    Color color;
};

struct NamedColor {
    const char* name;
    Color color;
};
constexpr NamedColor NAMED_COLORS[] = {
    {"black", {0, 0, 0, 1}},
    {"white", {1, 1, 1, 1}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 0.5f, 0, 1}},
    {"lime", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"aqua", {0, 1, 1, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"fuchsia", {1, 0, 1, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"orange", {1, 0.65f, 0, 1}},
    {"purple", {0.5f, 0, 0.5f, 1}},
    {"brown", {0.65f, 0.16f, 0.16f, 1}},
    {"silver", {0.75f, 0.75f, 0.75f, 1}},
    {"navy", {0, 0, 0.5f, 1}},
    {"maroon", {0.5f, 0, 0, 1}},
    {"olive", {0.5f, 0.5f, 0, 1}},
    {"teal", {0, 0.5f, 0.5f, 1}},
};

// Accepts a color name in lower case or #rgb, #rgba, #rrggbb and #rrggbbaa, optionally in matching
// quotes. On failure out keeps its value, which the caller relies on.
bool ParseColor(std::string v, Color& out) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        std::string hex = v.substr(1);
        if (hex.size() == 3 || hex.size() == 4) {
            std::string wide;
            // Doubling each digit widens the short forms, so "f80" becomes "ff8800".
            for (char c : hex) wide += std::string(2, c);
            hex = wide;
        }
        if ((hex.size() != 6 && hex.size() != 8) ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        unsigned long n = std::strtoul(hex.c_str(), nullptr, 16);
        // Six digits get an opaque alpha appended, so both lengths unpack alike: ff8800 becomes
        // ff8800ff, giving red 1, green 136/255, blue 0 and alpha 1.
        if (hex.size() == 6) n = (n << 8) | 0xff;
        out = {((n >> 24) & 0xff) / 255.0f, ((n >> 16) & 0xff) / 255.0f, ((n >> 8) & 0xff) / 255.0f,
               (n & 0xff) / 255.0f};
        return true;
    }
    for (auto& c : NAMED_COLORS)
        if (v == c.name) {
            out = c.color;
            return true;
        }
    return false;
}

// The markup the toolkit strips (Text::PlainText) is the markup drawn here: b, i, color, size, material
// and quad; anything else in angle brackets is text.
std::vector<Span> ParseSpans(std::string_view text, bool rich, int baseStyle) {
    std::u32string cps = Utf8::Decode(text);
    std::vector<Span> spans;
    // Bold and italic are counted, not flagged, so in "<b><b>x</b>y</b>" the y is still bold.
    // Colors and sizes are stacks whose top applies. A tag left open lasts to the end of the text.
    int bold = 0, italic = 0;
    std::vector<Color> colors;
    std::vector<int> sizes;
    Span cur;
    auto state = [&] {
        Span s;
        s.style = baseStyle | (bold > 0 ? 1 : 0) | (italic > 0 ? 2 : 0);
        s.size = sizes.empty() ? 0 : sizes.back();
        s.colored = !colors.empty();
        if (s.colored) s.color = colors.back();
        return s;
    };
    auto flush = [&] {
        if (!cur.text.empty()) spans.push_back(cur);
        cur = state();
    };
    cur = state();
    for (size_t i = 0; i < cps.size(); ++i) {
        if (rich && cps[i] == U'<') {
            // An unknown tag gives up only its "<" as text and scanning resumes at the next
            // character. In "a < b <i>c" the first "<" pairs with the distant ">" and is kept, yet
            // the <i> is still found.
            size_t close = cps.find(U'>', i);
            if (close != std::u32string::npos) {
                std::string tag = Utf8::Encode(std::u32string_view(cps).substr(i + 1, close - i - 1));
                bool closing = !tag.empty() && tag[0] == '/';
                std::string body = closing ? tag.substr(1) : tag;
                size_t eq = body.find('=');
                std::string name = body.substr(0, eq),
                            value = eq == std::string::npos ? "" : body.substr(eq + 1);
                bool known = name == "b" || name == "i" || name == "color" || name == "size" ||
                             name == "material" || name == "quad";
                if (known && !(closing && eq != std::string::npos)) {
                    // The text so far must be stored before the counters and stacks change, since
                    // it belongs to the old style. Empty stretches are not stored, so adjacent
                    // tags add no spans.
                    flush();
                    if (name == "b") bold += closing ? (bold > 0 ? -1 : 0) : 1;
                    if (name == "i") italic += closing ? (italic > 0 ? -1 : 0) : 1;
                    if (name == "color") {
                        Color c = colors.empty() ? Color::white() : colors.back();
                        if (closing) {
                            if (!colors.empty()) colors.pop_back();
                        } else {
                            // A value that can't be parsed pushes the enclosing color again, so
                            // the matching closing tag still pops its own entry.
                            ParseColor(value, c);
                            colors.push_back(c);
                        }
                    }
                    if (name == "size") {
                        if (closing) {
                            if (!sizes.empty()) sizes.pop_back();
                        } else {
                            int s = std::atoi(value.c_str());
                            // A size that isn't positive repeats the enclosing one in the same
                            // way; 0 means the text's own size.
                            sizes.push_back(s > 0 ? s : (sizes.empty() ? 0 : sizes.back()));
                        }
                    }
                    cur = state();
                    i = close;
                    continue;
                }
            }
        }
        cur.text.push_back(cps[i]);
    }
    flush();
    return spans;
}

bool IsWide(char32_t c) {
    return c >= 0x2E80;
}
bool IsSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0x3000;
}
// Punctuation that must not start a line, and brackets that must not end one.
bool NoBreakBefore(char32_t c) {
    return std::u32string_view(U"，。、！？：；）」』】》〉…,.!?;:)]}%").find(c) != std::u32string_view::npos;
}
bool NoBreakAfter(char32_t c) {
    return std::u32string_view(U"（「『【《〈([{").find(c) != std::u32string_view::npos;
}

enum class Kind { Word, Space, Wide, Newline };
struct Token {
    int span;
    std::u32string text;
    Kind kind;
    // True where a line may be broken ahead of this token. Spaces and newlines keep it false.
    bool breakBefore = false;
};

std::vector<Token> Tokenize(const std::vector<Span>& spans) {
    std::vector<Token> out;
    for (int s = 0; s < int(spans.size()); ++s) {
        for (char32_t c : spans[s].text) {
            // Dropping the carriage return makes "\r\n" count as one line end.
            if (c == U'\r') continue;
            // The space test has to precede the wide one, because the ideographic space 0x3000
            // also lies in the wide range.
            Kind k = c == U'\n'   ? Kind::Newline
                     : IsSpace(c) ? Kind::Space
                     : IsWide(c)  ? Kind::Wide
                                  : Kind::Word;
            Token* last = out.empty() ? nullptr : &out.back();
            // A word or a run of spaces grows while the kind and the span stay the same.
            if (last && last->span == s && last->kind == k && (k == Kind::Word || k == Kind::Space)) {
                last->text.push_back(c);
                continue;
            }
            Token t{s, std::u32string(1, c), k};
            if (last && k != Kind::Space && k != Kind::Newline) {
                char32_t prev = last->text.back();
                // A break is possible after spaces and on either side of a wide character. Two
                // word tokens meet only where the style changes, so a word that is partly bold
                // gets no break point there.
                bool allowed = last->kind == Kind::Space || k == Kind::Wide || last->kind == Kind::Wide;
                t.breakBefore = allowed && !NoBreakBefore(c) && !NoBreakAfter(prev);
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

int PixelSize(int units, float scale) {
    return std::max(1, int(std::lround(units * scale)));
}

struct Piece {
    int span;
    std::u32string text;
    float width;
    bool space;
};

struct Line {
    std::vector<Piece> pieces;
    float width = 0;
};

TextLayout LayoutAt(FontLibrary& fonts, const TextLayoutRequest& req, const std::vector<Span>& spans,
                    int size, bool& fits) {
    TextLayout out;
    out.fontSize = size;
    fits = true;
    // If this face or a span's face is missing, the result has no runs and fits stays true.
    FontFace* base = fonts.Face(req.font, PixelSize(size, req.scale), req.fontStyle);
    if (!base) return out;
    std::vector<FontFace*> faces(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        faces[i] = fonts.Face(req.font, PixelSize(spans[i].size > 0 ? spans[i].size : size, req.scale),
                              spans[i].style);
        if (!faces[i]) return out;
    }
    const float rectW = req.rectSize.x * req.scale, rectH = req.rectSize.y * req.scale;
    // 0 means no wrapping, so a wrapped rectangle of no width is raised to one pixel.
    const float maxW = req.wrap ? std::max(rectW, 1.0f) : 0;
    auto widthOf = [&](int span, std::u32string_view text) {
        return float(faces[span]->Width(Utf8::Encode(text)));
    };

    std::vector<Line> lines(1);
    float lineW = 0;
    bool content = false, wrapped = false;
    auto newLine = [&](bool byWrap) {
        // Trailing spaces are removed before the width is summed, so they don't shift centered or
        // right-aligned lines.
        auto& p = lines.back().pieces;
        while (!p.empty() && p.back().space) p.pop_back();
        float w = 0;
        for (auto& piece : p) w += piece.width;
        lines.back().width = w;
        lines.emplace_back();
        lineW = 0;
        content = false;
        wrapped = byWrap;
    };
    auto add = [&](int span, std::u32string text, float w, bool space) {
        auto& p = lines.back().pieces;
        // Neighbors of the same span merge, but spaces stay apart from words so that newLine can
        // trim them.
        if (!p.empty() && p.back().span == span && p.back().space == space) {
            p.back().text += text;
            p.back().width += w;
        } else {
            p.push_back({span, std::move(text), w, space});
        }
        lineW += w;
        if (!space) content = true;
    };

    for (const Token& t : Tokenize(spans)) {
        if (t.kind == Kind::Newline) {
            newLine(false);
            continue;
        }
        float w = widthOf(t.span, t.text);
        if (t.kind == Kind::Space) {
            if (!content && wrapped) continue;  // a wrapped line does not start with the spaces it broke at
            add(t.span, t.text, w, true);
            continue;
        }
        // Requiring content keeps a token that is too wide from leaving an empty line behind. With
        // maxW 100 and lineW 70, a token of 40 wraps, while one of 30 still fits.
        if (maxW > 0 && content && t.breakBefore && lineW + w > maxW) newLine(true);
        if (maxW > 0 && w > maxW && t.kind == Kind::Word) {
            // A word longer than the line breaks between its characters.
            for (char32_t c : t.text) {
                std::u32string one(1, c);
                float cw = widthOf(t.span, one);
                if (content && lineW + cw > maxW) newLine(true);
                add(t.span, std::move(one), cw, false);
            }
            continue;
        }
        add(t.span, t.text, w, false);
    }
    // This closes the last line and opens a surplus one, which is removed at once. Text ending in
    // a newline therefore keeps an empty last line: "a\n" has two.
    newLine(false);
    lines.pop_back();

    struct Metrics {
        float ascent, height, advance, y;
    };
    std::vector<Metrics> metrics;
    float y = 0;
    for (auto& line : lines) {
        float ascent = 0, height = 0, skip = 0;
        for (auto& p : line.pieces) {
            FontFace* f = faces[p.span];
            ascent = std::max(ascent, float(f->ascent));
            height = std::max(height, float(f->height));
            skip = std::max(skip, float(f->lineSkip));
        }
        // An empty line, or one whose spaces were all trimmed, takes its height from the base
        // face.
        if (line.pieces.empty())
            ascent = float(base->ascent), height = float(base->height), skip = float(base->lineSkip);
        metrics.push_back({ascent, height, skip * req.lineSpacing, y});
        y += skip * req.lineSpacing;
    }

    size_t kept = lines.size();
    // Drops the first line whose bottom passes the rectangle by over half a pixel, and all after
    // it. With height and advance 20 in a rectangle of 50, the bottoms are 20, 40 and 60, so two
    // lines stay.
    if (req.truncate)
        for (size_t i = 0; i < lines.size(); ++i)
            if (metrics[i].y + metrics[i].height > rectH + 0.5f) {
                kept = i;
                break;
            }
    float widest = 0, blockH = 0;
    for (size_t i = 0; i < kept; ++i) {
        widest = std::max(widest, lines[i].width);
        blockH += metrics[i].advance;
    }
    float allWidest = 0;
    for (auto& l : lines) allWidest = std::max(allWidest, l.width);
    // The width counts only without wrapping and includes lines cut off by truncation. The total
    // height counts only for best fit.
    fits = kept == lines.size() && (req.wrap || allWidest <= rectW + 0.5f) &&
           (!req.bestFit || y <= rectH + 0.5f);

    // The alignment takes its share of the free height: 100 minus 60 at a fraction of 0.5 starts
    // at 20. A block taller than the rectangle can start above it, at a negative value.
    const float top = (rectH - blockH) * UI::VerticalFraction(req.alignment);
    const float hf = UI::HorizontalFraction(req.alignment);
    for (size_t i = 0; i < kept; ++i) {
        float x = (rectW - lines[i].width) * hf;
        TextRun* open = nullptr;  // the run the next piece of the same span joins
        int openSpan = -1;
        for (auto& p : lines[i].pieces) {
            if (open && openSpan == p.span) {
                open->text += Utf8::Encode(p.text);
                open->width += p.width;
            } else if (p.space) {
                open = nullptr;  // spaces in another style only move the pen
            } else {
                const Span& s = spans[p.span];
                FontFace* f = faces[p.span];
                TextRun run;
                run.face = f;
                run.text = Utf8::Encode(p.text);
                run.x = x;
                // Lowers smaller faces so that baselines meet: with a line ascent of 30, a face of
                // ascent 20 starts 10 pixels further down.
                run.y = top + metrics[i].y + (metrics[i].ascent - float(f->ascent));
                run.width = p.width;
                run.colored = s.colored;
                run.color = s.color;
                out.runs.push_back(std::move(run));
                // This pointer survives only until the next push_back, which may move the runs,
                // but each push_back is followed by setting it anew.
                open = &out.runs.back();
                openSpan = p.span;
            }
            x += p.width;
        }
    }
    out.size = {widest, blockH};
    out.lineCount = int(kept);
    return out;
}

}  // namespace

TextLayout LayoutText(FontLibrary& fonts, const TextLayoutRequest& req) {
    TextLayout none;
    // Written as a negation so that a NaN scale is rejected too.
    if (req.text.empty() || req.fontSize <= 0 || !(req.scale > 0)) return none;
    std::vector<Span> spans = ParseSpans(req.text, req.richText, req.fontStyle & 3);
    if (spans.empty()) return none;
    bool fits = true;
    if (!req.bestFit) return LayoutAt(fonts, req, spans, req.fontSize, fits);
    // If the minimum exceeds the maximum, both ends become the maximum: 30 and 20 search only size
    // 20.
    int lo = std::max(1, std::min(req.bestFitMin, req.bestFitMax)), hi = std::max(lo, req.bestFitMax);
    // The smallest size is the fallback and is returned even when it doesn't fit.
    TextLayout best = LayoutAt(fonts, req, spans, lo, fits);
    while (lo < hi) {
        // Rounding up guarantees progress. With lo 10 and hi 11, mid is 11; rounding down would
        // give 10 and, on a fit, loop forever. The search assumes that sizes below a fitting one
        // fit as well. Spans with a size tag keep their size throughout.
        int mid = (lo + hi + 1) / 2;
        TextLayout probe = LayoutAt(fonts, req, spans, mid, fits);
        if (fits) {
            lo = mid;
            best = std::move(probe);
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

TextLayoutRequest RequestFor(const UI::Text& t, Vector2 rectSize, float scale) {
    TextLayoutRequest r;
    r.text = t.text();
    r.richText = t.supportRichText();
    r.font = t.font();
    r.fontSize = t.fontSize();
    r.fontStyle = static_cast<int>(t.fontStyle());
    r.lineSpacing = t.lineSpacing();
    r.alignment = t.alignment();
    r.wrap = t.horizontalOverflow() == UI::HorizontalWrapMode::Wrap;
    r.truncate = t.verticalOverflow() == UI::VerticalWrapMode::Truncate;
    r.bestFit = t.resizeTextForBestFit();
    r.bestFitMin = t.resizeTextMinSize();
    r.bestFitMax = t.resizeTextMaxSize();
    r.rectSize = rectSize;
    r.scale = scale;
    return r;
}

Vector2 MeasureText(FontLibrary& fonts, const UI::Text& text, float wrapWidth) {
    // At scale 1 the result is in canvas units. The rectangle has no height, so truncation must be
    // off or the lines would be dropped. A width of 0 or less measures unwrapped.
    TextLayoutRequest r = RequestFor(text, {wrapWidth > 0 ? wrapWidth : 0, 0}, 1);
    r.wrap = wrapWidth > 0;
    r.truncate = false;
    r.bestFit = false;
    return LayoutText(fonts, r).size;
}

}  // namespace Engine
