/*
 * Keeps the running tweens in one process-wide state and steps them in list order. Two depth
 * counters hold the rules together: while a walk is open, Add sends new tweens to the pending
 * list, and while a walk or user code is open, Compact does nothing. Killing therefore just marks
 * a tween; the outermost Compact later removes it, merges the pending ones and releases callbacks.
 * Update compacts before and after its walk, and the kill functions compact after theirs.
 */
#include "engine/tween/TweenManager.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "engine/core/Log.h"
#include "engine/tween/Tween.h"

namespace Engine::Tweening {

namespace {

constexpr std::uint64_t DEFAULT_SEED = 0x51A7E5EEDull;

struct State {
    std::vector<std::shared_ptr<Tween>> tweens;
    // Created during a walk; joins `tweens` once the walk is over.
    std::vector<std::shared_ptr<Tween>> pending;
    // Pending tweens being moved into `tweens` (kept to reuse its storage).
    std::vector<std::shared_ptr<Tween>> incoming;
    // Dropped tweens wait here until the lists are whole again, so the user captures their release runs
    // never see a list half-changed.
    std::vector<std::shared_ptr<Tween>> dropped;
    int walkDepth = 0;
    int userDepth = 0;
    // Finished updates; compared with a tween's mBornAtUpdate to tell whether it was added since
    // the last one.
    std::uint64_t updates = 0;
    bool firstStepNextFrame = false;
    std::uint64_t random = DEFAULT_SEED;
};

// Built on first use, so it is ready even for a call made during static initialization.
State& S() {
    static State state;
    return state;
}

// A NaN or infinite frame time added to a tween's clock would stay there for good, so it counts as
// 0.
double FrameTime(float seconds) {
    return seconds > 0 && std::isfinite(seconds) ? seconds : 0.0;
}

// A nested tween counts as not alive here, since its sequence drives it and the manager must let
// go of it.
bool Alive(const Tween& tween) {
    return tween.IsActive() && !tween.IsNested();
}

}  // namespace

TweenManager::UserCodeScope::UserCodeScope() {
    ++S().userDepth;
}
// Running in a destructor, the decrement also happens when a callback throws; otherwise Update
// would refuse to run from then on.
TweenManager::UserCodeScope::~UserCodeScope() {
    --S().userDepth;
}
TweenManager::WalkScope::WalkScope() {
    ++S().walkDepth;
}
TweenManager::WalkScope::~WalkScope() {
    --S().walkDepth;
}

// Uses MarkKilled rather than Kill(true), so no further callbacks of the failing tween run, and
// the walk goes on to the next tween.
template <class F>
void TweenManager::Guarded(Tween& tween, const char* what, F&& operation) {
    try {
        operation();
    } catch (const std::exception& e) {
        Log::Error(std::string("Tween ") + std::to_string(tween.Id()) + " killed: " + what +
                   " threw: " + e.what());
        tween.MarkKilled();
    } catch (...) {
        Log::Error(std::string("Tween ") + std::to_string(tween.Id()) + " killed: " + what + " threw");
        tween.MarkKilled();
    }
}

void TweenManager::Update(float deltaTime, float unscaledDeltaTime) {
    State& s = S();
    if (s.walkDepth > 0 || s.userDepth > 0) {
        Log::Error("TweenManager::Update called from inside a tween callback; ignored");
        return;
    }
    // Takes in tweens left pending by the previous Compact and drops those killed between frames.
    Compact();
    const double scaled = FrameTime(deltaTime);
    const double unscaled = FrameTime(unscaledDeltaTime);
    {
        WalkScope walk;
        // The list does not change during the walk (see the header), so indices stay valid.
        const size_t count = s.tweens.size();
        for (size_t i = 0; i < count; ++i) {
            Tween& tween = *s.tweens[i];
            // Checked at its turn, because a callback earlier in this walk may have killed the
            // tween or put it in a sequence.
            if (!Alive(tween)) continue;
            // A tween added while updates is 7 is skipped by the Update that still reads 7 and
            // stepped by the next, which reads 8.
            if (s.firstStepNextFrame && tween.mBornAtUpdate == s.updates) continue;
            Guarded(tween, "a step", [&] {
                // The link is asked even for paused or completed tweens, so they too are dropped
                // once their object is gone.
                if (!tween.LinkAlive()) {
                    tween.MarkKilled();
                } else if (!tween.mPaused && !tween.mComplete) {
                    tween.Step(tween.mIgnoreTimeScale ? unscaled : scaled);
                }
            });
        }
    }
    ++s.updates;
    Compact();
}

void TweenManager::SetFirstStepNextFrame(bool on) { S().firstStepNextFrame = on; }

int TweenManager::KillAll(bool complete) {
    State& s = S();
    int killed = 0;
    {
        WalkScope walk;
        auto killIn = [&](std::vector<std::shared_ptr<Tween>>& list) {
            const size_t count = list.size();
            for (size_t i = 0; i < count; ++i) {
                // Held by a copied pointer because a callback may add a tween to pending, which
                // can move that list's storage. Tweens created during the first list's pass are
                // killed by the second, as its size is read later.
                std::shared_ptr<Tween> tween = list[i];
                if (!Alive(*tween)) continue;
                ++killed;
                Guarded(*tween, "KillAll", [&] { tween->Kill(complete); });
            }
        };
        killIn(s.tweens);
        killIn(s.pending);
    }
    Compact();
    return killed;
}

int TweenManager::Kill(std::int64_t targetId, bool complete) {
    // 0 is the default target, so matching it would kill the tweens that were given none.
    if (targetId == 0) return 0;
    State& s = S();
    int killed = 0;
    {
        WalkScope walk;
        auto killIn = [&](std::vector<std::shared_ptr<Tween>>& list) {
            const size_t count = list.size();
            for (size_t i = 0; i < count; ++i) {
                std::shared_ptr<Tween> tween = list[i];
                if (!Alive(*tween) || tween->TargetId() != targetId) continue;
                ++killed;
                Guarded(*tween, "Kill", [&] { tween->Kill(complete); });
            }
        };
        killIn(s.tweens);
        killIn(s.pending);
    }
    Compact();
    return killed;
}

// Pending tweens are counted as well, so one created inside a callback shows up at once.
int TweenManager::TotalPlayingTweens() {
    int playing = 0;
    for (const auto* list : {&S().tweens, &S().pending}) {
        for (const auto& tween : *list) {
            if (!tween->IsNested() && tween->IsPlaying()) ++playing;
        }
    }
    return playing;
}

int TweenManager::TotalActiveTweens() {
    int active = 0;
    for (const auto* list : {&S().tweens, &S().pending}) {
        for (const auto& tween : *list) {
            if (Alive(*tween)) ++active;
        }
    }
    return active;
}

void TweenManager::Clear() {
    State& s = S();
    for (const auto* list : {&s.tweens, &s.pending}) {
        for (const auto& tween : *list) {
            if (!tween->IsNested()) tween->MarkKilled();
        }
    }
    Compact();
}

void TweenManager::SetSeed(std::uint64_t seed) {
    S().random = seed;
}

float TweenManager::Random() {
    // splitmix64: small, fast, and the same on every platform.
    std::uint64_t z = (S().random += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 24 bits, which a float holds exactly; the largest result is 16777215/16777216,
    // so 1 is not reached.
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

void TweenManager::Add(std::shared_ptr<Tween> tween) {
    if (!tween) return;
    State& s = S();
    tween->mBornAtUpdate = s.updates;
    (s.walkDepth > 0 ? s.pending : s.tweens).push_back(std::move(tween));
}

// Works in two phases: first the lists are rebuilt, then the dropped tweens are released. Called
// with a walk or user code on the stack it returns at once and leaves the work to a later call.
void TweenManager::Compact() {
    State& s = S();
    if (s.walkDepth > 0 || s.userDepth > 0) return;
    // Releasing captures can run user destructors; the open walk sends tweens they add to pending
    // and turns a nested Compact into a no-op.
    WalkScope walk;
    for (auto& tween : s.tweens) {
        if (!Alive(*tween)) s.dropped.push_back(std::move(tween));
    }
    // The moved-out entries are now null; erasing them keeps the survivors in their stepping
    // order.
    std::erase(s.tweens, nullptr);
    s.incoming.swap(s.pending);
    // A tween killed or nested while still pending goes straight to dropped without entering the
    // main list.
    for (auto& tween : s.incoming) (Alive(*tween) ? s.tweens : s.dropped).push_back(std::move(tween));
    s.incoming.clear();
    // The lists are whole again; only now may user captures run (and create tweens, which go pending).
    // A nested tween now belongs to its sequence; only dead ones lose their callbacks.
    for (size_t i = 0; i < s.dropped.size(); ++i) {
        if (!s.dropped[i]->IsNested()) s.dropped[i]->Release();
    }
    s.dropped.clear();
}

}  // namespace Engine::Tweening
