#pragma once
// The base of everything the tween library plays: timing (delay, duration, loops), ease, life cycle and
// callbacks. Tweener drives one value; Sequence plays other tweens on a timeline.
//
// A tween's life: created (through the factories in Tweening.h, which hand it to the TweenManager),
// waiting out its delay, started (start values are read at that moment), playing, complete. With
// auto-kill on (the default) a complete tween is killed right after its OnComplete; a killed tween is
// never stepped again and the manager drops it, releasing its callbacks, at the end of the frame.
//
// Position model: the tween's state is a function of its time, so any step can jump straight to any
// time (a long frame finishes the tween exactly on its end value) and a sequence can rewind its
// children. Each step writes the value at most once and fires OnUpdate once; OnComplete fires once per
// play.
//
// A tween inside a sequence is driven by it alone: Kill, Complete, Pause, Play and Restart on a nested
// tween do nothing; control the sequence instead.
#include <cstdint>
#include <functional>

#include "engine/tween/Ease.h"

namespace Engine::Tweening {

enum class LoopType {
    Restart,  // every loop plays from the start again
    Yoyo,     // odd loops play backwards, retracing the curve
};

class Tween {
public:
    virtual ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // Unique for the life of the process; never 0.
    std::uint64_t Id() const { return mId; }
    // The object the tween animates, for TweenManager::Kill(targetId); 0 means none.
    std::int64_t TargetId() const { return mTargetId; }
    Tween& SetTarget(std::int64_t targetId);

    // Seconds to wait before starting. Throws std::logic_error once started or inside a sequence.
    Tween& SetDelay(float seconds);
    // Number of plays; -1 (or any negative) loops forever, 0 counts as 1. Ignored for a duration of 0.
    // Throws std::logic_error once started or inside a sequence.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // Unset means the library default (OutQuad); see Ease.h for the parameters.
    Tween& SetEase(Ease ease);
    Tween& SetEase(Ease ease, float overshootOrAmplitude, float period = 0);
    // When on (the default), the tween is killed as soon as it completes.
    Tween& SetAutoKill(bool autoKill);
    // True steps the tween with the unscaled frame time.
    Tween& SetUpdate(bool ignoreTimeScale);
    // Asked before every step; once it answers false the tween is killed silently (no value written,
    // no callbacks), so a tween never writes to a destroyed object.
    Tween& SetLink(std::function<bool()> isAlive);

    // Called once when the delay is over and the start values have been read.
    Tween& OnStart(std::function<void()> callback);
    // Called after every step that wrote a value.
    Tween& OnUpdate(std::function<void()> callback);
    // Called once when the tween reaches its end (after the last OnUpdate).
    Tween& OnComplete(std::function<void()> callback);

    // Stops the tween for good; with complete = true it first jumps to the end and fires OnComplete
    // (unless it already did).
    void Kill(bool complete = false);
    // Jumps to the end and fires OnComplete; an infinite loop ends its current loop.
    void Complete();
    void Pause();
    void Play();
    // Back to the start (its delay included) and playing; start values read at the first start are kept.
    void Restart();

    // Not killed.
    bool IsActive() const { return !mKilled; }
    // Active, not paused and not yet complete.
    bool IsPlaying() const { return !mKilled && !mPaused && !mComplete; }
    bool IsComplete() const { return mComplete; }
    bool IsNested() const { return mNested; }

    float Duration() const { return static_cast<float>(mDuration); }
    float Delay() const { return static_cast<float>(mDelay); }
    int Loops() const { return mLoops; }
    Ease GetEase() const { return mEase; }

protected:
    Tween(double duration, Ease ease);

    // Reads the start values; called once, when the tween starts.
    virtual void CaptureStart() = 0;
    // Shows the state at `inLoop` seconds into loop number `loop` (both whole numbers kept in double);
    // `atEnd` is set on the final position.
    virtual void ApplyLoop(double loop, double inLoop, bool atEnd) = 0;
    // Shows the state before the first step (a rewind).
    virtual void ApplyStart() = 0;
    virtual void MarkKilled();
    // Drops every callback and value accessor; the tween is dead and will not be stepped again.
    virtual void Release();

    // True when the step that took `generation` must stop: the tween was killed, or a callback moved it.
    bool Interrupted(unsigned generation) const { return mKilled || mGeneration != generation; }
    bool Started() const { return mStarted; }
    unsigned Generation() const { return mGeneration; }
    // Delay plus every loop: the local time at which the tween ends (infinite for endless loops).
    double FullLength() const;
    LoopType GetLoopType() const { return mLoopType; }
    float Overshoot() const { return mOvershoot; }
    float Period() const { return mPeriod; }
    // Nested tweens take their duration from their items (sequences); only before starting.
    void SetDurationUnstarted(double duration) { mDuration = duration; }

    // Moves to `local` seconds since the tween was first stepped (its delay included); toEnd jumps to
    // the end whatever the time.
    void GotoLocal(double local, bool toEnd = false);
    // Asks the link; false when the tween must die.
    bool LinkAlive();

private:
    friend class Sequence;
    friend class TweenManager;

    double TotalLength() const;
    void Step(double deltaTime);
    void Fire(std::function<void()>& slot);
    void CheckUnstarted(const char* what) const;

    std::uint64_t mId;
    std::int64_t mTargetId = 0;
    double mDuration;
    double mDelay = 0;
    int mLoops = 1;
    LoopType mLoopType = LoopType::Restart;
    Ease mEase;
    float mOvershoot = DEFAULT_OVERSHOOT;
    float mPeriod = 0;
    bool mAutoKill = true;
    bool mIgnoreTimeScale = false;

    std::function<bool()> mLink;
    std::function<void()> mOnStart;
    std::function<void()> mOnUpdate;
    std::function<void()> mOnComplete;
    // Bumped by every callback setter, so a callback that replaces itself is not put back afterwards.
    unsigned mCallbackVersion = 0;

    // Local time of a top-level tween (its delay included).
    double mLocal = 0;
    // Time after the delay last shown; -1 before the first step and after a rewind.
    double mPosition = -1;
    // Bumped whenever the tween is moved, so an outer step notices a callback moved it.
    unsigned mGeneration = 0;
    bool mStarted = false;
    bool mComplete = false;
    bool mCompleteFired = false;
    // The manager's update count when the tween was added (see TweenManager::SetFirstStepNextFrame).
    std::uint64_t mBornAtUpdate = 0;
    bool mPaused = false;
    bool mKilled = false;
    bool mNested = false;
};

}  // namespace Engine::Tweening
