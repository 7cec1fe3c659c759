// Plain Lua code as a game runs it: in the host's Lua state (its allocator, its libraries, the base
// script's searcher), called from the host through a function reference. Four kinds of code:
//   fib        recursive calls: fib(25), about 243,000 calls
//   strings    a string builder: 20,000 pieces formatted and joined with table.concat
//   sort       table.sort of 20,000 numbers with a script comparator
//   closures   100,000 closures made over a loop variable, then each called once
// Reference, in the same run: the same work in C++ (BM_*Cpp), so each figure is a ratio (script time /
// C++ time) that the machine's speed and load cancel out of. The VMs are two builds (build/ for Lua 5.1,
// build-luajit/ for LuaJIT, -DQUARZEL_LUA=luajit): bench/luavm/compare-vms.sh runs both, pinned, several
// times, and prints each VM's ratio and LuaJIT's speed-up over Lua 5.1 (the 5.1 ratio over LuaJIT's).
// Each script benchmark runs twice: /0 as shipped games run (no watchdog), /1 with the watchdog on (a
// count hook every 1,000 instructions; on LuaJIT the compiler is off meanwhile, docs/scripting.md).
// Goals, LuaJIT's speed-up over Lua 5.1 (median of compare-vms.sh): without the watchdog fib at least
// 4x, strings 2.5x, sort 1.4x, closures 1.0x (allocation-bound: both VMs allocate through the host's
// allocator, which the memory cap needs); with it (LuaJIT's interpreter) fib, strings and sort at least
// 1.2x, closures 0.9x. Figures in docs/scripting.md ("Building with LuaJIT").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaVm.h"

namespace {

using namespace Engine;

constexpr int kFib = 25;
constexpr int kPieces = 20000;
constexpr int kSorted = 20000;
constexpr int kClosures = 100000;

const char* const kScripts = R"lua(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end

function strings(n)
    local parts = {}
    for i = 1, n do parts[#parts + 1] = string.format("%d:%s", i, "item") .. (i % 7 == 0 and "!" or "") end
    return #table.concat(parts, ",")
end

function sort(n)
    local t, x = {}, 12345
    for i = 1, n do x = x * 16807 % 2147483647 t[i] = x end
    table.sort(t, function(a, b) return a > b end)
    return t[1]
end

function closures(n)
    local fs = {}
    for i = 1, n do local k = i * 2 fs[i] = function(y) return k + y end end
    local s = 0
    for i = 1, n do s = s + fs[i](i) end
    return s
end
)lua";

struct Fixture {
    Fixture() : quiet(true) {
        state = std::make_unique<LuaState>();
        state->DoString(kScripts, "=bench");
        std::fprintf(stderr, "VM: %s\n", LuaVm::Name());
    }
    LogCapture quiet;
    std::unique_ptr<LuaState> state;
};

Fixture& Shared() {
    static Fixture* f = new Fixture();
    return *f;
}

void RunScript(const char* name, int n, benchmark::State& s) {
    LuaState& state = *Shared().state;
    state.SetScriptTimeout(s.range(0) ? 60 : 0);
    auto fn = state.GetFunction(name);
    double result = 0;
    for (auto _ : s) {
        fn->BeginPCall();
        fn->Push(n);
        if (!fn->PCall()) s.SkipWithError("the script failed");
        result = fn->Result(0).ToNumber();
        fn->EndPCall();
    }
    benchmark::DoNotOptimize(result);
    state.SetScriptTimeout(0);
}

void BM_FibScript(benchmark::State& s) {
    RunScript("fib", kFib, s);
}
void BM_StringsScript(benchmark::State& s) {
    RunScript("strings", kPieces, s);
}
void BM_SortScript(benchmark::State& s) {
    RunScript("sort", kSorted, s);
}
void BM_ClosuresScript(benchmark::State& s) {
    RunScript("closures", kClosures, s);
}
BENCHMARK(BM_FibScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosuresScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The references: the same work in C++, written as plainly as the scripts (numbers as doubles, a
// comparator through a function object, closures as std::function).
[[gnu::noinline]] double Fib(double n) {
    return n < 2 ? n : Fib(n - 1) + Fib(n - 2);
}

void BM_FibCpp(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(Fib(kFib));
}

void BM_StringsCpp(benchmark::State& s) {
    for (auto _ : s) {
        std::vector<std::string> parts;
        for (int i = 1; i <= kPieces; ++i) {
            char piece[32];
            std::snprintf(piece, sizeof piece, "%d:%s", i, "item");
            parts.push_back(std::string(piece) + (i % 7 == 0 ? "!" : ""));
        }
        std::string joined;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) joined += ',';
            joined += parts[i];
        }
        benchmark::DoNotOptimize(joined.size());
    }
}

void BM_SortCpp(benchmark::State& s) {
    const std::function<bool(double, double)> greater = [](double a, double b) { return a > b; };
    for (auto _ : s) {
        std::vector<double> t;
        double x = 12345;
        for (int i = 0; i < kSorted; ++i) {
            x = static_cast<double>(static_cast<long long>(x) * 16807 % 2147483647);
            t.push_back(x);
        }
        std::sort(t.begin(), t.end(), greater);
        benchmark::DoNotOptimize(t.front());
    }
}

void BM_ClosuresCpp(benchmark::State& s) {
    for (auto _ : s) {
        std::vector<std::function<double(double)>> fs;
        for (int i = 1; i <= kClosures; ++i) {
            const double k = i * 2.0;
            fs.emplace_back([k](double y) { return k + y; });
        }
        double sum = 0;
        for (int i = 1; i <= kClosures; ++i) sum += fs[i - 1](i);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FibCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosuresCpp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
