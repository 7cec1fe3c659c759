/*
 * Keeps a sorted list of child tweens and moves them together along one time axis. The building
 * methods go through Add or change mDuration directly, and CheckOpen refuses them once the
 * sequence is started, nested or killed. During playback ApplyLoop turns a loop number and a time
 * within it into a timeline position, and MoveTo passes that position to each child as local time.
 * Children can run callbacks that interrupt the sequence, so the generation read at the start of a
 * step is checked between children, and a step that was interrupted stops there.
 */
#include "engine/tween/Sequence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Engine::Tweening {

namespace {

// Negative, NaN and infinite times all count as 0.
double Seconds(float value) {
    return value > 0 && std::isfinite(value) ? value : 0.0;
}

// A point on the timeline that only calls back: a tween of length 0 whose OnComplete is the callback.
class CallbackTween final : public Tween {
public:
    explicit CallbackTween(std::function<void()> callback) : Tween(0, Ease::Linear) {
        OnComplete(std::move(callback));
    }

private:
    void CaptureStart() override {}
    void ApplyLoop(double, double, bool) override {}
    void ApplyStart() override {}
};

}  // namespace

Sequence::Sequence() : Tween(0, Ease::Linear) {}

Sequence::~Sequence() = default;

void Sequence::CheckOpen(const char* what) const {
    if (mStarted || mNested || mKilled) {
        const char* why =
            mKilled ? "has been killed" : (mNested ? "is inside another sequence" : "has already started");
        throw std::logic_error(std::string("Sequence::") + what + ": sequence " + std::to_string(Id()) + " " +
                               why);
    }
}

// All checks come before the first change, so a throw leaves both the tween and the timeline as
// they were.
void Sequence::Add(double at, std::shared_ptr<Tween> tween, const char* what) {
    CheckOpen(what);
    const std::string where = std::string("Sequence::") + what + ": ";
    if (!tween) throw std::invalid_argument(where + "no tween given");
    // Only direct self-insertion needs a test: once B sits in A, CheckOpen stops B from taking A.
    if (tween.get() == this) throw std::invalid_argument(where + "a sequence cannot contain itself");
    const std::string name = "tween " + std::to_string(tween->Id());
    if (tween->mNested) throw std::logic_error(where + name + " is already inside a sequence");
    if (tween->mKilled) throw std::logic_error(where + name + " has been killed");
    if (tween->mStarted) throw std::logic_error(where + name + " has already started");
    if (std::isinf(tween->FullLength())) throw std::invalid_argument(where + name + " loops forever");

    tween->mNested = true;
    mDuration = std::max(mDuration, at + tween->FullLength());
    // upper_bound finds the place after equal start times, which keeps ties in insertion order:
    // with items at 0, 1, 1, 2, a new one at 1 goes to index 3.
    auto later = std::upper_bound(mItems.begin(), mItems.end(), at,
                                  [](double t, const Item& item) { return t < item.at; });
    mItems.insert(later, Item{std::move(tween), at});
}

Sequence& Sequence::Append(std::shared_ptr<Tween> tween) {
    // Read first, because Add grows mDuration. Appending lengths 2 and 3 puts them at 0 and 2, and
    // a following Join starts at 2.
    double at = mDuration;
    Add(at, std::move(tween), "Append");
    mLastStart = at;
    return *this;
}

Sequence& Sequence::Join(std::shared_ptr<Tween> tween) {
    Add(mLastStart, std::move(tween), "Join");
    return *this;
}

Sequence& Sequence::Insert(float atTime, std::shared_ptr<Tween> tween) {
    double at = Seconds(atTime);
    Add(at, std::move(tween), "Insert");
    mLastStart = at;
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    CheckOpen("AppendInterval");
    // No item is stored; the gap exists only because the next Append starts at the larger
    // mDuration.
    mDuration += Seconds(seconds);
    return *this;
}

Sequence& Sequence::PrependInterval(float seconds) {
    CheckOpen("PrependInterval");
    double shift = Seconds(seconds);
    // Every start moves by the same amount, so the list stays sorted. mLastStart moves too, or a
    // later Join would miss its partner.
    for (Item& item : mItems) item.at += shift;
    mLastStart += shift;
    mDuration += shift;
    return *this;
}

