#include <cstdio>
#include <cstdlib>

#include "tests/engine/sproto/fuzz/FuzzHarness.h"

// libFuzzer entry point; see run-fuzz.sh. An invariant that breaks is reported like a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure;
    if (!SprotoFuzzOne(data, size, &failure)) {
        std::fprintf(stderr, "sproto invariant: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
