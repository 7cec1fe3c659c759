#pragma once
// A single- or multi-line text entry. Pressing it selects and focuses it; while focused it takes typed text
// and editing keys from the event system, validated by its content type and cut at its character limit.
// Editing ends (onEndEdit) when another object is pressed, on Return in a single-line field (also
// onSubmit), on Escape (which restores the text it had when editing began), or when it is disabled.
#include <functional>
#include <string>

#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::UI {

class Text;

class InputField : public Selectable, public EventSystems::ITextInputHandler {
public:
    QZ_COMPONENT(InputField, "InputField")
    InputField() = default;
    InputField(const InputField&) = default;

    enum class ContentType {
        Standard = 0,
        Autocorrected = 1,
        IntegerNumber = 2,
        DecimalNumber = 3,
        Alphanumeric = 4,
        Name = 5,
        EmailAddress = 6,
        Password = 7,
        Pin = 8,
        Custom = 9,
    };
    enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
    enum class CharacterValidation {
        None = 0,
        Integer = 1,
        Decimal = 2,
        Alphanumeric = 3,
        Name = 4,
        EmailAddress = 5
    };

    // UTF-8. Setting it cuts it to the character limit (and to one line in a single-line field) and sends
    // onValueChanged when it changed.
    const std::string& text() const { return mText; }
    void SetText(std::string text) { SetTextInternal(std::move(text), true); }
    void SetTextWithoutNotify(std::string text) { SetTextInternal(std::move(text), false); }
    // Characters (code points); 0 for no limit.
    int characterLimit() const { return mCharacterLimit; }
    void SetCharacterLimit(int limit);
    // Choosing a content type other than Custom also sets the line type and the validation that go with it.
    ContentType contentType() const { return mContentType; }
    void SetContentType(ContentType t);
    LineType lineType() const { return mLineType; }
    void SetLineType(LineType t);
    CharacterValidation characterValidation() const { return mValidation; }
    void SetCharacterValidation(CharacterValidation v);
    char32_t asteriskChar() const { return mAsteriskChar; }
    void SetAsteriskChar(char32_t c);
    bool readOnly() const { return mReadOnly; }
    void SetReadOnly(bool on) { mReadOnly = on; }
    // Shown while the text is empty.
    const Ref<Graphic>& placeholder() const { return mPlaceholder; }
    void SetPlaceholder(Ref<Graphic> g);
    // The label the text is shown in (masked for passwords and pins).
    const Ref<Text>& textComponent() const { return mTextComponent; }
    void SetTextComponent(Ref<Text> t);

    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    Event<std::string> onSubmit;
    // Checks each typed character: (text so far, insertion index, character) -> the character to insert,
    // or 0 to refuse it. Runs instead of the content type's validation.
    std::function<char32_t(const std::string&, int, char32_t)> onValidateInput;

    bool isFocused() const { return mEdit->focused; }
    // Editing ended with Escape.
    bool wasCanceled() const { return mEdit->canceled; }
    // In characters from the start.
    int caretPosition() const { return mEdit->caret; }
    void SetCaretPosition(int position);
    // Masked for display.
    bool isPassword() const {
        return mContentType == ContentType::Password || mContentType == ContentType::Pin;
    }
    bool multiLine() const { return mLineType != LineType::SingleLine; }

    // Focuses the field (and selects it in the event system) so it takes typed text.
    void ActivateInputField();
    // Ends editing: onEndEdit with the text.
    void DeactivateInputField();
    // What the label shows.
    std::string DisplayText() const;

    void OnPointerDown(EventSystems::PointerEventData& eventData) override;
    void OnSelect(EventSystems::BaseEventData& eventData) override;
    void OnDeselect(EventSystems::BaseEventData& eventData) override;
    void OnTextInput(EventSystems::TextInputEventData& eventData) override;
    void OnEnable() override;
    void OnDisable() override;
    void RemapReferences(const CloneMap& map) override;

private:
    struct EditState {
        bool focused = false;
        bool canceled = false;
        std::string original;
        int caret = 0;
    };
    void SetTextInternal(std::string text, bool sendCallback);
    void Insert(std::string_view utf8);
    bool HandleKey(KeyCode key);
    char32_t Validate(const std::u32string& text, int pos, char32_t ch) const;
    void Submit();
    void UpdateLabel();

    std::string mText;
    int mCharacterLimit = 0;
    ContentType mContentType = ContentType::Standard;
    LineType mLineType = LineType::SingleLine;
    CharacterValidation mValidation = CharacterValidation::None;
    char32_t mAsteriskChar = U'*';
    bool mReadOnly = false;
    Ref<Graphic> mPlaceholder;
    Ref<Text> mTextComponent;
    Transient<EditState> mEdit;
};

}  // namespace Engine::UI
