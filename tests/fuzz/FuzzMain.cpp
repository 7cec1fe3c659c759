// libFuzzer entry point for one target, chosen at build time (QZ_FUZZ_TARGET); see scripts/fuzz.
#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return QuarzelFuzz::QZ_FUZZ_TARGET(data, size);
}
