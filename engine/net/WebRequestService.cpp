#include "engine/net/WebRequestService.h"

#include "engine/core/Runtime.h"

#include <algorithm>
#include <chrono>

#include "engine/net/NetworkThread.h"

namespace Engine {

namespace {

// Requests hold the thread object too, so one that outlives this state at exit can still cancel safely.
struct ServiceState {
    WebSettings settings;
    std::shared_ptr<NetworkThread> thread = std::make_shared<NetworkThread>();
    std::vector<std::weak_ptr<WebRequest>> running;  // sent, not yet published as done

    ~ServiceState() { thread->Stop(); }
};

ServiceState& State() {
    static ServiceState state;
    return state;
}

}  // namespace

WebSettings& WebRequestService::Settings() {
    return State().settings;
}

void WebRequestService::Pump(long frame) {
    auto& running = State().running;
    for (size_t i = 0; i < running.size();) {
        const std::shared_ptr<WebRequest> request = running[i].lock();
        if (!request || request->Publish(frame)) {
            running[i] = std::move(running.back());
            running.pop_back();
        } else {
            ++i;
        }
    }
}

void WebRequestService::Shutdown() {
    State().thread->Stop();
    Pump();
}

std::shared_ptr<NetworkThread> WebRequestService::Thread() {
    return State().thread;
}

void WebRequestService::Track(std::weak_ptr<WebRequest> request) {
    State().running.push_back(std::move(request));
}

bool PumpUntilDone(const std::shared_ptr<WebRequest>& request, double limitSeconds) {
    if (!request) return false;
    using Clock = std::chrono::steady_clock;
    const auto limit = std::chrono::duration<double>(std::clamp(limitSeconds, 0.0, 1e6));
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
    const std::shared_ptr<NetworkThread> thread = WebRequestService::Thread();
    for (;;) {
        // Read before pumping, so a request finishing in between does not leave us asleep.
        const uint64_t seen = thread->FinishedCount();
        WebRequestService::Pump();
        if (request->isDone()) return true;
        if (Clock::now() >= deadline) return false;
        thread->WaitForFinish(seen, deadline);
    }
}

void WebRequestService::AttachTo(Runtime& runtime) {
    Runtime* rt = &runtime;
    runtime.AddHook(FramePhase::Input, [rt] { Pump(rt->time().frameCount); });
}

}  // namespace Engine
