#pragma once
// A timeline of tweens, intervals and callbacks, played as one tween. The sequence owns the tweens put
// into it and steps them itself; they leave the manager's list and cannot be controlled on their own.
//
// Each nested tween starts (reads its start values) when the timeline reaches it, its own delay included,
// and is written only while the timeline moves through it; so two tweens after each other on the same
// property hand over cleanly. Tweens starting at the same time are stepped in the order they were added.
// The sequence's OnComplete fires after every nested tween and callback has finished.
//
// A sequence's ease maps its whole timeline and defaults to Linear. Loops replay the timeline: Restart
// rewinds every nested tween to its start values first (in reverse order), Yoyo plays it backwards.
// Callbacks fire when the timeline passes them going forwards. A frame longer than a whole loop skips
// the callbacks of the loops it jumps over.
//
// The timeline is fixed once the sequence starts or is put inside another sequence: adding to it then
// throws std::logic_error.
#include <functional>
#include <memory>
#include <vector>

#include "engine/tween/Tween.h"

namespace Engine::Tweening {

class Sequence final : public Tween {
public:
    // Empty; create sequences with NewSequence() in Tweening.h, which hands them to the manager.
    Sequence();
    ~Sequence() override;

    // Adds a tween at the current end of the timeline.
    Sequence& Append(std::shared_ptr<Tween> tween);
    // Adds a tween at the start time of the last tween added with Append, Join or Insert (0 if none).
    Sequence& Join(std::shared_ptr<Tween> tween);
    // Adds a tween at `atTime` seconds; the timeline grows if it ends later.
    Sequence& Insert(float atTime, std::shared_ptr<Tween> tween);
    // Adds an empty stretch at the end.
    Sequence& AppendInterval(float seconds);
    // Adds an empty stretch at the start, moving everything later.
    Sequence& PrependInterval(float seconds);
    // Calls `callback` when the timeline reaches its current end.
    Sequence& AppendCallback(std::function<void()> callback);
    // Calls `callback` when the timeline reaches `atTime`.
    Sequence& InsertCallback(float atTime, std::function<void()> callback);

private:
    struct Item {
        std::shared_ptr<Tween> tween;
        double at;
    };

    void CaptureStart() override;
    void ApplyLoop(double loop, double inLoop, bool atEnd) override;
    void ApplyStart() override;
    void MarkKilled() override;
    void Release() override;

    void CheckOpen(const char* what) const;
    void Add(double at, std::shared_ptr<Tween> tween, const char* what);
    bool Contains(const Tween& tween) const;
    bool Backward(double loop) const;
    double EasedTime(double t) const;
    // Moves the timeline to `s`, stepping nested tweens in time order (reverse order going back);
    // false when a callback interrupted the step that took `generation`.
    bool MoveTo(double s, unsigned generation);
    bool Rewind(unsigned generation);

    std::vector<Item> mItems;  // sorted by start time, ties in insertion order
    double mLength = 0;
    double mLastStart = 0;
    double mTime = 0;
    double mLoop = 0;
};

}  // namespace Engine::Tweening
