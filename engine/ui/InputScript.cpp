/*
 * Reads a line-based text script of input into a sorted list of events, and turns single events
 * back into lines. Load hands a file's text to Parse, which cuts each row into tokens and passes
 * them to ParseAnchor or ParseLine; both append to one shared vector. Parse owns the block counter
 * that ties "+N" rows to the anchor above them, with block 0 for plain frame numbers. The helpers
 * throw std::runtime_error without a place; Parse rethrows with source and line, so one bad row
 * ends the parse with no result. Format must stay in step with what the parser accepts.
 */
#include "engine/ui/InputScript.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/core/Files.h"
#include "engine/core/Object.h"

namespace Engine {
namespace {

// One spelling of a key. Lookup by name ignores case, and lookup by key takes the first entry that
// matches, so where two names share a key their order decides which one is written.
struct KeyName {
    const char* name;
    KeyCode key;
};

// The names the format knows besides a-z and 0-9. "Back" is the phone's back key, which the engine reads
// as Escape; it is written back as Escape.
constexpr KeyName kKeyNames[] = {
    {"Escape", KeyCode::Escape},
    {"Back", KeyCode::Escape},
    {"Return", KeyCode::Return},
    {"Space", KeyCode::Space},
    {"Left", KeyCode::LeftArrow},
    {"Right", KeyCode::RightArrow},
    {"Up", KeyCode::UpArrow},
    {"Down", KeyCode::DownArrow},
    {"Backspace", KeyCode::Backspace},
    {"Tab", KeyCode::Tab},
    {"Delete", KeyCode::Delete},
    {"Insert", KeyCode::Insert},
    {"Home", KeyCode::Home},
    {"End", KeyCode::End},
    {"PageUp", KeyCode::PageUp},
    {"PageDown", KeyCode::PageDown},
    {"KeypadEnter", KeyCode::KeypadEnter},
    {"LeftShift", KeyCode::LeftShift},
    {"RightShift", KeyCode::RightShift},
    {"LeftControl", KeyCode::LeftControl},
    {"RightControl", KeyCode::RightControl},
    {"LeftAlt", KeyCode::LeftAlt},
    {"RightAlt", KeyCode::RightAlt},
    {"F1", KeyCode::F1},
    {"F2", KeyCode::F2},
    {"F3", KeyCode::F3},
    {"F4", KeyCode::F4},
    {"F5", KeyCode::F5},
    {"F6", KeyCode::F6},
    {"F7", KeyCode::F7},
    {"F8", KeyCode::F8},
    {"F9", KeyCode::F9},
    {"F10", KeyCode::F10},
    {"F11", KeyCode::F11},
    {"F12", KeyCode::F12},
};

// The size check must come first, because std::equal reads as many characters from b as a has. The
// casts to unsigned char matter too: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Keeps the quotes as a flag, since they are gone from the text: the number parsers refuse a
// quoted "5", and text events insist on quotes.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings, stopping at a comment. Throws a plain message (the caller
// adds the place).
std::vector<Token> Tokens(std::string_view line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Reached only between tokens; a # inside quotes is consumed by the loop below and stays
        // part of the text.
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash that is the last character of the row falls through and is added as
                // it is; the string is then unclosed and the row is refused.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    switch (e) {
                        case 'n':
                            t.text += '\n';
                            break;
                        case 't':
                            t.text += '\t';
                            break;
                        case '"':
                        case '\\':
                            t.text += e;
                            break;
                        default:
                            throw std::runtime_error(std::string("unknown escape \\") + e + " in the text");
                    }
                    continue;
                }
                t.text += d;
            }
            if (!closed) throw std::runtime_error("the text has no closing quote");
        } else {
            // A # ends a word even without a space before it, so "10#note" gives the word "10". A
            // quote inside a word does not start a string; it is kept as an ordinary character.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Parses the whole token or throws: the check on end refuses trailing characters as in "12x", and
// ec covers empty text and values too large for long. std::from_chars takes a minus sign but no
// plus, so "-3" parses and is then refused by the lower bound.
long Whole(const Token& t, const char* what, long least) {
    long v = 0;
    auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (t.quoted || ec != std::errc() || end != t.text.data() + t.text.size())
        throw std::runtime_error(std::string(what) + " '" + t.text + "' is not a whole number");
    if (v < least)
        throw std::runtime_error(std::string(what) + " " + t.text + " is below " + std::to_string(least));
    return v;
}

// std::from_chars ignores the locale, so the decimal point is a dot everywhere. It also accepts
// "inf" and "nan", which is why the finite check is needed.
float Coordinate(const Token& t, const char* what) {
    float v = 0;
    auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
    if (t.quoted || ec != std::errc() || end != t.text.data() + t.text.size() || !std::isfinite(v))
        throw std::runtime_error(std::string(what) + " '" + t.text + "' is not a number");
    return v;
}

// Requires exactly count tokens, where count includes the frame and the verb: "tap X Y" needs 4.
// Callers run it before they index into the tokens, so it also guards those accesses.
void Expect(const std::vector<Token>& tokens, size_t count, const char* usage) {
    if (tokens.size() < count)
        throw std::runtime_error(std::string("too few values; expected: FRAME ") + usage);
    if (tokens.size() > count)
        throw std::runtime_error("unexpected '" + tokens[count].text + "' after the event; expected: FRAME " +
                                 usage);
}

// Uses None as the sign of an unknown name, so None itself can never be scripted.
KeyCode Key(const Token& t) {
    KeyCode k = InputScript::KeyFromName(t.text);
    if (k == KeyCode::None)
        throw std::runtime_error(
            "unknown key '" + t.text +
            "' (keys: Escape, Back, Return, Space, Left, Right, Up, Down, Backspace, Tab, "
            "Delete, a-z, 0-9, F1-F12, ...; docs/input.md)");
    return k;
}

// An anchor line: "@main" or "@log "text"", opening block `block`.
void ParseAnchor(const std::vector<Token>& t, int line, int block, std::vector<InputEvent>& out) {
    // The anchor gets offset 0 in its own block, the lowest offset a "+N" row can have, so sorting
    // cannot put an event of the block before it.
    InputEvent e;
    e.kind = InputEvent::Kind::Anchor;
    e.frame = 0;
    e.block = block;
    e.line = line;
    if (t[0].text == "@main") {
        if (t.size() > 1) throw std::runtime_error("unexpected '" + t[1].text + "' after @main");
        e.anchor = InputEvent::AnchorKind::Main;
    } else if (t[0].text == "@log") {
        if (t.size() < 2 || !t[1].quoted || t[1].text.empty())
            throw std::runtime_error(
                "@log needs the text of a log line in double quotes: @log \"Pair found\"");
        if (t.size() > 2) throw std::runtime_error("unexpected '" + t[2].text + "' after the text");
        e.anchor = InputEvent::AnchorKind::Log;
        e.text = t[1].text;
    } else {
        throw std::runtime_error("unknown anchor '" + t[0].text + "' (anchors: @main, @log \"text\")");
    }
    out.push_back(std::move(e));
}

// One line's events, appended to out; a "+N" frame belongs to block (the latest anchor's), 0 if none.
void ParseLine(const std::vector<Token>& t, int line, int block, std::vector<InputEvent>& out) {
    // A leading plus makes the number an offset from the latest anchor. Block numbers start at 1,
    // so block 0 here means that no anchor has been read yet.
    const bool relative = !t[0].quoted && t[0].text.starts_with('+');
    if (relative && block == 0)
        throw std::runtime_error(
            "'" + t[0].text +
            "' counts frames from an anchor: put @main (or @log \"text\") on a line above it");
    // The plus is cut off first because Whole would refuse it: "+30" becomes offset 30. Offset 0
    // is allowed and means the anchor's own frame, while plain frames start at 1.
    long frame = relative ? Whole(Token{t[0].text.substr(1), false}, "the frame offset", 0)
                          : Whole(t[0], "the frame", 1);
    // Changes the local copy only. A plain row below an anchor goes to block 0, yet a later "+N"
    // row still belongs to that anchor.
    if (!relative) block = 0;
    if (t.size() < 2) throw std::runtime_error("a frame number and no event");
    const std::string& verb = t[1].text;
    // Stamps each event with the row's line and block, so the several events one row can expand to
    // share both.
    auto add = [&](long f, InputEvent::Kind kind, Vector2 at = {}, KeyCode key = KeyCode::None,
                   std::string text = {}) {
        InputEvent e;
        e.frame = f;
        e.kind = kind;
        e.position = at;
        e.key = key;
        e.text = std::move(text);
        e.line = line;
        e.block = block;
        out.push_back(std::move(e));
    };
    auto point = [&](size_t i) { return Vector2(Coordinate(t[i], "x"), Coordinate(t[i + 1], "y")); };
    if (verb == "tap") {
        Expect(t, 4, "tap X Y");
        // Press and release share a frame; the stable sort in Parse keeps them in this order.
        add(frame, InputEvent::Kind::Press, point(2));
        add(frame, InputEvent::Kind::Release, point(2));
    } else if (verb == "press" || verb == "move" || verb == "release") {
        Expect(t, 4, (verb + " X Y").c_str());
        add(frame,
            verb == "press"  ? InputEvent::Kind::Press
            : verb == "move" ? InputEvent::Kind::Move
                             : InputEvent::Kind::Release,
            point(2));
    } else if (verb == "drag") {
        Expect(t, 7, "drag X1 Y1 X2 Y2 N");
        Vector2 from = point(2), to = point(4);
        long steps = Whole(t[6], "the step count", 1);
        // Each step becomes an event of its own, so the cap bounds how much one row can add to the
        // list.
        if (steps > 100000) throw std::runtime_error("the step count " + t[6].text + " is above 100000");
        add(frame, InputEvent::Kind::Press, from);
        // Press, N moves and release take N + 2 frames in a row. "10 drag 0 0 100 0 4" presses at
        // frame 10, moves to x 25, 50, 75 and 100 at frames 11 to 14, and releases at 15. The last
        // move uses the end point itself, so rounding cannot leave it slightly off.
        for (long i = 1; i <= steps; ++i) {
            float f = float(i) / float(steps);
            add(frame + i, InputEvent::Kind::Move, i == steps ? to : from + (to - from) * f);
        }
        add(frame + steps + 1, InputEvent::Kind::Release, to);
    } else if (verb == "key") {
        // The comparison respects case, which separates the phase from the arrow key: "key down a"
        // holds a, while "key Down" taps the down arrow. A quoted "down" is also read as the key
        // name.
        if (t.size() >= 3 && (t[2].text == "down" || t[2].text == "up") && !t[2].quoted) {
            bool down = t[2].text == "down";
            Expect(t, 4, down ? "key down NAME" : "key up NAME");
            add(frame, down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp, {}, Key(t[3]));
        } else {
            Expect(t, 3, "key NAME (or key down NAME, key up NAME)");
            KeyCode k = Key(t[2]);
            add(frame, InputEvent::Kind::KeyDown, {}, k);
            add(frame, InputEvent::Kind::KeyUp, {}, k);
        }
    } else if (verb == "text") {
        Expect(t, 3, "text \"some text\"");
        if (!t[2].quoted)
            throw std::runtime_error("the text must be in double quotes: text \"" + t[2].text + "\"");
        if (t[2].text.empty()) throw std::runtime_error("the text is empty");
        add(frame, InputEvent::Kind::Text, {}, KeyCode::None, t[2].text);
    } else {
        throw std::runtime_error("unknown event '" + verb +
                                 "' (events: tap, press, move, release, drag, key, text)");
    }
}

// 12.34 gives "12.3" and 12.96 gives "13". A small negative such as -0.04 rounds to minus zero,
// which prints as "-0" and is turned into "0" at the end.
std::string Number(float v) {
    // Tenths of a design pixel are plenty; whole numbers stay whole.
    double r = std::round(double(v) * 10) / 10;
    char buf[32];
    if (r == std::floor(r))
        std::snprintf(buf, sizeof buf, "%.0f", r);
    else
        std::snprintf(buf, sizeof buf, "%.1f", r);
    std::string s = buf;
    return s == "-0" ? "0" : s;
}

// The reverse of the escapes Tokens reads. A newline has to be escaped, because Parse splits the
// text into rows before it looks at quotes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// Returns None for an unknown name. Single letters and digits are computed from their place in the
// code range, ignoring case: "C" gives 97 + 2 = 99. Other names come from the table.
KeyCode InputScript::KeyFromName(std::string_view name) {
    if (name.size() == 1) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(int(KeyCode::A) + (c - 'a'));
        if (c >= '0' && c <= '9') return static_cast<KeyCode>(int(KeyCode::Alpha0) + (c - '0'));
    }
    for (const auto& k : kKeyNames)
        if (EqualNoCase(name, k.name)) return k.key;
    return KeyCode::None;
}

