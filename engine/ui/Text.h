#pragma once
// A text label: the string, its font by name, size, style, alignment and how it overflows its rectangle.
#include <functional>
#include <string>

#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/TextAnchor.h"

namespace Engine::UI {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

class Text : public MaskableGraphic, public ILayoutElement {
public:
    QZ_COMPONENT(Text, "Text")
    Text() = default;
    Text(const Text&) = default;

    // UTF-8.
    const std::string& text() const { return mText; }
    virtual void SetText(std::string text);
    // The font's name; empty for the default font.
    const std::string& font() const { return mFont; }
    void SetFont(std::string font);
    int fontSize() const { return mFontSize; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return mFontStyle; }
    void SetFontStyle(FontStyle s);
    TextAnchor alignment() const { return mAlignment; }
    void SetAlignment(TextAnchor a);
    HorizontalWrapMode horizontalOverflow() const { return mHorizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode m);
    VerticalWrapMode verticalOverflow() const { return mVerticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode m);
    // Line height as a multiple of the font size.
    float lineSpacing() const { return mLineSpacing; }
    void SetLineSpacing(float s);
    // Tags such as <color=#ff0000>, <b>, <i> and <size=20> are markup, not text.
    bool supportRichText() const { return mSupportRichText; }
    void SetSupportRichText(bool on);
    bool resizeTextForBestFit() const { return mBestFit; }
    void SetResizeTextForBestFit(bool on);
    int resizeTextMinSize() const { return mBestFitMin; }
    void SetResizeTextMinSize(int s) { mBestFitMin = s; }
    int resizeTextMaxSize() const { return mBestFitMax; }
    void SetResizeTextMaxSize(int s) { mBestFitMax = s; }

    // The size the text needs: unwrapped width, and height when wrapped to the current width.
    float preferredWidth() const override;
    float preferredHeight() const override;
    float minWidth() const override { return 0; }
    float minHeight() const override { return 0; }

    // The text without rich-text tags (the text itself when rich text is off).
    std::string PlainText() const;

    // Measures text for layout: the size of the text when wrapped at wrapWidth (no wrapping when <= 0).
    // The renderer installs one from its fonts; the default estimates from the font size alone.
    using Measurer = std::function<Vector2(const Text& text, float wrapWidth)>;
    static void SetMeasurer(Measurer measurer);
    static Vector2 EstimateSize(const Text& text, float wrapWidth);

private:
    std::string mText;
    std::string mFont;
    int mFontSize = 14;
    FontStyle mFontStyle = FontStyle::Normal;
    TextAnchor mAlignment = TextAnchor::UpperLeft;
    HorizontalWrapMode mHorizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode mVerticalOverflow = VerticalWrapMode::Truncate;
    float mLineSpacing = 1;
    bool mSupportRichText = true;
    bool mBestFit = false;
    int mBestFitMin = 10;
    int mBestFitMax = 40;
};

}  // namespace Engine::UI
