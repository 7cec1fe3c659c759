/*
 * Parses the packing table and applies its rules to asset paths, working on text alone and keeping
 * no state between calls. ParseAssetConfig is strict and stops at the first bad line, so a table
 * it returns has unique keys and 32-bit rules. It does not check that a rule is one of 1 to 3;
 * FormBundleName does that when a path meets the rule.
 */
#include "assets/BundleNaming.h"

#include <charconv>
#include <vector>

#include "engine/core/Object.h"

namespace Quarzel {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Accepts the number only if it fills the whole field: " 2\r" gives 2, while "2x", a blank field
// and 2147483648 fail. The plus sign is removed by hand because std::from_chars does not take one.
bool ParseInt32(std::string_view s, int32_t& out) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Keeps messages to one readable line: at most 80 bytes are quoted, and a carriage return left by
// a Windows line ending becomes a space.
std::string Shown(std::string_view s) {
    std::string out(s.substr(0, 80));
    for (char& c : out)
        if (c == '\r') c = ' ';
    return out;
}

}  // namespace

AssetConfigTable BundleNaming::ParseAssetConfig(std::string_view text, const std::string& source,
                                                int firstLine) {
    AssetConfigTable table;
    std::unordered_map<std::string, int> lineOf;
    int lineNo = firstLine - 1;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        ++lineNo;
        const std::string where = source + " line " + std::to_string(lineNo);
        if (line.empty())
            throw Engine::Error(
                where + " is empty" +
                (end == std::string_view::npos ? " (the table must not end with a line feed)" : ""));
        size_t bar = line.find('|');
        if (bar == std::string_view::npos) throw Engine::Error(where + ": no '|' in '" + Shown(line) + "'");
        std::string key(line.substr(0, bar));
        std::string_view number = line.substr(bar + 1);
        // Cuts off further fields: "UI|2|note" leaves "2". Without a second bar, find gives npos
        // and the whole rest is kept.
        number = number.substr(0, number.find('|'));
        int32_t rule = 0;
        if (!ParseInt32(number, rule))
            throw Engine::Error(where + ": '" + Shown(number) + "' is not a 32-bit integer");
        if (auto it = lineOf.find(key); it != lineOf.end())
            throw Engine::Error(where + ": the key '" + key + "' is already on line " +
                                std::to_string(it->second));
        // Stored before the key is moved into the table on the next line; the line number serves
        // the message for a repeated key.
        lineOf.emplace(key, lineNo);
        table.emplace(std::move(key), rule);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return table;
}

// Splits the path at slashes, picks the rule by its first one or two folders and builds the name.
// With the key "UI/Login", the path "UI/Login/bg.png" gives "ui_login.ab" under rule 1,
// "ui_login_bg.ab" under rule 2 and "ui_login_bg.png.ab" under rule 3. When it returns false, out
// is unchanged.
bool BundleNaming::FormBundleName(std::string_view path, const AssetConfigTable& table, std::string& out) {
    std::vector<std::string_view> seg;
    for (size_t start = 0;;) {
        size_t slash = path.find('/', start);
        seg.push_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    auto perAsset = [&] {
        out.assign(path.substr(0, path.find('.')));
        for (char& c : out)
            if (c == '/') c = '_';
    };

    // A one-folder key settles the matter: if its rule names nothing, the two-folder key is not
    // tried.
    if (auto it = table.find(std::string(seg[0])); it != table.end()) {
        switch (it->second) {
            case 1:
                out.assign(seg[0]);
                break;
            case 2:
                perAsset();
                break;
            case 3:
                if (seg.size() < 2) return false;
                out.assign(seg[0]).append("_").append(seg[1]);
                break;
            default:
                return false;
        }
    } else {
        // A two-folder key needs something below both folders, so a path of two segments has no
        // name here.
        if (seg.size() < 3) return false;
        std::string key;
        key.append(seg[0]).append("/").append(seg[1]);
        auto two = table.find(key);
        if (two == table.end()) return false;
        switch (two->second) {
            case 1:
                out.assign(seg[0]).append("_").append(seg[1]);
                break;
            case 2:
                perAsset();
                break;
            case 3:
                out.assign(seg[0]).append("_").append(seg[1]).append("_").append(seg[2]);
                break;
            default:
                return false;
        }
    }
    LowerInPlace(out);
    out += ".ab";
    return true;
}

// Cuts at the last dot, whereas rule 2 cuts at the first: "UI/bg.v2.png" gives the asset "bg.v2"
// but the bundle "ui_bg.ab".
std::string BundleNaming::AssetNameOf(std::string_view path) {
    std::string_view file =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    return std::string(file.substr(0, file.find_last_of('.')));
}

bool BundleNaming::IsSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (char c : name)
        if (c == '\\' || c == ':' || c == '\0') return false;
    for (size_t start = 0;;) {
        size_t slash = name.find('/', start);
        std::string_view part =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Whole segments are compared, so "ui/../x" is refused while "ui..x" passes.
        if (part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

void BundleNaming::LowerInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace Quarzel
