#pragma once
// The body of the progress notifications ("UpdateProgress"): what the update driver reports and the
// preload view shows. The update driver sends the same instance every time.
#include <string>

namespace Quarzel {

struct PreloadViewData {
    std::string label;
    float progress = 0;
};

}  // namespace Quarzel
