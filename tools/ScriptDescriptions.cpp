#include "tools/ScriptDescriptions.h"

#include <string_view>

namespace Quarzel::Tools {
namespace {

// "PATH | text" a line; blank lines and lines starting with "#" are left out.
constexpr std::string_view kDescriptions = R"(
# Filled below.
)";

Engine::SurfaceDescriptions Parse() {
    Engine::SurfaceDescriptions out;
    size_t start = 0;
    while (start < kDescriptions.size()) {
        size_t end = kDescriptions.find('\n', start);
        if (end == std::string_view::npos) end = kDescriptions.size();
        const std::string_view line = kDescriptions.substr(start, end - start);
        start = end + 1;
        const size_t bar = line.find(" | ");
        if (line.empty() || line.front() == '#' || bar == std::string_view::npos) continue;
        out[std::string(line.substr(0, bar))] = std::string(line.substr(bar + 3));
    }
    return out;
}

}  // namespace

const Engine::SurfaceDescriptions& ScriptDescriptions() {
    static const Engine::SurfaceDescriptions descriptions = Parse();
    return descriptions;
}

}  // namespace Quarzel::Tools