// mLastStart is left alone, so a Join after a callback still lines up with the last tween.
Sequence& Sequence::AppendCallback(std::function<void()> callback) {
    Add(mDuration, std::make_shared<CallbackTween>(std::move(callback)), "AppendCallback");
    return *this;
}

Sequence& Sequence::InsertCallback(float atTime, std::function<void()> callback) {
    Add(Seconds(atTime), std::make_shared<CallbackTween>(std::move(callback)), "InsertCallback");
    return *this;
}

// Loops count from 0, so under Yoyo the odd ones run backwards.
bool Sequence::Backward(double loop) const {
    return GetLoopType() == LoopType::Yoyo && std::fmod(loop, 2.0) != 0;
}

double Sequence::EasedTime(double t) const {
    if (mEase == Ease::Linear || mDuration <= 0) return t;
    float eased = Evaluate(mEase, static_cast<float>(t), static_cast<float>(mDuration), mOvershoot, mPeriod);
    // Back and Elastic eases leave 0..1; the clamp holds the timeline at its ends, so 1.1 on a 4
    // second timeline gives 4, not 4.4.
    return std::clamp(mDuration * eased, 0.0, mDuration);
}

void Sequence::CaptureStart() {
    mTime = 0;
    mLoop = 0;
}

void Sequence::ApplyLoop(double loop, double inLoop, bool) {
    const unsigned generation = Generation();
    // With Yoyo and a length of 3, going from loop 0 to loop 1 at inLoop 1 first moves to 3, then
    // back to 2. Only the loop being left is finished, however many were crossed.
    if (loop != mLoop) {
        // Finish the loop being left, so its tweens end on their end values and its callbacks fire.
        if (!MoveTo(Backward(mLoop) ? 0 : mDuration, generation)) return;
        if (GetLoopType() == LoopType::Restart && !Rewind(generation)) return;
        mLoop = loop;
    }
    MoveTo(EasedTime(Backward(loop) ? mDuration - inLoop : inLoop), generation);
}

bool Sequence::MoveTo(double s, unsigned generation) {
    const bool forward = s >= mTime;
    // At the very end every child goes to its own end, whatever rounding the start times carry.
    const bool atEnd = s >= mDuration;
    auto visit = [&](Item& item) {
        Tween& child = *item.tween;
        // Returning true means carry on: a dead child does not stop its siblings.
        if (child.mKilled) return true;
        if (!child.LinkAlive()) {
            child.MarkKilled();
            return !Interrupted(generation);
        }
        if (Interrupted(generation)) return false;
        // Children not reached yet get a negative local time.
        child.GotoLocal(atEnd ? child.FullLength() : s - item.at);
        return !Interrupted(generation);
    };
    if (forward) {
        for (size_t i = 0; i < mItems.size(); ++i) {
            if (!visit(mItems[i])) return false;
        }
    } else {
        for (size_t i = mItems.size(); i-- > 0;) {
            if (!visit(mItems[i])) return false;
        }
    }
    // Reached only when no child interrupted the step, so mTime never claims a position some
    // children have not been given.
    mTime = s;
    return true;
}

bool Sequence::Rewind(unsigned generation) {
    for (size_t i = mItems.size(); i-- > 0;) {
        Tween& child = *mItems[i].tween;
        if (child.mKilled) continue;
        // Minus infinity lies before the start of any child, whatever its delay. Going from last
        // to first matters when two tweens share a property: for 0 to 5 and then 5 to 9, the later
        // one restores 5 and the earlier one then restores 0.
        child.GotoLocal(-std::numeric_limits<double>::infinity());
        if (Interrupted(generation)) return false;
    }
    mTime = 0;
    return true;
}

void Sequence::ApplyStart() {
    Rewind(Generation());
    mTime = 0;
    mLoop = 0;
}

void Sequence::MarkKilled() {
    Tween::MarkKilled();
    // The call is virtual, so a nested sequence passes the kill on to its own children.
    for (Item& item : mItems) item.tween->MarkKilled();
}

void Sequence::Release() {
    Tween::Release();
    for (Item& item : mItems) item.tween->Release();
    mItems.clear();
}

}  // namespace Engine::Tweening
