/*
 * Turns elapsed time into a tween's visible state. Step adds frame time to the local clock, and
 * GotoLocal converts that into a loop number and the seconds within the loop, which the subclass
 * shows through ApplyLoop; Complete and a completing Kill take the same path with toEnd set. Start
 * capture, value write and callbacks run in a fixed order. User code may kill or move the tween in
 * between, so GotoLocal checks mKilled and mGeneration after each of them and stops if either says
 * so.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/tween/TweenManager.h"

namespace Engine::Tweening {

namespace {

std::uint64_t sNextId = 0;

// NaN fails the comparison and infinity the finite check, so both become 0, as negative input
// does.
double NonNegative(double seconds) {
    return seconds > 0 && std::isfinite(seconds) ? seconds : 0;
}

}  // namespace

Tween::Tween(double duration, Ease ease) : mId(++sNextId), mDuration(NonNegative(duration)), mEase(ease) {}

Tween::~Tween() = default;

Tween& Tween::SetTarget(std::int64_t targetId) {
    mTargetId = targetId;
    return *this;
}

// Delay and loop count feed the position computed in GotoLocal, so changing them during play would
// make the tween jump.
void Tween::CheckUnstarted(const char* what) const {
    if (mStarted || mNested) {
        throw std::logic_error(std::string("Tween::") + what + ": tween " + std::to_string(mId) +
                               (mNested ? " is inside a sequence" : " has already started"));
    }
}

Tween& Tween::SetDelay(float seconds) {
    CheckUnstarted("SetDelay");
    mDelay = NonNegative(seconds);
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    CheckUnstarted("SetLoops");
    mLoops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
    mLoopType = type;
    return *this;
}

Tween& Tween::SetEase(Ease ease) {
    mEase = ease;
    return *this;
}

Tween& Tween::SetEase(Ease ease, float overshootOrAmplitude, float period) {
    mEase = ease;
    mOvershoot = overshootOrAmplitude;
    mPeriod = period;
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    mAutoKill = autoKill;
    return *this;
}

Tween& Tween::SetUpdate(bool ignoreTimeScale) {
    mIgnoreTimeScale = ignoreTimeScale;
    return *this;
}

Tween& Tween::SetLink(std::function<bool()> isAlive) {
    mLink = std::move(isAlive);
    return *this;
}

Tween& Tween::OnStart(std::function<void()> callback) {
    mOnStart = std::move(callback);
    ++mCallbackVersion;
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> callback) {
    mOnUpdate = std::move(callback);
    ++mCallbackVersion;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    mOnComplete = std::move(callback);
    ++mCallbackVersion;
    return *this;
}

// With complete set, the tween ends up dead even if its OnComplete restarts it, because MarkKilled
// still follows the jump. If the link is dead, nothing is written and no callback fires.
void Tween::Kill(bool complete) {
    if (mKilled || mNested) return;
    if (complete && !mCompleteFired) {
        if (!LinkAlive()) {
            MarkKilled();
            return;
        }
        GotoLocal(0, true);
        if (mKilled) return;
    }
    MarkKilled();
}

void Tween::Complete() {
    if (mKilled || mNested || mCompleteFired) return;
    if (!LinkAlive()) {
        MarkKilled();
        return;
    }
    GotoLocal(0, true);
}

void Tween::Pause() {
    if (!mNested) mPaused = true;
}

void Tween::Play() {
    if (!mNested) mPaused = false;
}

// mStarted stays set, so OnStart does not fire again. The new generation makes a GotoLocal further
// up the stack, such as one running OnComplete, give up before it auto-kills the restarted tween.
void Tween::Restart() {
    if (mKilled || mNested) return;
    ++mGeneration;
    mLocal = 0;
    mComplete = false;
    mCompleteFired = false;
    mPaused = false;
    // Read before mPosition is reset: a tween still in its delay has shown nothing, so there is
    // nothing to rewind.
    bool shown = mStarted && mPosition >= 0;
    mPosition = -1;
    if (shown) {
        TweenManager::UserCodeScope scope;
        ApplyStart();
    }
}

void Tween::MarkKilled() {
    mKilled = true;
}

// A callback may capture a shared_ptr to its own tween; emptying the slots breaks that cycle.
void Tween::Release() {
    mLink = nullptr;
    mOnStart = nullptr;
    mOnUpdate = nullptr;
    mOnComplete = nullptr;
}

bool Tween::LinkAlive() {
    if (!mLink) return true;
    TweenManager::UserCodeScope scope;
    return mLink();
}

// Zero duration is tested first, so an endless loop of nothing has length 0 and completes on its
// first step. Otherwise 0.5 s with 3 loops gives 1.5.
double Tween::TotalLength() const {
    if (mDuration <= 0) return 0;
    if (mLoops < 0) return std::numeric_limits<double>::infinity();
    return mDuration * mLoops;
}

double Tween::FullLength() const {
    return mDelay + TotalLength();
}

void Tween::Step(double deltaTime) {
    mLocal += deltaTime;
    GotoLocal(mLocal);
}

void Tween::Fire(std::function<void()>& slot) {
    if (!slot) return;
    // The callback runs from a local so that it may replace itself safely; it is put back unless it was
    // replaced meanwhile. Moving a std::function does not allocate.
    unsigned version = mCallbackVersion;
    std::function<void()> callback = std::move(slot);
    slot = nullptr;
    callback();
    if (mCallbackVersion == version && !slot) slot = std::move(callback);
}

void Tween::GotoLocal(double local, bool toEnd) {
    TweenManager::UserCodeScope scope;
    double p = local - mDelay;
    // Written as a negated comparison so that NaN counts as before the start too.
    if (!toEnd && !(p >= 0)) {
        // Before the start: a started tween rewinds to its start values (a sequence going backwards).
        if (mStarted && mPosition >= 0) {
            ++mGeneration;
            mPosition = -1;
            mComplete = false;
            mCompleteFired = false;
            ApplyStart();
        }
        return;
    }

    const unsigned generation = ++mGeneration;
    if (!mStarted) {
        // Set before the getter runs, so a nested GotoLocal cannot capture the start values a
        // second time.
        mStarted = true;
        CaptureStart();
        if (Interrupted(generation)) return;
        Fire(mOnStart);
        if (Interrupted(generation)) return;
    }

    const double total = TotalLength();
    bool atEnd = toEnd || p >= total;
    double loop = 0, inLoop = 0;
    if (mDuration <= 0) {
        p = 0;
        atEnd = true;
    } else if (atEnd) {
        // An endless tween has no last position, so it ends the loop it is in: with duration 2 and
        // mPosition 5, loop is 2 and p becomes 6.
        if (std::isinf(total)) {
            loop = mPosition > 0 ? std::floor(mPosition / mDuration) : 0;
            p = (loop + 1) * mDuration;
        } else {
            // The end belongs to the last loop, not to the start of the next: 3 loops of 2 s end
            // at loop 2 with inLoop 2, not loop 3 with inLoop 0.
            loop = mLoops - 1;
            p = total;
        }
        inLoop = mDuration;
    } else {
        loop = std::floor(p / mDuration);
        // For duration 2 and p 5, this gives loop 2 and inLoop 1; the min keeps rounding from
        // passing the loop's end.
        inLoop = std::min(p - loop * mDuration, mDuration);
    }

    // A position already shown is not written again, so a finished child of a sequence leaves the value
    // alone for the tweens after it.
    if (p != mPosition || atEnd != mComplete) {
        mPosition = p;
        mComplete = atEnd;
        ApplyLoop(loop, inLoop, atEnd);
        if (Interrupted(generation)) return;
        Fire(mOnUpdate);
        if (Interrupted(generation)) return;
    }
    if (atEnd && !mCompleteFired) {
        // Set before the callback, so calling Complete or Kill(true) inside it does not fire it
        // again.
        mCompleteFired = true;
        Fire(mOnComplete);
        if (Interrupted(generation)) return;
        // A nested tween stays alive because its sequence may still rewind it.
        if (mAutoKill && !mNested) MarkKilled();
    }
}

}  // namespace Engine::Tweening
