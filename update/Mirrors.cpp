/*
 * Turns the configured addresses into an ordered set of roots and keeps that set, with its current
 * index, for as long as the configuration stays the same. Current compares the values the held set
 * was built from and rebuilds it through Parse when they differ; Reset drops it. The last answer
 * time is kept apart from the set, so a rebuild does not lose it.
 */
#include "update/Mirrors.h"

#include <algorithm>
#include <cctype>

#include "base/AppConst.h"
#include "update/GameConfig.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

const char* const kMirrorsKey = "URL_RESOURCES_MIRRORS";

// The prefix must be given in lower case, since the text alone is lowered.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// An address a download may be sent to: http or https, a host, no white space or control characters.
bool IsHttpAddress(const std::string& address) {
    size_t scheme = 0;
    if (StartsWithNoCase(address, "http://"))
        scheme = 7;
    else if (StartsWithNoCase(address, "https://"))
        scheme = 8;
    else
        return false;
    if (address.size() <= scheme || address[scheme] == '/') return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::shared_ptr<Mirrors>& Held() {
    static std::shared_ptr<Mirrors> held;
    return held;
}

// Zero until an answer is noted, which makes HedgeSeconds its lower limit.
double lastAnswerSeconds = 0;

}  // namespace

Mirrors::Mirrors(std::vector<std::string> roots) : mRoots(std::move(roots)) {
    // Keeps at least one root, so a caller may take an index modulo size().
    if (mRoots.empty()) mRoots.emplace_back();
}

std::vector<std::string> Mirrors::Parse(const std::string& value) {
    std::vector<std::string> roots;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string entry = value.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        if (!IsHttpAddress(entry)) {
            Util::LogError("Refused the mirror '" + entry + "' in " + kMirrorsKey +
                           ": only http:// and https:// addresses are used");
            continue;
        }
        if (entry.back() != '/') entry += '/';
        roots.push_back(std::move(entry));
    }
    return roots;
}

std::shared_ptr<Mirrors> Mirrors::Current() {
    const std::string value = GameConfig::Get(kMirrorsKey);
    auto& held = Held();
    static std::string heldValue, heldPrimary;
    if (held && heldValue == value && heldPrimary == AppConst::AssetURI) return held;
    std::vector<std::string> roots{AppConst::AssetURI};
    for (std::string& root : Parse(value))
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
    // Whoever still holds the former set keeps it alive and unchanged.
    held = std::make_shared<Mirrors>(std::move(roots));
    heldValue = value;
    heldPrimary = AppConst::AssetURI;
    return held;
}

void Mirrors::Reset() {
    Held().reset();
}

std::string Mirrors::PlatformPath(size_t i) const {
    return mRoots[i] + AppConst::OS + "/";
}

double Mirrors::HedgeSeconds() {
    // An answer in 0.2 s gives 0.6 s; 1 ms is raised to 0.02 s and 2 s is cut to 3 s.
    return std::clamp(3 * lastAnswerSeconds, 0.02, 3.0);
}

void Mirrors::NoteAnswer(double seconds) {
    lastAnswerSeconds = seconds;
}

}  // namespace Quarzel
