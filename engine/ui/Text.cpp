/*
 * Stores a label's settings and works out how much room its text needs. The setters mark the
 * vertices dirty so the label is rebuilt, and SetText skips this when the string is unchanged.
 * Preferred sizes come from the installed measurer or, without one, from EstimateSize, which
 * strips the markup with PlainText and adds up rough glyph widths. The measurer is shared by all
 * labels, so replacing it affects every later measurement.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cstring>

#include "engine/ui/Utf8.h"

namespace Engine::UI {
namespace {

// A local static is built on first use, so a measurer can be installed during static
// initialisation. It starts empty, and callers test it before calling.
Text::Measurer& CurrentMeasurer() {
    static Text::Measurer m;
    return m;
}

// Tags the rich-text markup knows; anything else in angle brackets is text.
bool IsTag(std::string_view s) {
    static const char* names[] = {"b", "i", "color", "size", "material", "quad"};
    if (s.size() < 3 || s.front() != '<' || s.back() != '>') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
    for (const char* n : names) {
        size_t len = std::strlen(n);
        // The name must fill the tag or be followed by '=', so <b>, </color> and <size=20> match
        // but <bold> does not. The prefix test comes first and guarantees that inner[len] is in
        // range when it is read.
        if (inner.substr(0, len) == n && (inner.size() == len || inner[len] == '=')) return true;
    }
    return false;
}

}  // namespace

void Text::SetText(std::string text) {
    if (text == mText) return;
    mText = std::move(text);
    SetVerticesDirty();
}
void Text::SetFont(std::string font) {
    mFont = std::move(font);
    SetVerticesDirty();
}
void Text::SetFontSize(int size) {
    // Negative sizes become 0.
    mFontSize = std::max(0, size);
    SetVerticesDirty();
}
void Text::SetFontStyle(FontStyle s) {
    mFontStyle = s;
    SetVerticesDirty();
}
void Text::SetAlignment(TextAnchor a) {
    mAlignment = a;
    SetVerticesDirty();
}
void Text::SetHorizontalOverflow(HorizontalWrapMode m) {
    mHorizontalOverflow = m;
    SetVerticesDirty();
}
void Text::SetVerticalOverflow(VerticalWrapMode m) {
    mVerticalOverflow = m;
    SetVerticesDirty();
}
void Text::SetLineSpacing(float s) {
    mLineSpacing = s;
    SetVerticesDirty();
}
void Text::SetSupportRichText(bool on) {
    mSupportRichText = on;
    SetVerticesDirty();
}
void Text::SetResizeTextForBestFit(bool on) {
    mBestFit = on;
    SetVerticesDirty();
}

std::string Text::PlainText() const {
    if (!mSupportRichText || mText.find('<') == std::string::npos) return mText;
    std::string out;
    size_t i = 0;
    while (i < mText.size()) {
        if (mText[i] == '<') {
            size_t close = mText.find('>', i);
            // Only a known tag is skipped whole. Otherwise just the '<' is copied and the scan
            // goes on behind it, so "x<<b>y" gives "x<y" and "1<2" is unchanged.
            if (close != std::string::npos && IsTag(std::string_view(mText).substr(i, close - i + 1))) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(mText[i++]);
    }
    return out;
}

void Text::SetMeasurer(Measurer measurer) {
    CurrentMeasurer() = std::move(measurer);
}

Vector2 Text::EstimateSize(const Text& t, float wrapWidth) {
    // Latin glyphs about half the font size wide, CJK and other wide scripts a full em.
    float em = static_cast<float>(t.fontSize());
    float lineHeight = em * t.lineSpacing();
    std::u32string cps = Utf8::Decode(t.PlainText());
    // Empty text, or text made only of tags, takes no height, not even one line.
    if (cps.empty()) return {0, 0};
    float widest = 0, line = 0;
    int lines = 1;
    for (char32_t cp : cps) {
        if (cp == U'\n') {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            continue;
        }
        float w = cp >= 0x2E80 ? em : em * 0.5f;
        // Breaks between any two characters, not at words. At font size 20, spacing 1 and wrap
        // width 25, three Latin letters of 10 each break before the third, giving 20 by 40.
        // Requiring line > 0 lets a glyph wider than the wrap width stand on its own line without
        // an empty one before it.
        if (wrapWidth > 0 && line > 0 && line + w > wrapWidth) {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        }
        line += w;
    }
    widest = std::max(widest, line);
    return {widest, lines * lineHeight};
}

float Text::preferredWidth() const {
    auto& m = CurrentMeasurer();
    return (m ? m(*this, 0) : EstimateSize(*this, 0)).x;
}

float Text::preferredHeight() const {
    float wrap = 0;
    // In overflow mode, or without a rect transform, wrap stays 0, which means no wrapping, and
    // only explicit newlines add height.
    if (mHorizontalOverflow == HorizontalWrapMode::Wrap)
        if (RectTransform* rt = rectTransformRaw()) wrap = rt->rect().width;
    auto& m = CurrentMeasurer();
    return (m ? m(*this, wrap) : EstimateSize(*this, wrap)).y;
}

}  // namespace Engine::UI
