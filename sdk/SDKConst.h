#pragma once
// The product's channel settings: the analytics service's two app keys, the Android package identifier,
// the channel secret and an archive name. No host operation reads them; they are here for a channel or an
// analytics back end that needs them.
//
// They are settings, not constants in the build: each is read from the environment (QZ_SDK_TD_AD_KEY,
// QZ_SDK_TD_GAME_KEY, QZ_SDK_PRODUCT_KEY, QZ_SDK_SECRET, QZ_SDK_ABNAME), then from "SDKConst.json" in
// the shipped data folder ({"TD_AD_KEY": "...", ...}), then the default. Their values are never logged:
// a bad file is reported by key only.
#include <string>

namespace Quarzel {

class SDKConst {
public:
    static constexpr const char* kFile = "SDKConst.json";

    static std::string TD_AD_KEY();
    static std::string TD_GAME_KEY();
    static std::string PRODUCT_KEY();
    static std::string SECRET();
    static std::string ABNAME();

    // Reads the environment and the file again on the next access (tests; a changed shipped folder).
    static void Reload();
};

}  // namespace Quarzel
