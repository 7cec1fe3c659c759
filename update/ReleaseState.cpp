/*
 * Keeps what release control must remember between runs in a small text file, one 'kind|value'
 * record per line under a header line, and the device's id in a second file. Load reads the
 * records into a plain object, and a missing or unreadable file gives a default state. Save
 * replaces the whole file with the object's values, so the copy saved last wins: load, change and
 * save without holding an old copy across other code that saves.
 */
#include "update/ReleaseState.h"

#include <sys/random.h>

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

// Splits at '|' into at most most fields, the last one taking the rest of the line: 'a|b|c' with 2
// gives 'a' and 'b|c'. At least one field comes back, even for an empty line, so Load may read
// f[0] unchecked.
std::vector<std::string> Fields(const std::string& line, size_t most) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() + 1 < most) {
        const size_t at = line.find('|', start);
        if (at == std::string::npos) break;
        out.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(line.substr(start));
    return out;
}

// A whole number in the range of sequence numbers, else 0.
uint64_t Number(const std::string& s) {
    // Nineteen digits fit in 64 bits whatever they are, so stoull cannot overflow here; the range
    // is tested after it. Since 0 also means unreadable, Load drops a 'bad' record with the number
    // 0.
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
    const uint64_t n = std::stoull(s);
    return n <= UpdateSignature::kMostSequence ? n : 0;
}

// A reason on one line of its own.
std::string OneLine(std::string text) {
    // A line break left in a reason would start a new record when the file is read back: the part
    // after it could pass for a 'bad|7' line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    if (text.size() > 400) text = text.substr(0, 400) + "...";
    return text;
}

}  // namespace

std::string ReleaseState::Folder() {
    return Engine::Application::persistentDataPath() + "/release/";
}

ReleaseState ReleaseState::Load() {
    ReleaseState s;
    const std::string path = Folder() + "state.txt";
    auto text = Engine::Files::Read(path);
    if (!text) return s;
    if (text->size() > kMaxBytes || !text->starts_with(std::string(kHeader) + "\n")) {
        Util::LogError("Ignoring the release state " + path + ": it does not read");
        return s;
    }
    size_t start = 0;
    while (start < text->size()) {
        size_t nl = text->find('\n', start);
        if (nl == std::string::npos) nl = text->size();
        const std::string line = text->substr(start, nl - start);
        start = nl + 1;
        // One more than the longest record has, so a trial line with an extra field counts 6 and
        // is skipped instead of folding the surplus into its last number.
        const auto f = Fields(line, 6);
        const std::string& kind = f[0];
        if (kind == "root" && f.size() == 2) s.root = Number(f[1]);
        else if (kind == "floor" && f.size() == 2) s.floor = Number(f[1]);
        else if (kind == "installed" && f.size() == 2) s.installed = f[1];
        else if (kind == "good" && f.size() == 2) s.good = f[1];
        else if (kind == "channel" && f.size() == 2) s.channel = f[1];
        else if (kind == "bad" && f.size() == 2 && Number(f[1])) s.bad.push_back(Number(f[1]));
        else if (kind == "rollback" && f.size() >= 2) s.rollback = line.substr(9);
        else if (kind == "trial" && f.size() == 5) {
            Trial t;
            t.release = f[1];
            t.seconds = static_cast<uint32_t>(Number(f[2]));
            t.running = f[3] == "1";
            t.unfinished = static_cast<uint32_t>(Number(f[4]));
            s.trial = t;
        } else if (kind == "failed" && f.size() >= 2 && s.trial) {
            // Taken from the line itself, past the 7 characters of 'failed|', so a reason may
            // contain '|'. It needs the trial record read before it, which is the order Save
            // writes.
            s.trial->failed = line.substr(7);
        }
    }
    return s;
}

void ReleaseState::Save() const {
    std::string text = std::string(kHeader) + "\n";
    text += "root|" + std::to_string(root) + "\nfloor|" + std::to_string(floor) + "\n";
    text += "installed|" + installed + "\ngood|" + good + "\n";
    if (!channel.empty()) text += "channel|" + channel + "\n";
    for (uint64_t b : bad) text += "bad|" + std::to_string(b) + "\n";
    if (!rollback.empty()) text += "rollback|" + OneLine(rollback) + "\n";
    if (trial) {
        text += "trial|" + trial->release + "|" + std::to_string(trial->seconds) + "|" + (trial->running ? "1" : "0") +
                "|" + std::to_string(trial->unfinished) + "\n";
        if (!trial->failed.empty()) text += "failed|" + OneLine(trial->failed) + "\n";
    }
    Engine::Files::MakeDirectories(Folder());
    Engine::Files::WriteAtomic(Folder() + "state.txt", text);
}

bool ReleaseState::IsBad(uint64_t release) const {
    return std::find(bad.begin(), bad.end(), release) != bad.end();
}

std::string ReleaseState::DeviceId() {
    const std::string path = Folder() + "device-id";
    if (auto text = Engine::Files::Read(path)) {
        // Only the first 64 bytes count, the longest id accepted, so a 64-character id followed by
        // a line break still reads.
        std::string id = text->substr(0, std::min<size_t>(text->size(), 64));
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
        const bool ok = id.size() >= 8 && id.size() <= 64 &&
                        id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
        if (ok) return id;
        Util::LogError("The device id in " + path + " does not read: making a new one");
    }
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may return fewer bytes than asked for, so the loop goes on until all 16 are
        // there. They become 32 hex digits, high half first: the byte 0xa7 gives 'a7'.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw Engine::Error("the system's entropy cannot be read for a device id");
        got += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    Engine::Files::MakeDirectories(Folder());
    Engine::Files::WriteAtomic(path, id + "\n");
    return id;
}

}  // namespace Quarzel
