#pragma once
// The single stepping point of the tween library. The frame loop calls Update once per frame; nothing
// else steps tweens. Main thread only.
//
// The manager owns every top-level tween until it is killed (auto-kill kills it on completion). Its list
// is never changed while it is walked: a tween created during a walk waits in a pending list and is first
// stepped on the next Update, and killed tweens are only marked, then dropped once no tween code is on the
// stack. So a callback may create, kill or complete any tween, itself included, without a tween being
// skipped or stepped twice.
#include <cstdint>
#include <memory>
#include <vector>

namespace Engine::Tweening {

class Tween;

class TweenManager {
public:
    // Steps every playing tween, with deltaTime, or unscaledDeltaTime for tweens set to ignore the time
    // scale. Negative or non-finite times count as 0. Calling it from inside a tween callback logs an
    // error and does nothing.
    static void Update(float deltaTime, float unscaledDeltaTime);

    // Kills every tween; with complete = true each jumps to its end and fires OnComplete first.
    // Returns how many were killed.
    static int KillAll(bool complete = false);
    // Kills the top-level tweens set to this target (tweens inside sequences are not searched);
    // 0 matches nothing. Returns how many were killed.
    static int Kill(std::int64_t targetId, bool complete = false);

    // Top-level tweens that are active, not paused and not complete (waiting out a delay counts).
    static int TotalPlayingTweens();
    // Top-level tweens not yet killed.
    static int TotalActiveTweens();

    // Drops every tween without callbacks (tests). From inside a tween callback it only kills them.
    static void Clear();

    // Seeds the random source shakes draw from, so a run can be repeated.
    static void SetSeed(std::uint64_t seed);
    // Uniform in [0, 1), from the seeded source.
    static float Random();

    // Hands a tween to the manager; the factories in Tweening.h call it.
    static void Add(std::shared_ptr<Tween> tween);
    // With a frame loop calling Update once per frame: a tween is first stepped in the frame after the one
    // that created it, so it runs its full duration from the moment it was made (off by default: the
    // first Update after creation steps it).
    static void SetFirstStepNextFrame(bool on);

private:
    friend class Tween;
    friend class Sequence;

    // Marks tween code (callbacks, getters, setters, links) running, so nothing it might still be using
    // is released under it and Update is not re-entered.
    class UserCodeScope {
    public:
        UserCodeScope();
        ~UserCodeScope();
        UserCodeScope(const UserCodeScope&) = delete;
        UserCodeScope& operator=(const UserCodeScope&) = delete;
    };
    // Marks a walk over the manager's lists in progress.
    class WalkScope {
    public:
        WalkScope();
        ~WalkScope();
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
    };

    static void Compact();
    // Runs one manager operation on a tween; an exception from its callbacks is logged and kills it.
    template <class F>
    static void Guarded(Tween& tween, const char* what, F&& operation);
};

}  // namespace Engine::Tweening
