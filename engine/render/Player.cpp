/*
 * Ties a display and a scene renderer to a runtime's frame loop. At the input phase the window's
 * events are pumped, then the scripted events whose frame has come are sent; at the render phase
 * the scene is drawn, a current error screen goes over it, the result is presented and due
 * screenshots are saved. With a record path set, the display's input observer feeds a text log
 * that is written out from time to time. Detach, which the destructor also runs, removes the hooks
 * and then writes what is still pending.
 */
#include "engine/render/Player.h"

#include <cstdio>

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

// The screen size and the error screen are touched after the display has opened, so a failed call
// leaves both as they were. The constructor is private, hence plain new instead of make_unique.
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
}

Player::~Player() {
    Detach();
}

// Calls Unhook rather than Detach, so moving to another runtime writes no last-frame screenshot
// and gives no warning about unsent events. After the return the two lambdas own the shared Hooks,
// and mHooks expires with them.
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

void Player::Detach() {
    // mNextInput is the first unsent event: with 10 events and mNextInput at 7, three are
    // reported. The flag keeps the destructor from repeating the warning after an explicit Detach.
    if (mNextInput < mOptions.input.size() && !mUndeliveredReported) {
        const InputEvent& e = mOptions.input[mNextInput];
        mUndeliveredReported = true;
        Log::Warning("Input: " + std::to_string(mOptions.input.size() - mNextInput) +
                     " scripted events were not delivered: the run ended before frame " +
                     std::to_string(e.frame) +
                     (e.line > 0 ? " (line " + std::to_string(e.line) + ")" : std::string()));
    }
    // Unhook comes first because it nulls mRuntime: WriteRecording reads that pointer, and a
    // runtime that was destroyed earlier must not be reached through it.
    Unhook();
    WriteFinal();
    WriteRecording();
}

// One scale serves both axes, taken from the width. On a 1440 x 2560 display with a design width
// of 720 the scale is 2, so design (100, 50) becomes screen (200, 2460). A design width of 0 or
// less gives scale 1.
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

void Player::PumpInput() {
    mDisplay->PumpEvents();
    long frame = mRuntime ? mRuntime->time().frameCount : mFrames + 1;
    SendScripted(frame);
    if (mRecordDirty && frame - mRecordWrittenAt >= 60) WriteRecording();
}

// The events must be in ascending frame order, since the loop stops at the first one whose frame
// lies ahead. Events whose frame has already passed are sent at once, in list order.
void Player::SendScripted(long frame) {
    auto& events = mOptions.input;
    while (mNextInput < events.size() && events[mNextInput].frame <= frame) {
        const InputEvent& e = events[mNextInput++];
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
        }
    }
}

// Works on its own copy of the event, because it stamps the frame and turns pointer positions into
// design pixels, which lets a recording be replayed at another window size. A release without a
// recorded press is dropped.
void Player::Record(InputEvent e) {
    using K = InputEvent::Kind;
    // Hovering is no input a phone has: moves count only while pressed.
    if (e.kind == K::Move && !mRecordPressed) return;
    if (e.kind == K::Press) mRecordPressed = true;
    if (e.kind == K::Release) {
        if (!mRecordPressed) return;
        mRecordPressed = false;
    }
    e.frame = mRuntime ? mRuntime->time().frameCount : mFrames + 1;
    if (e.kind == K::Press || e.kind == K::Move || e.kind == K::Release)
        e.position = ScreenToDesign(e.position);
    std::string line = InputScript::Format(e);
    if (line.empty()) return;
    mRecorded += line + "\n";
    mRecordDirty = true;
}

void Player::WriteRecording() {
    // The first call writes even when nothing was recorded, leaving a file with just its heading
    // line; after that a write needs new events.
    if (mOptions.record.empty() || (!mRecordDirty && mRecordWrittenAt > 0)) return;
    mRecordDirty = false;
    mRecordWrittenAt = mRuntime ? mRuntime->time().frameCount : mFrames;
    // Zero stands for never written, so a write before the first frame counts as frame 1.
    if (mRecordWrittenAt <= 0) mRecordWrittenAt = 1;
    try {
        Files::WriteAtomic(
            mOptions.record,
            "# Input recorded by the player: FRAME EVENT ... (design pixels, docs/input.md)\n" + mRecorded);
    } catch (const std::exception& e) {
        Log::Error(std::string("Input: the recording cannot be written: ") + e.what());
    }
}

void Player::Unhook() {
    // The local shared pointer keeps the two ids readable while the runtime drops the lambdas that
    // own them.
    if (auto hooks = mHooks.lock()) {
        hooks->player = nullptr;
        // The hooks are alive, so is the runtime that holds them.
        mRuntime->RemoveHook(hooks->input);
        mRuntime->RemoveHook(hooks->render);
    }
    mHooks.reset();
    mRuntime = nullptr;
}

// The last dot counts as an extension only after the last slash: "a.b/shot" at frame 7 becomes
// "a.b/shot-000007.png". Frames above 999999 simply get more digits.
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
    if (auto failure = ErrorScreen::Current()) {
        // Made at the first failure and then kept; it borrows the scene renderer's fonts.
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
    // Set again by each drawn frame when neither a frame nor an interval is chosen, so WriteFinal
    // saves whatever was drawn last.
    mFinalPending = mOptions.screenshotFrame <= 0 && mOptions.screenshotEvery <= 0;
}

void Player::WriteFinal() {
    if (!mFinalPending) return;
    // Cleared before saving, so the destructor does not save the same picture again after an
    // explicit Detach.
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
