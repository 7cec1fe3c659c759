/*
 * Keeps settings as text in one process-wide map from key to value and turns that text into typed
 * values only when it is read. Text from Set is cut into lines and each goes through ApplyLine,
 * which cleans it and stores one key; Add stores a key directly, with numbers and booleans first
 * written as text. Everything is merged into the same map, so the last write of a key wins and
 * nothing is ever removed. The typed getters go through Get and fall back to zero or false instead
 * of reporting an error. Bind exposes the same functions to Lua.
 */
#include "update/GameConfig.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/lua/LuaBindings.h"

namespace Quarzel {

namespace {

// The length of the Unicode white-space character encoded in UTF-8 at s[i], or 0. Covers what a text editor
// may leave around a line: ASCII controls and blank, no-break, ideographic and the other Unicode spaces.
size_t WhiteSpaceAt(std::string_view s, size_t i) {
    // Does no bounds check of its own: i must be below s.size(), and the checks on left must come
    // before at(1) and at(2) are read.
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    size_t left = s.size() - i;
    unsigned char c = at(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && left >= 2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (left < 3) return 0;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
        return 3;                                               // U+2000..200A, 2028, 2029, 202F
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Returns a view into s, so it lives only as long as the text it was given.
std::string_view TrimUnicode(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t n = WhiteSpaceAt(s, begin);
        if (!n) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t n = 0;
        // UTF-8 can't be decoded backwards here, so lengths 1 to 3 are tried until a white-space
        // character starts at end - len and fills exactly that length. For a trailing U+3000 (E3
        // 80 80), lengths 1 and 2 start on 80 and give 0; length 3 matches.
        for (size_t len = 1; len <= 3 && len <= end - begin && !n; ++len)
            if (WhiteSpaceAt(s, end - len) == len) n = len;
        if (!n) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

// The white space that number parsing allows around a number: tab to carriage return, and blank.
std::string_view TrimNumber(std::string_view s) {
    auto white = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void LowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Shortest round-trip digits, written in fixed form for decimal exponents -4..14 and as d.dddE+XX
// otherwise, the way the scripts' numbers are expected to read back.
std::string FormatDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double, so
    // the code below only has to move the point: 1234.5 arrives as 1.2345e+03, that is digits
    // 12345 and exponent 3.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(end - buf));  // -d.ddde+XX
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp = 0;
    // from_chars accepts a minus but not a plus, so a plus is skipped and a minus is left in
    // place.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    std::string out = negative ? "-" : "";
    if (exp >= 15 || exp < -4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        // The exponent gets at least two digits: 0.000015 becomes 1.5E-05.
        std::string ex = std::to_string(std::abs(exp));
        if (ex.size() < 2) ex = "0" + ex;
        out += std::string("E") + (exp < 0 ? "-" : "+") + ex;
    } else if (exp < 0) {
        // 0.00123 has digits 123 and exponent -3, so two zeros go between the point and the
        // digits.
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
        // No fraction is left: 1500 has digits 15 and exponent 3, so two zeros are appended and no
        // point is written.
        out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." +
               digits.substr(static_cast<size_t>(exp) + 1);
    }
    return out;
}

// Accepts an optional sign and then digits only, so "12.5" and "1,000" fail. On failure out is
// left as it was.
bool ParseInt32(std::string_view s, int32_t& out) {
    s = TrimNumber(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t value = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
        // Lets 2147483648 through because it may still become -2147483648; the range check after
        // the sign is applied rejects the positive one. Leaving the loop here also keeps value
        // from overflowing on long input.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The sign is taken off first and applied at the end, so the text handed to from_chars never
// carries one. On failure out is left as it was.
bool ParseFloat(std::string_view s, float& out) {
    s = TrimNumber(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (EqualsNoCase(s, "infinity") || s == "\xE2\x88\x9E") {
        out = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    if (EqualsNoCase(s, "nan")) {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    // Rebuild the number without its group separators for from_chars, noting its decimal magnitude so an
    // out-of-range result can be told apart: overflow gives infinity, underflow gives zero.
    std::string clean;
    size_t i = 0;
    int intDigits = 0, leadingFractionZeros = 0;
    bool anyDigit = false, nonZeroSeen = false;
    // Commas are dropped wherever they stand after the first digit, without checking groups of
    // three: "1,234.5" reads as 1234.5 and "1,5" as 15, while ",5" fails.
    for (; i < s.size() && (IsDigit(s[i]) || (s[i] == ',' && anyDigit)); ++i) {
        if (s[i] == ',') continue;
        anyDigit = true;
        if (s[i] != '0') nonZeroSeen = true;
        if (nonZeroSeen) ++intDigits;
        clean += s[i];
    }
    if (i < s.size() && s[i] == '.') {
        clean += '.';
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            anyDigit = true;
            if (s[i] != '0')
                nonZeroSeen = true;
            else if (!nonZeroSeen && intDigits == 0)
                ++leadingFractionZeros;
            clean += s[i];
        }
    }
    if (!anyDigit) return false;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += 'e';
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            expNegative = s[i] == '-';
            clean += s[i++];
        }
        if (i >= s.size() || !IsDigit(s[i])) return false;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            clean += s[i];
            // The cap keeps a very long exponent from overflowing; past it only the size class
            // matters, not the exact value.
            if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    float value = 0;
    auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same error, so the sign of the
        // magnitude decides. "1e39" gives 1 + 39 = 40, hence infinity; "0.001e-50" gives -2 - 50 =
        // -52, hence zero.
        int64_t magnitude = (intDigits > 0 ? intDigits : -leadingFractionZeros) + exponent;
        value = magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || ptr != clean.data() + clean.size()) {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

}  // namespace

// Built on first use, so it can be called even while other static objects are being initialised.
std::map<std::string, std::string>& GameConfig::configs() {
    static std::map<std::string, std::string> store;
    return store;
}

// Blanks are removed everywhere, inside keys and values too, but tabs only at the ends of the
// line: " max hp = 8 " stores "8" under "maxhp". A line without '=' is ignored, and "key=" stores
// an empty value.
void GameConfig::ApplyLine(std::string_view line) {
    std::string_view trimmed = TrimUnicode(line);
    std::string compact;
    compact.reserve(trimmed.size());
    for (char c : trimmed)
        if (c != ' ') compact += c;
    size_t eq = compact.find('=');
    if (eq == std::string::npos) return;
    size_t next = compact.find('=', eq + 1);
    // The value ends at a second '=', so "a=b=c" stores "b" under "a".
    std::string value = compact.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
    configs()[compact.substr(0, eq)] = std::move(value);
}

// Splits at line feeds only; the carriage return of a CRLF ending is trimmed off in ApplyLine.
void GameConfig::Set(std::string_view _line) {
    for (size_t start = 0;;) {
        size_t lf = _line.find('\n', start);
        ApplyLine(_line.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
}

// Each element is taken as one line and is not split again at line feeds.
void GameConfig::Set(const std::vector<std::string>& _line) {
    for (const auto& line : _line) ApplyLine(line);
}

// Stores key and value exactly as given, unlike Set: blanks and '=' survive, and a key added with
// a blank is found only when asked for with that blank.
void GameConfig::Add(const std::string& _key, const std::string& _value) {
    configs()[_key] = _value;
}
void GameConfig::Add(const std::string& _key, double _value) {
    Add(_key, FormatDouble(_value));
}
void GameConfig::Add(const std::string& _key, bool _value) {
    // The explicit std::string matters: a bare character pointer would convert to bool in
    // preference to std::string, and this overload would call itself without end.
    Add(_key, std::string(_value ? "True" : "False"));
}

// Looks up with find so that asking for an unknown key does not insert it. An absent key and an
// empty value both give an empty string.
std::string GameConfig::Get(const std::string& _key) {
    auto& store = configs();
    auto it = store.find(_key);
    return it == store.end() ? std::string() : it->second;
}

int32_t GameConfig::GetInt(const std::string& _key) {
    int32_t value = 0;
    return ParseInt32(Get(_key), value) ? value : 0;
}

// Text that is not a number gives 0, but a number too large for a float gives infinity.
float GameConfig::GetFloat(const std::string& _key) {
    float value = 0;
    return ParseFloat(Get(_key), value) ? value : 0.0f;
}

// Decides by exclusion, ignoring ASCII case: any text other than those listed is true, "0"
// included. A missing key reads as empty and so is false.
bool GameConfig::GetBool(const std::string& _key) {
    std::string value = Get(_key);
    LowerAscii(value);
    return !(value.empty() || value == "false" || value == "no" || value == "null" || value == "nil");
}

void GameConfig::Bind(Engine::LuaBindings& b) {
    using Engine::Value;
    b.StaticClass("GameConfig")
        .StaticMethod("Set", [](const std::string& text) { GameConfig::Set(text); })
        .StaticMethod("Set", [](const std::vector<std::string>& lines) { GameConfig::Set(lines); })
        .StaticMethod("Add",
                      [](const std::string& key, const Value& value) {
                          // The kind is kept apart so that booleans are stored as True or False
                          // and numbers go through FormatDouble; other values are converted to a
                          // string and stored as they come.
                          switch (value.kind()) {
                              case Engine::ValueKind::Bool:
                                  GameConfig::Add(key, value.Get<bool>());
                                  break;
                              case Engine::ValueKind::Integer:
                              case Engine::ValueKind::Number:
                                  GameConfig::Add(key, value.ToNumber());
                                  break;
                              default:
                                  GameConfig::Add(key, Engine::ValueConvert<std::string>::From(value));
                          }
                      })
        .StaticMethod("Get", [](const std::string& key) { return GameConfig::Get(key); })
        .StaticMethod("GetInt", [](const std::string& key) { return GameConfig::GetInt(key); })
        .StaticMethod("GetFloat", [](const std::string& key) { return GameConfig::GetFloat(key); })
        .StaticMethod("GetBool", [](const std::string& key) { return GameConfig::GetBool(key); });
}

}  // namespace Quarzel