// Returns an empty string for a key the format has no name for, such as a mouse button; Format
// relies on this to skip the event.
std::string InputScript::NameOfKey(KeyCode key) {
    int k = int(key);
    if (k >= int(KeyCode::A) && k <= int(KeyCode::Z))
        return std::string(1, char('a' + (k - int(KeyCode::A))));
    if (k >= int(KeyCode::Alpha0) && k <= int(KeyCode::Alpha9))
        return std::string(1, char('0' + (k - int(KeyCode::Alpha0))));
    for (const auto& n : kKeyNames)
        if (n.key == key) return n.name;  // Escape comes before Back
    return {};
}

std::vector<InputEvent> InputScript::Parse(std::string_view text, const std::string& source) {
    std::vector<InputEvent> out;
    int line = 0;
    int block = 0;
    size_t at = 0;
    // The last row may lack a newline, and the break below ends the loop after it. Empty text
    // makes one pass over an empty row and yields no events.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(at, end - at);
        ++line;
        try {
            auto tokens = Tokens(row);
            // Rows that are blank or hold only a comment have no tokens and are skipped, but they
            // still count as lines. The block number rises before the anchor is parsed, so the
            // first anchor opens block 1.
            if (!tokens.empty() && !tokens[0].quoted && tokens[0].text.starts_with('@'))
                ParseAnchor(tokens, line, ++block, out);
            else if (!tokens.empty())
                ParseLine(tokens, line, block, out);
        } catch (const std::runtime_error& e) {
            throw Error(source + ":" + std::to_string(line) + ": " + e.what());
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    // Plain frames first, then the blocks in the file's order; an anchor (offset 0) heads its block.
    std::stable_sort(out.begin(), out.end(), [](const InputEvent& a, const InputEvent& b) {
        // The sort has to be stable: events of the same block and frame keep their order in the
        // file, which holds a tap's press before its release and an anchor before its "+0" events.
        return a.block != b.block ? a.block < b.block : a.frame < b.frame;
    });
    return out;
}

// The path doubles as the source name, so errors in the content start with "path:line:".
std::vector<InputEvent> InputScript::Load(const std::string& path) {
    auto bytes = Files::Read(path);
    if (!bytes) throw Error("input file '" + path + "' cannot be read");
    return Parse(*bytes, path);
}

// Returns one line without a newline, or an empty string for an event that Parse could not read
// back: a key without a name or an empty text. Taps and drags are not put together again; they
// come out as separate press, move and release lines.
std::string InputScript::Format(const InputEvent& e) {
    if (e.kind == InputEvent::Kind::Anchor)
        return e.anchor == InputEvent::AnchorKind::Main ? std::string("@main") : "@log " + Quoted(e.text);
    // Events of a block are written as offsets, for example "+30 key down a", and read back only
    // when the anchor's line stands above them.
    std::string head = (e.block > 0 ? "+" : "") + std::to_string(e.frame) + " ";
    auto at = [&] { return " " + Number(e.position.x) + " " + Number(e.position.y); };
    switch (e.kind) {
        case InputEvent::Kind::Press:
            return head + "press" + at();
        case InputEvent::Kind::Move:
            return head + "move" + at();
        case InputEvent::Kind::Release:
            return head + "release" + at();
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp: {
            std::string name = NameOfKey(e.key);
            if (name.empty()) return {};
            return head + (e.kind == InputEvent::Kind::KeyDown ? "key down " : "key up ") + name;
        }
        case InputEvent::Kind::Text:
            return e.text.empty() ? std::string() : head + "text " + Quoted(e.text);
        // Anchors have already returned above; the case is listed so that the switch names each
        // kind.
        case InputEvent::Kind::Anchor:
            break;
    }
    return {};
}

}  // namespace Engine
