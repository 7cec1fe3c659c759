#pragma once
// The player's drawing side: a display (window or headless) and the scene renderer, hooked into a runtime
// so that each frame pumps the window's events at the input phase and draws at the render phase, with
// screenshots of chosen frames.
//
//   PlayerOptions o;
//   o.display.headless = true;                 // --headless
//   o.display.width = 720, o.display.height = 1280;  // --size 720x1280 (Display::ParseSize)
//   o.screenshot = "shot.png";                 // --screenshot shot.png
//   std::string error;
//   auto player = Player::Open(o, error);      // null: print error (it suggests --headless) and stop
//   player->AttachTo(runtime);
//   runtime.Run(frames);
//   player.reset();                            // writes the last frame when no frame was chosen
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameMarks.h"
#include "engine/render/Display.h"
#include "engine/render/ErrorScreen.h"
#include "engine/render/SceneRenderer.h"
#include "engine/ui/InputScript.h"

namespace Engine {

class Runtime;

struct PlayerOptions {
    DisplayOptions display;
    RenderSettings render;
    // A PNG path; empty: no screenshots.
    std::string screenshot;
    // The frame (Time.frameCount, the first frame is 1) written to the screenshot path; 0: none.
    long screenshotFrame = 0;
    // Every this many frames a screenshot goes to the path with the frame number before its extension
    // ("shot.png" at frame 120: "shot-000120.png"); 0: none.
    long screenshotEvery = 0;
    // With a path but neither a frame nor an interval, the last frame drawn is written when the player
    // detaches or closes.

    // Timed input (InputScript::Parse's order), sent at the input phase of each event's frame right after
    // the window's own events, so it reaches the game by the same road. Anchored events count from their
    // anchor's frame; while the game restarts (GameMark::Restarting until the next Starting) nothing is
    // sent: what falls due waits, and goes on as the new game starts.
    std::vector<InputEvent> input;
    // A path: the window's pointer, key and text input is written there in the same format (replaced
    // atomically, about once a second and when the player detaches); from the game's start on, under
    // "@main" with frames counted from it.
    std::string record;
    // When 0 or more: the run ends this many frames after the last scripted event was sent (the frame
    // then drawn is the last); a file whose events never all land ends by the frame limit instead.
    long quitAfterInput = -1;
    // Input files speak in design pixels: this many of them span the screen's width (the host's canvas
    // scaler matches the width of its 720 x 1280 reference).
    float designWidth = 720;
};

class Player {
public:
    // Opens the display and sets the screen size the scenes see; null and a message when it cannot. A new
    // player starts with a clear ErrorScreen.
    static std::unique_ptr<Player> Open(const PlayerOptions& options, std::string& error);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Hooks event pumping (input phase) and drawing (render phase) into the runtime; replaces an earlier
    // attachment. The runtime may go first: its hooks then simply end.
    void AttachTo(Runtime& runtime);
    // Unhooks, writing the pending last-frame screenshot.
    void Detach();

    // Draws and shows one frame (with the ErrorScreen over it while one is shown) and writes the
    // screenshots due at this frame.
    void RenderFrame();
    // Writes the last drawn frame as PNG; false (and an error in the log) when it cannot.
    bool SaveScreenshot(const std::string& path);
    // The screenshots written so far.
    const std::vector<std::string>& screenshots() const { return mWritten; }

    Display& display() { return *mDisplay; }
    SceneRenderer& renderer() { return *mRenderer; }

    static std::string NumberedPath(const std::string& path, long frame);

    // Design pixels (origin top left) to screen pixels (origin lower left), and back.
    Vector2 DesignToScreen(Vector2 design) const;
    Vector2 ScreenToDesign(Vector2 screen) const;

private:
    struct Hooks;
    Player(const PlayerOptions& options, std::unique_ptr<Display> display);
    void Unhook();
    void WriteFinal();
    void PumpInput();
    void SendScripted(long frame);
    void Deliver(const InputEvent& e);
    long CurrentFrame() const;
    // Scripted input: the game's marks and the log lines that anchors wait for.
    void OnMark(GameMark mark);
    void OnLogLine(std::string_view text);
    void Anchor(long frame);
    void NextBlock();
    void ReportUndelivered();
    void Record(InputEvent event);
    void WriteRecording();

    PlayerOptions mOptions;
    std::unique_ptr<Display> mDisplay;
    std::unique_ptr<SceneRenderer> mRenderer;
    std::weak_ptr<Hooks> mHooks;  // the runtime's hooks own it
    Runtime* mRuntime = nullptr;
    long mFrames = 0;
    bool mFinalPending = false;
    std::vector<std::string> mWritten;
    std::unique_ptr<ErrorScreen::Painter> mErrorPainter;
    // The plain-frame events are mOptions.input[0, mPlainEnd); each block is an anchor and its events.
    struct Block {
        size_t anchor, end;  // indexes into mOptions.input: the anchor, one past its last event
    };
    size_t mPlainEnd = 0;
    std::vector<Block> mBlocks;
    size_t mNextInput = 0;   // the next plain-frame event
    long mShift = 0;         // frames the plain-frame events moved for the game's restarts
    size_t mBlock = 0;       // the block being watched for or delivered
    size_t mBlockNext = 0;   // its next event
    long mAnchorFrame = -1;  // the frame its anchor was seen in; -1 while waiting for it
    bool mBlockStarted = false;
    bool mHolding = false;  // the game is restarting
    long mHeldAt = 0;
    struct Watch;
    std::shared_ptr<Watch> mWatch;  // the marks' listener and the log sink hold it
    int mMarkListener = 0, mLogSink = 0;
    bool mUndeliveredReported = false;
    long mRecordAnchor = -1;  // the frame of the game's latest start while recording
    long mQuitAt = -1;
    std::string mRecorded;
    bool mRecordDirty = false, mRecordPressed = false;
    long mRecordWrittenAt = 0;
};

}  // namespace Engine
