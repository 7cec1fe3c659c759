// Stepping running tweens allocates nothing: counted by replacing the global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/engine/tween/TweenFixture.h"

namespace {
thread_local bool gCounting = false;
thread_local long gAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting) ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// g++ 12 takes the replacement's own free for a mismatched pair; the pair is new/delete above and here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace Engine::Tweening {
namespace {

using AllocationTest = TweenTest;

TEST_F(AllocationTest, SteppingRunningTweensDoesNotAllocate) {
    float f = 0;
    Vector3 v;
    Vector3 angles;
    Color c;
    int n = 0;
    int updates = 0;
    To([&] { return f; }, [&](float x) { f = x; }, 1.0f, 10)->OnUpdate([&] { ++updates; });
    To([&] { return v; }, [&](Vector3 x) { v = x; }, Vector3(1, 2, 3), 10)->SetEase(Ease::OutElastic);
    To([&] { return n; }, [&](int x) { n = x; }, 100, 10)->SetLoops(-1, LoopType::Yoyo);
    Shake([&] { return angles; }, [&](Vector3 x) { angles = x; }, 10, 20.0f, 100);
    auto seq = NewSequence();
    seq->Append(To([&] { return c; }, [&](Color x) { c = x; }, Color::white(), 3))
        .AppendCallback([&] { ++updates; })
        .Append(To([&] { return f; }, [&](float x) { f = x; }, 2.0f, 3))
        .SetLoops(3, LoopType::Restart);
    TweenManager::Update(0.01f, 0.01f);  // starts everything: start values, shake offsets

    gAllocations = 0;
    gCounting = true;
    for (int frame = 0; frame < 480; ++frame) TweenManager::Update(1.0f / 60, 1.0f / 60);
    gCounting = false;
    EXPECT_EQ(gAllocations, 0);
    EXPECT_GT(updates, 480) << "the tweens did run";
}

}  // namespace
}  // namespace Engine::Tweening
