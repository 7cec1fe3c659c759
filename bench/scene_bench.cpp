// Building 400,000 scene objects where every other one is reparented (the rest stay scene roots),
// against the reference: building the same objects with no reparenting. Leaving the root list is
// constant time, so the ratio stays near 1 (goal: at most 2x) and does not grow with the count.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"

using namespace Engine;

namespace {

void Build(benchmark::State& state, bool reparent) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Runtime rt;
        auto parent = GameObject::Create("parent");
        std::vector<Ref<GameObject>> keep;
        keep.reserve(count);
        for (int i = 0; i < count; ++i) {
            keep.push_back(GameObject::Create("item"));
            if (reparent && i % 2 == 1) keep.back()->transform()->SetParent(parent->transform());
        }
        benchmark::DoNotOptimize(rt.scenes().GetActiveScene().rootCount());
        state.PauseTiming();
        keep.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BuildRootsOnly(benchmark::State& state) {
    Build(state, false);
}
void BM_BuildEveryOtherReparented(benchmark::State& state) {
    Build(state, true);
}

BENCHMARK(BM_BuildRootsOnly)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildEveryOtherReparented)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
