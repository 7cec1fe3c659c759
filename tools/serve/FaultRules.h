#pragma once
// Faults the static server injects for tests and demos, read from a JSON file (format in docs/serve.md):
// per path (exact, or a glob with "*" and "?"), a delay before answering, then either a replaced answer
// (status code and/or body) or a file body that is cut short, dropped or stalled part-way.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Quarzel::Tools {

// A faults file or text that cannot be used; the message names the source and the rule.
class FaultError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Fault {
    std::string path;                 // "/android/version.txt", "/android/*.ab", "*"
    int64_t delayMs = 0;              // wait before answering
    std::optional<int> status;        // answer with this status instead of the file
    std::optional<std::string> body;  // answer with this body instead of the file (status 200 unless set)
    std::optional<uint64_t> truncateAfter;  // send this many body bytes, then close the connection cleanly
    std::optional<uint64_t> dropAfter;      // send this many body bytes, then reset the connection
    std::optional<uint64_t> stallAfter;  // send this many body bytes, then nothing for stallMs, then the rest
    int64_t stallMs = 0;
    int64_t trickleMs = 0;  // send the body one byte at a time, this many milliseconds apart (0: off)
    // Send the file's bytes as they are, saying they are encoded so ("gzip": a compressed file stored
    // under the plain name, such as a small answer that unpacks to a huge one).
    std::optional<std::string> contentEncoding;
    bool endless = false;          // a body of list lines that never ends (until the client goes)
    std::optional<int64_t> times;  // applies to this many matching requests, then no more

    bool ReplacesAnswer() const { return status || body || endless; }
};

class FaultRules {
public:
    // Throws FaultError naming source and the rule for bad JSON, an unknown key, a bad value or a
    // contradictory rule. Accepts {"faults": [...]} or a bare array.
    static FaultRules Parse(std::string_view json, const std::string& source);
    static FaultRules Load(const std::string& file);

    // The first rule that matches path and is not spent; counts the use. Not locked.
    const Fault* Take(const std::string& path);
    const std::vector<Fault>& rules() const { return mRules; }

    // "*" matches any run of characters ("/" included), "?" any one; anything else itself.
    static bool Matches(std::string_view pattern, std::string_view path);

private:
    std::vector<Fault> mRules;
    std::vector<int64_t> mUsed;
};

}  // namespace Quarzel::Tools
