/*
 * Turns a JSON list of faults into checked rules and picks the rule that applies to a request
 * path. Loading reads a file and hands its text to the parser, which checks one rule at a time and
 * throws FaultError at the first problem, so a caller gets a complete rule set or none. Picking
 * walks the rules in file order, with a use counter per rule at the same index. Those counters
 * change without a lock, so callers must take turns; the static server holds its mutex for this.
 */
#include "tools/serve/FaultRules.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace Quarzel::Tools {

namespace {

using nlohmann::json;

// Reading as int64_t first also bounds the top: 9223372036854775808 turns negative there and is
// refused, so callers can cast the result to int64_t without loss. A number written as 2.0 is
// refused too, as it is not stored as an integer.
uint64_t Count(const json& v, const std::string& where, const char* key) {
    if (!v.is_number_integer() || v.get<int64_t>() < 0)
        throw FaultError(where + ": \"" + key + "\" must be a whole number of 0 or more");
    return v.get<uint64_t>();
}

Fault ParseRule(const json& rule, const std::string& where) {
    static const std::set<std::string> KEYS{"path",           "delay_ms",   "status",           "body",
                                            "truncate_after", "drop_after", "stall_after",      "stall_ms",
                                            "times",          "trickle_ms", "content_encoding", "endless"};
    if (!rule.is_object()) throw FaultError(where + ": a rule must be an object");
    // A misspelt key is an error, since skipping it would leave the fault silently off.
    for (const auto& [key, value] : rule.items())
        if (!KEYS.count(key)) throw FaultError(where + ": unknown key \"" + key + "\"");
    Fault f;
    if (!rule.contains("path") || !rule["path"].is_string() || rule["path"].get<std::string>().empty())
        throw FaultError(where + ": \"path\" must be a non-empty text");
    f.path = rule["path"].get<std::string>();
    if (rule.contains("delay_ms"))
        f.delayMs = static_cast<int64_t>(Count(rule["delay_ms"], where, "delay_ms"));
    if (rule.contains("status")) {
        auto status = Count(rule["status"], where, "status");
        if (status < 100 || status > 599)
            throw FaultError(where + ": \"status\" must be between 100 and 599");
        f.status = static_cast<int>(status);
    }
    if (rule.contains("body")) {
        if (!rule["body"].is_string()) throw FaultError(where + ": \"body\" must be a text");
        f.body = rule["body"].get<std::string>();
    }
    if (rule.contains("truncate_after"))
        f.truncateAfter = Count(rule["truncate_after"], where, "truncate_after");
    if (rule.contains("drop_after")) f.dropAfter = Count(rule["drop_after"], where, "drop_after");
    if (rule.contains("stall_after")) f.stallAfter = Count(rule["stall_after"], where, "stall_after");
    if (rule.contains("stall_ms"))
        f.stallMs = static_cast<int64_t>(Count(rule["stall_ms"], where, "stall_ms"));
    // Zero is kept as a set value, unlike a missing key: the rule then never applies, while
    // without the key it has no limit.
    if (rule.contains("times")) f.times = static_cast<int64_t>(Count(rule["times"], where, "times"));
    if (rule.contains("trickle_ms")) {
        f.trickleMs = static_cast<int64_t>(Count(rule["trickle_ms"], where, "trickle_ms"));
        // Zero stands for "off" in this field, so a written 0 would otherwise be accepted and do
        // nothing.
        if (f.trickleMs == 0) throw FaultError(where + ": \"trickle_ms\" must be above 0");
    }

    if (rule.contains("content_encoding")) {
        if (!rule["content_encoding"].is_string() || rule["content_encoding"].get<std::string>().empty())
            throw FaultError(where + ": \"content_encoding\" must be a non-empty text");
        f.contentEncoding = rule["content_encoding"].get<std::string>();
    }
    if (rule.contains("endless")) {
        if (!rule["endless"].is_boolean()) throw FaultError(where + ": \"endless\" must be true or false");
        f.endless = rule["endless"].get<bool>();
        if (f.endless && (f.status || f.body || f.contentEncoding))
            throw FaultError(where +
                             ": an endless body replaces the file; it takes no status, body or encoding");
    }

    // The optionals are tested for presence, not value: truncate_after 0 with drop_after 10 counts
    // as 2 and is refused.
    int bodyFaults = (f.truncateAfter ? 1 : 0) + (f.dropAfter ? 1 : 0) + (f.stallAfter ? 1 : 0) +
                     (f.trickleMs ? 1 : 0);
    if (bodyFaults > 1)
        throw FaultError(where + ": use one of truncate_after, drop_after, stall_after and trickle_ms");
    if (bodyFaults && f.ReplacesAnswer())
        throw FaultError(where +
                         ": status and body replace the file, so they cannot be cut, dropped or stalled");
    if (f.stallAfter && !rule.contains("stall_ms")) throw FaultError(where + ": stall_after needs stall_ms");
    // The JSON key is tested because stallMs is 0 both when missing and when written as 0.
    if (rule.contains("stall_ms") && !f.stallAfter) throw FaultError(where + ": stall_ms needs stall_after");
    return f;
}

}  // namespace

FaultRules FaultRules::Parse(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw FaultError(source + ": not valid JSON: " + e.what());
    }
    const json* list = &doc;
    if (doc.is_object()) {
        for (const auto& [key, value] : doc.items())
            if (key != "faults")
                throw FaultError(source + ": unknown key \"" + key + "\" (expected \"faults\")");
        if (!doc.contains("faults")) throw FaultError(source + ": no \"faults\" list");
        // The check above must come first: operator[] on a non-const object would insert a null
        // "faults".
        list = &doc["faults"];
    }
    if (!list->is_array()) throw FaultError(source + ": \"faults\" must be a list of rules");
    FaultRules rules;
    for (size_t i = 0; i < list->size(); ++i)
        rules.mRules.push_back(ParseRule((*list)[i], source + ": rule " + std::to_string(i + 1)));
    rules.mUsed.assign(rules.mRules.size(), 0);
    return rules;
}

FaultRules FaultRules::Load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FaultError("cannot read the faults file '" + file + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str(), file);
}

// The pointer leads into mRules, so it dangles once this rule set is replaced; the server copies
// the fault before unlocking. With two rules for one path, the first with times 2, requests 1 and
// 2 get the first and request 3 the second.
const Fault* FaultRules::Take(const std::string& path) {
    for (size_t i = 0; i < mRules.size(); ++i) {
        const Fault& f = mRules[i];
        if (f.times && mUsed[i] >= *f.times) continue;
        if (!Matches(f.path, path)) continue;
        ++mUsed[i];
        return &f;
    }
    return nullptr;
}

bool FaultRules::Matches(std::string_view pattern, std::string_view path) {
    // Iterative glob with one backtrack point: the last "*" seen.
    size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
    while (s < path.size()) {
        // The star is tested before the literal comparison, so a "*" in the path itself cannot use
        // it up as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == path[s])) {
            ++p, ++s;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star swallows one more character and the rest is retried. For
            // "*.ab" on "a.x.ab", the "." at 1 fits but "x" does not match "a", so mark moves on
            // until ".ab" fits at 3.
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars may match nothing, so "/a*" accepts "/a"; "/a?" does not, as its "?" is left
    // over.
    return p == pattern.size();
}

}  // namespace Quarzel::Tools
