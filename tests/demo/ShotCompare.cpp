// shot_compare TOLERANCE A.png B.png: whether two screenshots match within TOLERANCE levels (0..255) on
// every channel of every pixel. Prints how many pixels differ at all and the largest difference; exits 0
// when they match, 1 when they do not, 2 when a picture cannot be read or the sizes differ.
// scripts/compare-demo uses it on the native and the emulated demo's screenshots (docs/porting.md).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/bundle/Texture2D.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: shot_compare TOLERANCE A.png B.png\n");
        return 2;
    }
    try {
        const int tolerance = std::atoi(argv[1]);
        auto a = Engine::Texture2D::FromPngFile(argv[2]);
        auto b = Engine::Texture2D::FromPngFile(argv[3]);
        if (a->width() != b->width() || a->height() != b->height()) {
            std::fprintf(stderr, "shot_compare: %s is %dx%d, %s is %dx%d\n", argv[2], a->width(), a->height(),
                         argv[3], b->width(), b->height());
            return 2;
        }
        const auto& p = a->pixelData();
        const auto& q = b->pixelData();
        long differing = 0;
        int largest = 0;
        for (size_t i = 0; i < p.size(); i += 4) {
            int worst = 0;
            for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(p[i + c]) - int(q[i + c])));
            differing += worst > 0;
            largest = std::max(largest, worst);
        }
        std::printf("%s: %ld of %ld pixels differ, by at most %d levels (tolerance %d)\n", argv[3], differing,
                    long(p.size() / 4), largest, tolerance);
        return largest <= tolerance ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shot_compare: %s\n", e.what());
        return 2;
    }
}
