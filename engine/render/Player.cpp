#include "engine/render/Player.h"

#include <cstdio>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace Engine {

// Shared by the runtime's two hooks and known weakly by the player: when the runtime clears its hooks, the
// player sees that it is no longer attached; when the player goes first, the hooks see null.
struct Player::Hooks {
    Player* player = nullptr;
    int input = 0, render = 0;
};

std::unique_ptr<Player> Player::Open(const PlayerOptions& options, std::string& error) {
    auto display = Display::Open(options.display, error);
    if (!display) return nullptr;
    Screen::SetSize(options.display.width, options.display.height);
    return std::unique_ptr<Player>(new Player(options, std::move(display)));
}

Player::Player(const PlayerOptions& options, std::unique_ptr<Display> display)
    : mOptions(options), mDisplay(std::move(display)) {
    mRenderer = std::make_unique<SceneRenderer>(mDisplay->renderer(), mOptions.render);
}

Player::~Player() {
    Detach();
}

void Player::AttachTo(Runtime& runtime) {
    Unhook();
    auto hooks = std::make_shared<Hooks>();
    hooks->player = this;
    hooks->input = runtime.AddHook(FramePhase::Input, [hooks] {
        if (hooks->player) hooks->player->mDisplay->PumpEvents();
    });
    hooks->render = runtime.AddHook(FramePhase::Render, [hooks] {
        if (hooks->player) hooks->player->RenderFrame();
    });
    mHooks = hooks;
    mRuntime = &runtime;
}

void Player::Detach() {
    Unhook();
    WriteFinal();
}

void Player::Unhook() {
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
    mDisplay->Present();
    ++mFrames;
    if (mOptions.screenshot.empty()) return;
    Runtime* rt = Runtime::TryCurrent();
    long frame = rt ? rt->time().frameCount : mFrames;
    if (mOptions.screenshotEvery > 0 && frame % mOptions.screenshotEvery == 0)
        SaveScreenshot(NumberedPath(mOptions.screenshot, frame));
    if (mOptions.screenshotFrame > 0 && frame == mOptions.screenshotFrame)
        SaveScreenshot(mOptions.screenshot);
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
