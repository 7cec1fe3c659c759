/*
 * Drives a display from a runtime's frame loop: the input hook pumps window events and then sends
 * scripted ones; the render hook draws the scene, a failure over it, and saves screenshots.
 * Scripted events are either plain, with frames of the run, or in blocks counted from an anchor, a
 * game start or a log line. Marks and log lines from the game set the anchors, and a restart moves
 * the events still to come. Window input can be recorded in the same script form. Detach reports
 * undelivered events, unhooks, and writes the last screenshot and the recording.
 */
#include "engine/render/Player.h"

#include <cstdio>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Input.h"

namespace Engine {

// Shared by the runtime's two hooks and known weakly by the player: when the runtime clears its hooks, the
// player sees that it is no longer attached; when the player goes first, the hooks see null.
struct Player::Hooks {
    Player* player = nullptr;
    int input = 0, render = 0;
};

// What the game's marks and the log sink reach the player through: only the main thread's lines count
// (they land at fixed frames under the fixed-step clock), and a sink called late finds no player.
struct Player::Watch {
    Player* player = nullptr;
    std::thread::id main = std::this_thread::get_id();
};

std::unique_ptr<Player> Player::Open(const PlayerOptions& options, std::string& error) {
    auto display = Display::Open(options.display, error);
    if (!display) return nullptr;
    Screen::SetSize(options.display.width, options.display.height);
    ErrorScreen::Clear();
    return std::unique_ptr<Player>(new Player(options, std::move(display)));
}

Player::Player(const PlayerOptions& options, std::unique_ptr<Display> display)
    : mOptions(options), mDisplay(std::move(display)) {
    mRenderer = std::make_unique<SceneRenderer>(mDisplay->renderer(), mOptions.render);
    if (!mOptions.record.empty()) mDisplay->SetInputObserver([this](const InputEvent& e) { Record(e); });
    const auto& events = mOptions.input;
    while (mPlainEnd < events.size() && events[mPlainEnd].block == 0) ++mPlainEnd;
    bool logAnchors = false;
    // Cuts the anchored part into blocks, each from its anchor up to the next one or the end. With
    // two plain events, an anchor, two events, an anchor and one event, mPlainEnd is 2 and the
    // blocks are {2, 5} and {5, 7}.
    for (size_t i = mPlainEnd; i < events.size(); ++i) {
        if (events[i].kind != InputEvent::Kind::Anchor) continue;
        if (!mBlocks.empty()) mBlocks.back().end = i;
        mBlocks.push_back({i, events.size()});
        logAnchors = logAnchors || events[i].anchor == InputEvent::AnchorKind::Log;
    }
    if (!mBlocks.empty()) mBlockNext = mBlocks[0].anchor + 1;
    if (events.empty() && mOptions.record.empty()) return;
    mWatch = std::make_shared<Watch>();
    mWatch->player = this;
    mMarkListener = GameMarks::Listen([watch = mWatch](GameMark mark) {
        if (watch->player) watch->player->OnMark(mark);
    });
    if (logAnchors)
        mLogSink = Log::AddSink([watch = mWatch](LogLevel, std::string_view text) {
            if (std::this_thread::get_id() == watch->main && watch->player) watch->player->OnLogLine(text);
        });
}

// Detach comes first, while the display is still there to save from. The watch is then emptied
// before the listeners go, so a late call that still holds it finds no player.
Player::~Player() {
    Detach();
    if (mWatch) mWatch->player = nullptr;
    if (mMarkListener) GameMarks::Unlisten(mMarkListener);
    if (mLogSink) Log::RemoveSink(mLogSink);
}

void Player::AttachTo(Runtime& runtime) {
    Unhook();
    auto hooks = std::make_shared<Hooks>();
    hooks->player = this;
    hooks->input = runtime.AddHook(FramePhase::Input, [hooks] {
        if (hooks->player) hooks->player->PumpInput();
    });
    hooks->render = runtime.AddHook(FramePhase::Render, [hooks] {
        if (hooks->player) hooks->player->RenderFrame();
    });
    mHooks = hooks;
    mRuntime = &runtime;
}

void Player::ReportUndelivered() {
    if (mUndeliveredReported) return;
    const auto& events = mOptions.input;
    // Counts the plain events not sent, then the current block from mBlockNext on, then the later
    // blocks whole. With 3 of 5 plain events sent, one event left in the current block and four in
    // the next, left is 2 + 1 + 4 = 7.
    size_t left = mPlainEnd - mNextInput;
    for (size_t b = mBlock; b < mBlocks.size(); ++b)
        for (size_t i = b == mBlock ? mBlockNext : mBlocks[b].anchor + 1; i < mBlocks[b].end; ++i)
            left += events[i].kind != InputEvent::Kind::Anchor;
    if (left == 0) return;
    mUndeliveredReported = true;
    auto lineOf = [](const InputEvent& e) {
        return e.line > 0 ? " (line " + std::to_string(e.line) + ")" : std::string();
    };
    std::string why;
    if (mNextInput < mPlainEnd) {
        const InputEvent& e = events[mNextInput];
        why = "the run ended before frame " + std::to_string(e.frame + mShift) + lineOf(e);
    } else if (mHolding) {
        why = "the game was still restarting (since frame " + std::to_string(mHeldAt) + ")";
    } else if (mAnchorFrame < 0) {
        const InputEvent& a = events[mBlocks[mBlock].anchor];
        why = "the run ended before its anchor " + InputScript::Format(a) + lineOf(a) + " was seen";
    } else {
        const InputEvent& e = events[mBlockNext];
        why = "the run ended before frame " + std::to_string(mAnchorFrame + e.frame) + lineOf(e);
    }
    Log::Warning("Input: " + std::to_string(left) + " scripted events were not delivered: " + why);
}

void Player::Detach() {
    ReportUndelivered();
    Unhook();
    WriteFinal();
    WriteRecording();
}

// Design positions have their origin at the upper left, and only the width sets the scale. On a
// 1080 x 1920 screen with designWidth 720, s is 1.5 and (100, 200) becomes (150, 1920 - 300) =
// (150, 1620). A designWidth of 0 or less gives s = 1.
Vector2 Player::DesignToScreen(Vector2 d) const {
    float s =
        mDisplay->width() / (mOptions.designWidth > 0 ? mOptions.designWidth : float(mDisplay->width()));
    return {d.x * s, float(mDisplay->height()) - d.y * s};
}

Vector2 Player::ScreenToDesign(Vector2 p) const {
    float s =
        mDisplay->width() / (mOptions.designWidth > 0 ? mOptions.designWidth : float(mDisplay->width()));
    return {p.x / s, (float(mDisplay->height()) - p.y) / s};
}

long Player::CurrentFrame() const {
    return mRuntime ? mRuntime->time().frameCount : mFrames + 1;
}

void Player::PumpInput() {
    mDisplay->PumpEvents();
    long frame = CurrentFrame();
    SendScripted(frame);
    if (mRecordDirty && frame - mRecordWrittenAt >= 60) WriteRecording();
}

void Player::SendScripted(long frame) {
    // During the game's restart nothing lands: the old game is gone and the new one not there yet.
    if (mHolding) return;
    const auto& events = mOptions.input;
    // Due means at or before this frame, so events that fell behind go out together, in order.
    // After a restart that took 120 frames, an event for frame 350 goes out at 470.
    while (mNextInput < mPlainEnd && events[mNextInput].frame + mShift <= frame)
        Deliver(events[mNextInput++]);
    // NextBlock sets mAnchorFrame back to -1, so the loop stops after a finished block until the
    // next anchor is seen. An event at +5 of a block anchored at frame 40 goes out at 45.
    while (mBlock < mBlocks.size() && mAnchorFrame >= 0) {
        const Block& b = mBlocks[mBlock];
        while (mBlockNext < b.end && mAnchorFrame + events[mBlockNext].frame <= frame) {
            Deliver(events[mBlockNext++]);
            mBlockStarted = true;
        }
        if (mBlockNext < b.end) break;
        // Delivered whole: the next anchor is looked for from here on.
        NextBlock();
    }
    const bool allSent = mNextInput == mPlainEnd && mBlock >= mBlocks.size();
    // The quit frame is fixed once, when the last event is out: sent in frame 200 with
    // quitAfterInput 30, the quit is requested from frame 230 on. With 0 it is requested in the
    // same frame; a negative value turns this off.
    if (allSent && mOptions.quitAfterInput >= 0 && mQuitAt < 0 && !events.empty())
        mQuitAt = frame + mOptions.quitAfterInput;
    if (mQuitAt >= 0 && frame >= mQuitAt && mRuntime) mRuntime->RequestQuit();
}

void Player::NextBlock() {
    ++mBlock;
    mAnchorFrame = -1;
    mBlockStarted = false;
    if (mBlock < mBlocks.size()) mBlockNext = mBlocks[mBlock].anchor + 1;
}

void Player::Anchor(long frame) {
    mAnchorFrame = frame;
    // Blocks with no events of their own pass at once, so the next anchor may be seen in this frame too.
    while (mBlock < mBlocks.size() && mAnchorFrame >= 0 && mBlockNext == mBlocks[mBlock].end) NextBlock();
}

// Any mark but Restarting is taken as the game's start. A start that ends a restart first moves
// the waiting events, then may anchor a block still waiting for a game start.
void Player::OnMark(GameMark mark) {
    const long frame = CurrentFrame();
    if (mark == GameMark::Restarting) {
        // Repeated marks before the new start keep the first frame, so the whole wait is counted.
        if (!mHolding) mHeldAt = frame;
        mHolding = true;
        return;
    }
    if (!mOptions.record.empty()) {
        // A recording counts from the game's latest start, as its replay will.
        mRecordAnchor = frame;
        mRecorded += "@main\n";
        mRecordDirty = true;
    }
    if (mHolding) {
        mHolding = false;
        const long moved = frame - mHeldAt;
        mShift += moved;
        bool restarted = false;
        if (mBlock < mBlocks.size() && mAnchorFrame >= 0) {
            // A block the old game got nothing of starts again from the new game's start; one that was
            // under way goes on where it was, as much later as the restart took.
            restarted = !mBlockStarted &&
                        mOptions.input[mBlocks[mBlock].anchor].anchor == InputEvent::AnchorKind::Main;
            // Held from frame 300 to 420, a block anchored at 280 and under way now counts from
            // 400; one anchored at the game's start with nothing delivered counts from 420.
            mAnchorFrame = restarted ? frame : mAnchorFrame + moved;
        }
        const bool pending = mNextInput < mPlainEnd || mBlock < mBlocks.size();
        if (pending)
            Log::Info("Input: the game restarted (frames " + std::to_string(mHeldAt) + " to " +
                      std::to_string(frame) + "); the scripted events still to come " +
                      (restarted ? "start again from its new start" : "wait as long"));
    }
    if (mBlock < mBlocks.size() && mAnchorFrame < 0 &&
        mOptions.input[mBlocks[mBlock].anchor].anchor == InputEvent::AnchorKind::Main)
        Anchor(frame);
}

void Player::OnLogLine(std::string_view text) {
    // Only the current block can be anchored, and only once: a matching line logged before its
    // turn is not remembered.
    if (mBlock >= mBlocks.size() || mAnchorFrame >= 0) return;
    const InputEvent& a = mOptions.input[mBlocks[mBlock].anchor];
    if (a.anchor == InputEvent::AnchorKind::Log && text.find(a.text) != std::string_view::npos)
        Anchor(CurrentFrame());
}

void Player::Deliver(const InputEvent& e) {
    // The mouse pointer, as a desktop window sends it.
    switch (e.kind) {
        case InputEvent::Kind::Press:
            Input::SendPointerDown(-1, DesignToScreen(e.position));
            break;
        case InputEvent::Kind::Move:
            Input::SendPointerMove(-1, DesignToScreen(e.position));
            break;
        case InputEvent::Kind::Release:
            Input::SendPointerUp(-1, DesignToScreen(e.position));
            break;
        case InputEvent::Kind::KeyDown:
            Input::SendKeyDown(e.key);
            break;
        case InputEvent::Kind::KeyUp:
            Input::SendKeyUp(e.key);
            break;
        case InputEvent::Kind::Text:
            Input::SendText(e.text);
            break;
        case InputEvent::Kind::Anchor:
            break;
    }
}

void Player::Record(InputEvent e) {
    using K = InputEvent::Kind;
    // Hovering is no input a phone has: moves count only while pressed.
    if (e.kind == K::Move && !mRecordPressed) return;
    if (e.kind == K::Press) mRecordPressed = true;
    if (e.kind == K::Release) {
        if (!mRecordPressed) return;
        mRecordPressed = false;
    }
    e.frame = CurrentFrame();
    // After a game start at frame 120, an event in frame 150 is stored as frame 30 of a block,
    // matching the @main line that OnMark wrote.
    if (mRecordAnchor >= 0) {
        e.block = 1;
        e.frame -= mRecordAnchor;
    }
    if (e.kind == K::Press || e.kind == K::Move || e.kind == K::Release)
        e.position = ScreenToDesign(e.position);
    std::string line = InputScript::Format(e);
    if (line.empty()) return;
    mRecorded += line + "\n";
    mRecordDirty = true;
}

void Player::WriteRecording() {
    // The first call writes even an empty recording, so a run without input still leaves a file.
    if (mOptions.record.empty() || (!mRecordDirty && mRecordWrittenAt > 0)) return;
    mRecordDirty = false;
    mRecordWrittenAt = mRuntime ? mRuntime->time().frameCount : mFrames;
    if (mRecordWrittenAt <= 0) mRecordWrittenAt = 1;
    // This runs from the destructor too, where an exception must not escape. After a failed write,
    // the next one waits until something new is recorded.
    try {
        Files::WriteAtomic(
            mOptions.record,
            "# Input recorded by the player: FRAME EVENT ..., and +N EVENT ... counted from the game's start "
            "at @main (design pixels, docs/input.md)\n" +
                mRecorded);
    } catch (const std::exception& e) {
        Log::Error(std::string("Input: the recording cannot be written: ") + e.what());
    }
}

void Player::Unhook() {
    // When the lock fails, the runtime has dropped its hooks and may be gone, so mRuntime is only
    // cleared, not used.
    if (auto hooks = mHooks.lock()) {
        hooks->player = nullptr;
        // The hooks are alive, so is the runtime that holds them.
        mRuntime->RemoveHook(hooks->input);
        mRuntime->RemoveHook(hooks->render);
    }
    mHooks.reset();
    mRuntime = nullptr;
}

std::string Player::NumberedPath(const std::string& path, long frame) {
    char number[32];
    std::snprintf(number, sizeof number, "-%06ld", frame);
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + number + ".png";
    return path.substr(0, dot) + number + path.substr(dot);
}

void Player::RenderFrame() {
    mRenderer->Draw();
    // Drawn after the scene and before the frame is presented or saved, so the failure is in the
    // window and in the screenshots.
    if (auto failure = ErrorScreen::Current()) {
        if (!mErrorPainter)
            mErrorPainter = std::make_unique<ErrorScreen::Painter>(mDisplay->renderer(), mRenderer->fonts(),
                                                                   mDisplay->width(), mDisplay->height());
        mErrorPainter->Draw(*failure);
    }
    mDisplay->Present();
    ++mFrames;
    if (mOptions.screenshot.empty()) return;
    Runtime* rt = Runtime::TryCurrent();
    long frame = rt ? rt->time().frameCount : mFrames;
    if (mOptions.screenshotEvery > 0 && frame % mOptions.screenshotEvery == 0)
        SaveScreenshot(NumberedPath(mOptions.screenshot, frame));
    if (mOptions.screenshotFrame > 0 && frame == mOptions.screenshotFrame)
        SaveScreenshot(mOptions.screenshot);
    // With neither a frame nor an interval asked for, the screenshot is the last frame drawn,
    // saved by WriteFinal at the end.
    mFinalPending = mOptions.screenshotFrame <= 0 && mOptions.screenshotEvery <= 0;
}

void Player::WriteFinal() {
    if (!mFinalPending) return;
    mFinalPending = false;
    SaveScreenshot(mOptions.screenshot);
}

bool Player::SaveScreenshot(const std::string& path) {
    std::string error;
    if (!mDisplay->SavePng(path, error)) {
        Log::Error(error);
        return false;
    }
    mWritten.push_back(path);
    Log::Info("Screenshot: " + path);
    return true;
}

}  // namespace Engine
