#include "engine/net/WebRequestService.h"

#include <cstdio>
#include <cstdlib>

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

// The network's limits may be set from the environment, for tests and for developers trying a slow
// network by hand: QZ_NET_CONNECT_SECONDS, QZ_NET_STALL_SECONDS, QZ_NET_LOW_SPEED ("BYTES/SECONDS", "0/0"
// turns the lowest speed off). A value that does not parse is ignored.
WebSettings FromEnvironment() {
    WebSettings s;
    auto seconds = [](const char* name, double& out) {
        if (const char* v = std::getenv(name)) {
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            if (end != v && *end == 0 && d > 0 && d < 1e6) out = d;
        }
    };
    seconds("QZ_NET_CONNECT_SECONDS", s.connectTimeoutSeconds);
    seconds("QZ_NET_STALL_SECONDS", s.stallTimeoutSeconds);
    if (const char* v = std::getenv("QZ_NET_LOW_SPEED")) {
        long bytes = 0, time = 0;
        char tail = 0;
        if (std::sscanf(v, "%ld/%ld%c", &bytes, &time, &tail) == 2 && bytes >= 0 && time >= 0) {
            s.lowSpeedBytesPerSecond = bytes;
            s.lowSpeedSeconds = time;
        }
    }
    return s;
}

ServiceState& State() {
    static ServiceState state;
    static const bool configured = (state.settings = FromEnvironment(), true);
    (void)configured;
    return state;
}

}  // namespace

WebSettings& WebRequestService::Settings() {
    return State().settings;
}

void WebRequestService::Pump(long frame) {
    // What the network thread has finished since the last pump becomes each request's result here, on
    // the main thread; a request publishes it once its frame rule allows.
    for (Finished& f : State().thread->Results().Take()) {
        f.transfer->result = std::move(f.result);
        f.transfer->result.finished = true;
    }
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
        WebRequestService::Pump();
        if (request->isDone()) return true;
        if (Clock::now() >= deadline) return false;
        // Anything posted after the pump's take wakes this at once.
        thread->Results().WaitUntil(deadline);
    }
}

void WebRequestService::AttachTo(Runtime& runtime) {
    Runtime* rt = &runtime;
    runtime.AddHook(FramePhase::Input, [rt] { Pump(rt->time().frameCount); });
}

}  // namespace Engine
