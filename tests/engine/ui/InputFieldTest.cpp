// Input fields: focus by pressing, typed text and editing keys while focused, the ways editing ends, and
// what each content type lets through.
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

// Builds a field at x 100..400, y 100..160 with a text and a placeholder child, and a second image
// at y 600 to press when focus should leave. All three field events write to the same journal, so
// tests can check their order relative to each other.
class InputFieldTest : public UiTest {
protected:
    InputFieldTest() {
        auto go = MakeImage(canvas, "Field", {100, 100, 300, 60});
        field = go->AddComponent<InputField>();
        label = MakeRect(go, "Text", {0, 0, 300, 60})->AddComponent<Text>();
        placeholder = MakeRect(go, "Placeholder", {0, 0, 300, 60})->AddComponent<Text>();
        field->SetTextComponent(label);
        field->SetPlaceholder(placeholder);
        field->onValueChanged.AddListener([this](std::string s) { Calls().push_back("changed:" + s); });
        field->onEndEdit.AddListener([this](std::string s) { Calls().push_back("end:" + s); });
        field->onSubmit.AddListener([this](std::string s) { Calls().push_back("submit:" + s); });
        MakeImage(canvas, "Elsewhere", {100, 600, 300, 60});
    }
    // Sent text is only queued; the tick is what lets the focused field take it.
    void Type(const std::string& s) {
        Input::SendText(s);
        rt.Tick();
    }
    // Down and up are both sent before the one tick, so a key released within the same frame must
    // still act.
    void Key(KeyCode k) {
        Input::SendKeyDown(k);
        Input::SendKeyUp(k);
        rt.Tick();
    }

    Ref<InputField> field;
    Ref<Text> label, placeholder;
};

// Backspace turns "héllo" into "héll", the left arrow puts the caret between the two l's, and X
// goes in there to give "hélXl". Moving the caret reports no change. Return reports the end of
// editing before the submit.
TEST_F(InputFieldTest, TakesTextOnlyWhileFocused) {
    Type("ignored");
    EXPECT_EQ(field->text(), "") << "an unfocused field takes no text";
    EXPECT_TRUE(placeholder->enabled());

    Click({200, 130});
    ASSERT_TRUE(field->isFocused());
    Type("héllo");
    Key(KeyCode::Backspace);
    Key(KeyCode::LeftArrow);
    Type("X");
    EXPECT_EQ(field->text(), "hélXl");
    EXPECT_EQ(label->text(), "hélXl");
    EXPECT_FALSE(placeholder->enabled()) << "the placeholder hides once there is text";
    Key(KeyCode::Return);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(Calls(),
              (Journal{"changed:héllo", "changed:héll", "changed:hélXl", "end:hélXl", "submit:hélXl"}));
    Type("more");
    EXPECT_EQ(field->text(), "hélXl") << "after editing ended, typing goes nowhere";
}

// Goes through three ways an edit ends: a press elsewhere, Escape and disabling the field. None of
// them submits.
TEST_F(InputFieldTest, EditingEndsWhenSomethingElseIsPressedOrOnEscape) {
    Click({200, 130});
    Type("ab");
    Click({200, 630});
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(Calls(), (Journal{"changed:ab", "end:ab"}));

    // Escape restores the text editing began with, and is not also the back key.
    Calls().clear();
    Click({200, 130});
    Type("c");
    Key(KeyCode::Escape);
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape)) << "the field took Escape";
    EXPECT_TRUE(field->wasCanceled());
    EXPECT_EQ(field->text(), "ab");
    // Going back to "ab" counts as a change of its own and is reported before the end of editing.
    EXPECT_EQ(Calls(), (Journal{"changed:abc", "changed:ab", "end:ab"}));
    // No key up is sent, so after the second tick the key is still held although it no longer
    // counts as newly pressed.
    Input::SendKeyDown(KeyCode::Escape);
    rt.Tick();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape)) << "with no field focused Escape is the back key";
    rt.Tick();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape)) << "down for one frame only";
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));

    // Disabling the field while editing ends the edit too.
    Calls().clear();
    Click({200, 130});
    field->SetEnabled(false);
    // No frame runs after the field is disabled, so the end must be reported from within
    // SetEnabled.
    EXPECT_EQ(Calls(), (Journal{"end:ab"}));
}

TEST_F(InputFieldTest, ContentTypeAndLimitFilterTypedText) {
    using CT = InputField::ContentType;
    struct Case {
        const char* what;
        CT type;
        int limit;
        std::string typed, text, shown;
    };
    // Refused characters are skipped and typing goes on: "-12a-3" keeps the leading minus, loses
    // the letter and the second minus, and ends as "-123". The limit row types six characters and
    // keeps four, which take 12 bytes in UTF-8. At the newline the edit ends, so "two" is dropped.
    const Case cases[] = {
        {"a limit counts characters, not bytes", CT::Standard, 4, "日本語です!", "日本語で", "日本語で"},
        {"integers: digits and a leading minus", CT::IntegerNumber, 0, "-12a-3", "-123", "-123"},
        {"decimals: one point", CT::DecimalNumber, 0, "1.2.3", "1.23", "1.23"},
        {"alphanumeric: letters and digits only", CT::Alphanumeric, 0, "a b_c1", "abc1", "abc1"},
        {"names: words start with a capital", CT::Name, 0, "john  smith", "John Smith", "John Smith"},
        {"e-mail: one at sign", CT::EmailAddress, 0, "a@b@c.d", "a@bc.d", "a@bc.d"},
        {"passwords are masked, not changed", CT::Password, 0, "pa55", "pa55", "****"},
        {"malformed UTF-8 is dropped", CT::Standard, 0,
         "a\xff\xfe"
         "b",
         "ab", "ab"},
        {"a single-line field submits at a newline", CT::Standard, 0, "one\ntwo", "one", "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The text, type and limit are set while the field is unfocused. The click at the end of
        // each row closes the edit, so the next row begins a new one.
        field->SetTextWithoutNotify("");
        field->SetContentType(c.type);
        field->SetCharacterLimit(c.limit);
        Click({200, 130});
        Type(c.typed);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(label->text(), c.shown);
        Click({200, 630});
    }
    EXPECT_TRUE(logCapture.Contains(LogLevel::Warning, "malformed UTF-8"));

    // Setting the text from code cuts it to the limit as well.
    field->SetContentType(CT::Standard);
    field->SetCharacterLimit(3);
    field->SetText("abcdef");
    EXPECT_EQ(field->text(), "abc");
}

}  // namespace
}  // namespace Engine::UI::Testing
