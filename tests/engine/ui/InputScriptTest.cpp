// The input file format: what each line becomes, the short forms expanded, every bad line refused with its
// place, and what the recorder writes read back as the same events.
#include <gtest/gtest.h>

#include "engine/core/Object.h"
#include "engine/ui/InputScript.h"

namespace Engine {
namespace {

using K = InputEvent::Kind;

// An event as one compact word list: "frame kind x y" or "frame kind key" or "frame kind text".
std::string Show(const InputEvent& e) {
    // An anchor shows as its block number and its own text, such as "[1] @main". It returns here
    // because it has no frame worth showing.
    if (e.kind == K::Anchor) return "[" + std::to_string(e.block) + "] " + InputScript::Format(e);
    // Block 0 holds the plain frames and shows a bare number, "300 ". Events under an anchor show
    // their block and offset, "[2] +3 ".
    std::string s =
        (e.block > 0 ? "[" + std::to_string(e.block) + "] +" : "") + std::to_string(e.frame) + " ";
    auto xy = [&] {
        char b[64];
        // %g drops trailing zeros, so 1.5 and 2 show as "1.5 2" and the expected strings can be
        // written the way the input is.
        std::snprintf(b, sizeof b, " %g %g", e.position.x, e.position.y);
        return std::string(b);
    };
    switch (e.kind) {
        case K::Press:
            return s + "press" + xy();
        case K::Move:
            return s + "move" + xy();
        case K::Release:
            return s + "release" + xy();
        case K::KeyDown:
            // The numeric code is shown rather than a name, so two names for one key can be seen
            // to agree: Escape and Back both give 27.
            return s + "down " + std::to_string(int(e.key));
        case K::KeyUp:
            return s + "up " + std::to_string(int(e.key));
        case K::Text:
            return s + "text [" + e.text + "]";
        // Anchors have already returned above; the case only completes the switch.
        case K::Anchor:
            break;
    }
    return s;
}

// Comparing strings makes a failed EXPECT_EQ readable. Show leaves out the source line number, so
// tests that care about it check `line` themselves.
std::vector<std::string> ShowAll(const std::vector<InputEvent>& events) {
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(Show(e));
    return out;
}

// Each row is parsed on its own. In the drag row, 40 and 20 over 4 steps give 10 and 5 a step:
// press on frame 10, moves on 11 to 14, release on 15 at the end point. Blank and comment-only
// lines yield no events and no error.
TEST(InputScript, GoodLinesBecomeTheWindowsPlainEvents) {
    struct Case {
        const char* line;
        std::vector<std::string> events;
    } cases[] = {
        {"5 tap 190 460", {"5 press 190 460", "5 release 190 460"}},
        {"  7\tpress 1.5 2   # a comment", {"7 press 1.5 2"}},
        {"8 move -10 2000", {"8 move -10 2000"}},  // off the screen is still a position
        {"9 release 3 4", {"9 release 3 4"}},
        {"10 drag 0 0 40 20 4",
         {"10 press 0 0", "11 move 10 5", "12 move 20 10", "13 move 30 15", "14 move 40 20",
          "15 release 40 20"}},
        {"3 key Escape", {"3 down 27", "3 up 27"}},
        {"3 key Back", {"3 down 27", "3 up 27"}},  // the back key reads as Escape
        {"3 key down a", {"3 down 97"}},
        {"3 key up Z", {"3 up 122"}},
        {"3 key 7", {"3 down 55", "3 up 55"}},
        {"4 key down Left", {"4 down 276"}},
        {"4 key Return", {"4 down 13", "4 up 13"}},
        {"4 key space", {"4 down 32", "4 up 32"}},  // names are not case-sensitive
        {"6 text \"some text\"", {"6 text [some text]"}},
        {"6 text \"a # is no comment \\\"here\\\" \\\\ \\n\"", {"6 text [a # is no comment \"here\" \\ \n]"}},
        {"6 text \"漢字とかな\"", {"6 text [漢字とかな]"}},
        {"# only a comment", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowAll(InputScript::Parse(c.line, "t")), c.events) << c.line;
}

TEST(InputScript, BadLinesAreRefusedWithTheFileTheLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"tap 1 2", "in.txt:1: the frame 'tap' is not a whole number"},
        {"\n\n0 tap 1 2", "in.txt:3: the frame 0 is below 1"},
        {"-4 tap 1 2", "in.txt:1: the frame -4 is below 1"},
        {"1.5 tap 1 2", "in.txt:1: the frame '1.5' is not a whole number"},
        {"12", "in.txt:1: a frame number and no event"},
        {"1 tapp 1 2", "in.txt:1: unknown event 'tapp'"},
        {"1 tap 1", "in.txt:1: too few values; expected: FRAME tap X Y"},
        {"1 tap 1 2 3", "in.txt:1: unexpected '3' after the event"},
        {"1 tap x 2", "in.txt:1: x 'x' is not a number"},
        {"1 press 1 nan", "in.txt:1: y 'nan' is not a number"},
        {"1 move 1 2e", "in.txt:1: y '2e' is not a number"},
        {"1 drag 0 0 10 10 0", "in.txt:1: the step count 0 is below 1"},
        {"1 drag 0 0 10 10", "in.txt:1: too few values; expected: FRAME drag X1 Y1 X2 Y2 N"},
        {"1 drag 0 0 10 10 999999999", "in.txt:1: the step count 999999999 is above 100000"},
        {"1 key Esc", "in.txt:1: unknown key 'Esc'"},
        {"1 key", "in.txt:1: too few values; expected: FRAME key NAME"},
        {"1 key down", "in.txt:1: too few values; expected: FRAME key down NAME"},
        {"1 key down a b", "in.txt:1: unexpected 'b' after the event"},
        {"1 text hello", "in.txt:1: the text must be in double quotes"},
        {"1 text \"unclosed", "in.txt:1: the text has no closing quote"},
        {"1 text \"\"", "in.txt:1: the text is empty"},
        {"1 text \"a\" \"b\"", "in.txt:1: unexpected 'b' after the event"},
        {"1 text \"\\q\"", "in.txt:1: unknown escape \\q"},
        {"1 tap 1 2\n2 tap 3 4\n3 bogus", "in.txt:3: unknown event 'bogus'"},
        {"+20 tap 1 2", "in.txt:1: '+20' counts frames from an anchor: put @main"},
        {"@main\n+x tap 1 2", "in.txt:2: the frame offset 'x' is not a whole number"},
        {"@main\n+-1 tap 1 2", "in.txt:2: the frame offset -1 is below 0"},
        {"@main now", "in.txt:1: unexpected 'now' after @main"},
        {"@log Pair", "in.txt:1: @log needs the text of a log line in double quotes"},
        {"@log \"\"", "in.txt:1: @log needs the text"},
        {"@log \"a\" \"b\"", "in.txt:1: unexpected 'b' after the text"},
        {"@start", "in.txt:1: unknown anchor '@start' (anchors: @main, @log \"text\")"},
    };
    // A row that fails is recorded without ending the test, so one run reports every wrong row.
    for (const auto& c : cases) {
        try {
            InputScript::Parse(c.text, "in.txt");
            // Reached only when Parse returns instead of throwing.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Error& e) {
            // rfind from position 0 can match only at the start, so this is a prefix test. A row
            // may give just the beginning of the message, as the one for an empty @log text does.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
                << "for " << c.text << "\n got: " << e.what() << "\n want: " << c.message;
        }
    }
}

TEST(InputScript, EventsComeInFrameOrderKeepingTheFilesOrderWithinAFrame) {
    // Frame 20 is written first and must come out last. Within frame 5 the text stays ahead of the
    // tap, and the tap's press ahead of its release, so the sort has to be stable.
    auto events = InputScript::Parse("20 key a\n5 text \"x\"\n5 tap 1 1\n\n12 press 2 2\n", "t");
    EXPECT_EQ(ShowAll(events), (std::vector<std::string>{"5 text [x]", "5 press 1 1", "5 release 1 1",
                                                         "12 press 2 2", "20 down 97", "20 up 97"}));
    EXPECT_EQ(events[0].line, 2);
    EXPECT_EQ(events[3].line, 5);
    EXPECT_EQ(events[4].line, 1);
}

// Plain frames count from the run's start, as files always did; "+N" from the anchor above. Plain frames
// come first (sorted), then each anchor with its own events (sorted within it), in the file's order.
TEST(InputScript, AnchoredEventsCountFromTheirAnchorAndKeepTheFilesOrderOfAnchors) {
    // Each anchor line opens a new block, even when it repeats an earlier one, so the second @main
    // is block 3. "300 key b" has no plus sign and belongs to block 0 although it stands below
    // @main. The drag moves 4 / 2 = 2 a step: press at +2, moves at +3 and +4, release at +5.
    const auto events = InputScript::Parse(
        "@main\n+30 tap 1 1\n+5 key a\n300 key b   # a plain frame, anywhere\n"
        "@log \"won with\"\n+2 drag 0 0 4 0 2\n@main\n+0 text \"x\"\n",
        "t");
    EXPECT_EQ(ShowAll(events), (std::vector<std::string>{
                                   "300 down 98", "300 up 98", "[1] @main", "[1] +5 down 97", "[1] +5 up 97",
                                   "[1] +30 press 1 1", "[1] +30 release 1 1", "[2] @log \"won with\"",
                                   "[2] +2 press 0 0", "[2] +3 move 2 0", "[2] +4 move 4 0",
                                   "[2] +5 release 4 0", "[3] @main", "[3] +0 text [x]"}));
    // Written back, the anchors and offsets read as they were.
    std::string file;
    // Anchors are events in the list themselves, so writing the list in order puts each "+N" line
    // back under its own anchor. The short forms come back expanded, which is why the shown events
    // are compared and not the text.
    for (const auto& e : events) file += InputScript::Format(e) + "\n";
    EXPECT_EQ(ShowAll(InputScript::Parse(file, "again")), ShowAll(events)) << file;
}

TEST(InputScript, WhatTheRecorderWritesReadsBackAsTheSameEvents) {
    std::vector<InputEvent> recorded;
    // Fields that a kind does not use keep a neutral value, so the comparison below can check all
    // of them for every event.
    auto add = [&](long frame, K kind, Vector2 at, KeyCode key = KeyCode::None, std::string text = {}) {
        InputEvent e;
        e.frame = frame, e.kind = kind, e.position = at, e.key = key, e.text = std::move(text);
        recorded.push_back(e);
    };
    // Positions are written with at most one decimal, and the tie in 10.25 goes up to 10.3.
    add(1, K::Press, {10.25f, 20});
    // -0.04 rounds to zero and must be written as "0", without a minus sign.
    add(2, K::Move, {-0.04f, 1279.5f});
    add(3, K::Release, {719, 0});
    add(4, K::KeyDown, {}, KeyCode::Escape);
    add(4, K::KeyUp, {}, KeyCode::F12);
    add(5, K::KeyDown, {}, KeyCode::Alpha0);
    // Quotes, backslashes and the newline need escaping to stay within one quoted line; the other
    // characters are written as they are.
    add(6, K::Text, {}, KeyCode::None, "say \"hi\"\\ 你好\n");
    std::string file;
    for (auto& e : recorded) file += InputScript::Format(e) + "\n";
    EXPECT_EQ(file,
              "1 press 10.3 20\n2 move 0 1279.5\n3 release 719 0\n4 key down Escape\n4 key up F12\n"
              "5 key down 0\n6 text \"say \\\"hi\\\"\\\\ 你好\\n\"\n");
    auto back = InputScript::Parse(file, "rec");
    // This must be an ASSERT: the loop indexes both lists, and with a shorter `recorded` it would
    // read past the end.
    ASSERT_EQ(back.size(), recorded.size());
    for (size_t i = 0; i < back.size(); ++i) {
        // The events were recorded in frame order, so parsing does not reorder them and index i
        // means the same event in both lists.
        EXPECT_EQ(back[i].frame, recorded[i].frame) << i;
        EXPECT_EQ(back[i].kind, recorded[i].kind) << i;
        // Rounding to one decimal moves a coordinate by up to 0.05, as 10.25 to 10.3 does; the
        // extra 0.001 leaves room for float error.
        EXPECT_NEAR(back[i].position.x, recorded[i].position.x, 0.051f) << i;
        EXPECT_NEAR(back[i].position.y, recorded[i].position.y, 0.051f) << i;
        EXPECT_EQ(back[i].key, recorded[i].key) << i;
        EXPECT_EQ(back[i].text, recorded[i].text) << i;
    }
    // Format answers with an empty string here instead of throwing. Written to a file that is a
    // blank line, which Parse skips.
    InputEvent unnamed;
    unnamed.kind = K::KeyDown;
    unnamed.key = KeyCode::Mouse2;
    EXPECT_EQ(InputScript::Format(unnamed), "") << "a key the format cannot name is left out";
}

}  // namespace
}  // namespace Engine
