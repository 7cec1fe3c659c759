/*
 * Edits text as code points: the stored UTF-8 string is decoded, changed and encoded back, so the
 * caret and the character limit count characters, not bytes. Typed input enters at OnTextInput and
 * splits into Insert for characters and HandleKey for editing keys, and Insert asks Validate about
 * a character before placing it. Text set from code goes through SetTextInternal, which applies
 * the limit and line type but no validation. Focus, caret, cancel flag and the text from before
 * the edit sit in mEdit, filled by ActivateInputField and closed by DeactivateInputField. A text
 * change refreshes the label before onValueChanged is sent, so listeners find both in step.
 */
#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/core/CloneMap.h"
#include "engine/core/Log.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "engine/ui/Utf8.h"

namespace Engine::UI {
namespace {

bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
// Letters of other scripts count as letters for names.
bool IsLetter(char32_t c) {
    return IsAsciiLetter(c) || c >= 0x80;
}

// Line breaks are removed before the cut, so they don't use up the limit: "a\nbcd" with limit 3 on
// a single line gives "abc". A limit of 0 leaves the length alone.
std::u32string Limited(std::u32string s, int limit, bool singleLine) {
    if (singleLine) std::erase_if(s, [](char32_t c) { return c == U'\n' || c == U'\r'; });
    if (limit > 0 && static_cast<int>(s.size()) > limit) s.resize(limit);
    return s;
}

}  // namespace

// The comparison is made on the text after cutting: with limit 3 and "abc" stored, setting "abcd"
// counts as no change and sends nothing. A listener that sets the same text again from
// onValueChanged therefore doesn't loop.
void InputField::SetTextInternal(std::string text, bool sendCallback) {
    bool ok = true;
    auto cps = Limited(Utf8::Decode(text, &ok), mCharacterLimit, !multiLine());
    if (!ok) Log::Warning("InputField '" + objectName() + "': malformed UTF-8 in the text was dropped");
    std::string next = Utf8::Encode(cps);
    // The caret is pulled back before listeners run, so they never see it past the end. It isn't
    // moved forward when the text grows.
    mEdit->caret = std::min(mEdit->caret, static_cast<int>(cps.size()));
    if (next == mText) return;
    mText = std::move(next);
    UpdateLabel();
    if (sendCallback) onValueChanged.Invoke(mText);
}

void InputField::SetCharacterLimit(int limit) {
    mCharacterLimit = std::max(0, limit);
    // Runs the present text through the new limit: "hello" with limit 3 becomes "hel" and
    // onValueChanged is sent.
    SetTextInternal(mText, true);
}

void InputField::SetContentType(ContentType t) {
    mContentType = t;
    switch (t) {
        case ContentType::Standard:
        case ContentType::Autocorrected:
        case ContentType::Password:
            mValidation = CharacterValidation::None;
            break;
        case ContentType::IntegerNumber:
        case ContentType::Pin:
            mValidation = CharacterValidation::Integer;
            break;
        case ContentType::DecimalNumber:
            mValidation = CharacterValidation::Decimal;
            break;
        case ContentType::Alphanumeric:
            mValidation = CharacterValidation::Alphanumeric;
            break;
        case ContentType::Name:
            mValidation = CharacterValidation::Name;
            break;
        case ContentType::EmailAddress:
            mValidation = CharacterValidation::EmailAddress;
            break;
        case ContentType::Custom:
            // Custom keeps the validation and line type already in place.
            return;
    }
    if (t != ContentType::Standard && t != ContentType::Autocorrected) mLineType = LineType::SingleLine;
    UpdateLabel();
}

void InputField::SetLineType(LineType t) {
    mLineType = t;
    // The content types other than these two go with a single line, so choosing a line type by
    // hand turns them into Custom, even if the choice is SingleLine.
    if (mContentType != ContentType::Standard && mContentType != ContentType::Autocorrected)
        mContentType = ContentType::Custom;
    SetTextInternal(mText, true);
}

// Applies to characters typed from now on; the text already in the field isn't checked again.
void InputField::SetCharacterValidation(CharacterValidation v) {
    mValidation = v;
    mContentType = ContentType::Custom;
}

void InputField::SetAsteriskChar(char32_t c) {
    mAsteriskChar = c;
    UpdateLabel();
}

void InputField::SetPlaceholder(Ref<Graphic> g) {
    mPlaceholder = std::move(g);
    UpdateLabel();
}

void InputField::SetTextComponent(Ref<Text> t) {
    mTextComponent = std::move(t);
    UpdateLabel();
}

// Positions lie between characters, from 0 before the first to n after the last, so "abc" has four
// of them. Values outside that range are clamped.
void InputField::SetCaretPosition(int position) {
    int n = static_cast<int>(Utf8::Decode(mText).size());
    mEdit->caret = std::clamp(position, 0, n);
}

std::string InputField::DisplayText() const {
    if (!isPassword()) return mText;
    // One mask character per code point, not per byte: "né1" takes four bytes but shows three.
    std::u32string mask(Utf8::Decode(mText).size(), mAsteriskChar);
    return Utf8::Encode(mask);
}

void InputField::UpdateLabel() {
    if (mTextComponent) mTextComponent->SetText(DisplayText());
    if (mPlaceholder) mPlaceholder->SetEnabled(mText.empty());
}

void InputField::ActivateInputField() {
    if (mEdit->focused || !IsActive() || !IsInteractable()) return;
    // Set before the selection below: selecting this object can call OnSelect, which comes back
    // here and must find the field already focused to return at once.
    mEdit->focused = true;
    mEdit->canceled = false;
    // Kept for Escape, which puts this text back.
    mEdit->original = mText;
    mEdit->caret = static_cast<int>(Utf8::Decode(mText).size());
    // Typed text goes to the selected object, so focusing means being selected.
    auto* es = EventSystems::EventSystem::current();
    // While the event system is in the middle of a selection, as when OnSelect led here, no second
    // one is started.
    if (es && !es->alreadySelecting() && es->currentSelectedGameObject().Raw() != mGameObject)
        es->SetSelectedGameObject(gameObject());
}

void InputField::DeactivateInputField() {
    if (!mEdit->focused) return;
    // Cleared first, so a listener that ends the edit again from a callback below returns at the
    // top and onEndEdit is sent once.
    mEdit->focused = false;
    // The old text goes back before onEndEdit, so its listeners get the restored text. The
    // canceled flag stays up until the next edit starts, which lets them read wasCanceled.
    if (mEdit->canceled) SetTextInternal(mEdit->original, true);
    onEndEdit.Invoke(mText);
}

void InputField::Submit() {
    // onEndEdit comes before onSubmit, and onSubmit sends the text as it stands after the
    // onEndEdit listeners have run.
    DeactivateInputField();
    onSubmit.Invoke(mText);
}

void InputField::OnPointerDown(EventSystems::PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // Pressing a field that is still selected after its edit ended starts a new edit.
    if (e.button == PointerButton::Left && IsInteractable()) ActivateInputField();
}

void InputField::OnSelect(EventSystems::BaseEventData& e) {
    Selectable::OnSelect(e);
    ActivateInputField();
}

void InputField::OnDeselect(EventSystems::BaseEventData& e) {
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

// Returns the character to insert, which may differ from the one typed, or 0 to refuse it. pos is
// the insertion index in text and must lie within 0 to its length.
char32_t InputField::Validate(const std::u32string& text, int pos, char32_t ch) const {
    if (onValidateInput) return onValidateInput(Utf8::Encode(text), pos, ch);
    bool hasMinus = !text.empty() && text.front() == U'-';
    switch (mValidation) {
        case CharacterValidation::None:
            return ch;
        case CharacterValidation::Integer:
            // Nothing may go in front of a minus sign: in "-5" a 3 is refused at position 0 but
            // accepted at position 1, giving "-35".
            if (IsDigit(ch) && !(pos == 0 && hasMinus)) return ch;
            if (ch == U'-' && pos == 0 && !hasMinus) return ch;
            return 0;
        case CharacterValidation::Decimal:
            if (IsDigit(ch) && !(pos == 0 && hasMinus)) return ch;
            if (ch == U'-' && pos == 0 && !hasMinus) return ch;
            if (ch == U'.' && text.find(U'.') == std::u32string::npos && !(pos == 0 && hasMinus)) return ch;
            return 0;
        case CharacterValidation::Alphanumeric:
            return IsAsciiLetter(ch) || IsDigit(ch) ? ch : 0;
        case CharacterValidation::Name: {
            // The start of the text counts as following a space, so the first letter is
            // capitalised too. Typing "mary  o'neil" gives "Mary O'neil": the second space is
            // refused, and the n stays small because an apostrophe precedes it.
            char32_t before = pos > 0 ? text[pos - 1] : U' ';
            if (IsLetter(ch)) {
                // Words start with a capital letter.
                if (before == U' ' && ch >= U'a' && ch <= U'z') return ch - U'a' + U'A';
                return ch;
            }
            if ((ch == U' ' || ch == U'\'') && pos > 0 && before != U' ' && before != U'\'') return ch;
            return 0;
        }
        case CharacterValidation::EmailAddress: {
            static const std::u32string extra = U"!#$%&'*+-/=?^_`{|}~.";
            if (IsAsciiLetter(ch) || IsDigit(ch) || extra.find(ch) != std::u32string::npos) return ch;
            if (ch == U'@' && text.find(U'@') == std::u32string::npos) return ch;
            return 0;
        }
    }
    return 0;
}

// Works on a local copy and sends one onValueChanged for the whole batch, however many characters
// were accepted.
void InputField::Insert(std::string_view utf8) {
    bool ok = true;
    std::u32string typed = Utf8::Decode(utf8, &ok);
    if (!ok) Log::Warning("InputField '" + objectName() + "': malformed UTF-8 in typed text was dropped");
    std::u32string text = Utf8::Decode(mText);
    int caret = std::clamp(mEdit->caret, 0, static_cast<int>(text.size()));
    bool changed = false, submit = false;
    for (char32_t ch : typed) {
        if (ch == U'\r' || ch == U'\n') {
            if (mLineType != LineType::MultiLineNewline) {
                // The characters before the line break are still stored; those after it are
                // dropped.
                submit = true;
                break;
            }
            ch = U'\n';
        } else if (ch < 0x20 || ch == 0x7F) {
            continue;  // control characters arrive as keys, not text
        }
        if (mCharacterLimit > 0 && static_cast<int>(text.size()) >= mCharacterLimit) break;
        // The check sees the characters accepted so far, so "1.2.3" typed into an empty decimal
        // field becomes "1.23".
        char32_t accepted = Validate(text, caret, ch);
        if (accepted == 0) continue;
        text.insert(text.begin() + caret, accepted);
        ++caret;
        changed = true;
    }
    mEdit->caret = caret;
    if (changed) {
        mText = Utf8::Encode(text);
        UpdateLabel();
        onValueChanged.Invoke(mText);
    }
    // Comes last, so onEndEdit and onSubmit carry the text just typed.
    if (submit) Submit();
}

// Returns true for a key the field handles, even if it changes nothing, such as Backspace at the
// start. The caret moves in a read-only field too; only the edits are held back.
bool InputField::HandleKey(KeyCode key) {
    std::u32string text = Utf8::Decode(mText);
    int n = static_cast<int>(text.size());
    int& caret = mEdit->caret;
    caret = std::clamp(caret, 0, n);
    auto replace = [&](std::u32string next) {
        mText = Utf8::Encode(next);
        UpdateLabel();
        onValueChanged.Invoke(mText);
    };
    switch (key) {
        case KeyCode::Backspace:
            if (!mReadOnly && caret > 0) {
                text.erase(text.begin() + caret - 1);
                // Moved before replace, so onValueChanged listeners see the caret that fits the
                // shortened text.
                --caret;
                replace(std::move(text));
            }
            return true;
        case KeyCode::Delete:
            if (!mReadOnly && caret < n) {
                text.erase(text.begin() + caret);
                replace(std::move(text));
            }
            return true;
        case KeyCode::LeftArrow:
            caret = std::max(0, caret - 1);
            return true;
        case KeyCode::RightArrow:
            caret = std::min(n, caret + 1);
            return true;
        case KeyCode::Home:
            caret = 0;
            return true;
        case KeyCode::End:
            caret = n;
            return true;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            if (mLineType == LineType::MultiLineNewline) {
                if (!mReadOnly) Insert("\n");
            } else {
                Submit();
            }
            return true;
        case KeyCode::Escape:
            // Must be set before the edit is closed, since DeactivateInputField reads it to decide
            // whether to restore the old text.
            mEdit->canceled = true;
            DeactivateInputField();
            return true;
        default:
            return false;
    }
}

void InputField::OnTextInput(EventSystems::TextInputEventData& e) {
    if (!mEdit->focused || !IsInteractable()) return;
    if (e.key != KeyCode::None) {
        // A key the field doesn't handle stays unused, so others can still act on it. Text is
        // marked as used below even when the field is read-only.
        if (HandleKey(e.key)) e.Use();
        return;
    }
    if (!mReadOnly && !e.text.empty()) Insert(e.text);
    e.Use();
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    UpdateLabel();
}

void InputField::OnDisable() {
    // Closes a running edit first, so onEndEdit is sent before the base class handles the
    // disabling.
    DeactivateInputField();
    Selectable::OnDisable();
}

void InputField::RemapReferences(const CloneMap& map) {
    Selectable::RemapReferences(map);
    map.Remap(mPlaceholder);
    map.Remap(mTextComponent);
}

}  // namespace Engine::UI
