#pragma once
// The network service: one thread for every web request, and the per-frame hand-over of results.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/net/WebRequest.h"

namespace Engine {

class Runtime;

struct WebSettings {
    double connectTimeoutSeconds = 10;
    // No byte received for this long ends the request with a network error.
    double stallTimeoutSeconds = 20;
    // Slower than this many bytes a second for lowSpeedSeconds also ends it (a trickling server); 0: off.
    long lowSpeedBytesPerSecond = 1024;
    long lowSpeedSeconds = 30;
    // A body kept in memory (not streamed into a file) that grows past this ends its request with a network
    // error: a server cannot make the device hold an answer of any size. 0: no limit.
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
    static constexpr uint64_t kDefaultMaxBodyBytes = uint64_t(64) << 20;
};

class WebRequestService {
public:
    // Read when a request is sent; later changes affect only requests sent afterwards.
    static WebSettings& Settings();
    // Main thread, once per frame between frames: publishes progress and results of every running request.
    // With the frame loop's frame number (as the attached hook passes it), a request's result is never
    // published within the frame that sent it.
    static void Pump(long frame = -1);
    // Stops the network thread; requests still running end with a network error, visible at once.
    // A later Send starts the thread again.
    static void Shutdown();
    // Pumps at the input phase of every frame of this runtime, so routines see results between frames.
    static void AttachTo(Runtime& runtime);

private:
    friend class WebRequest;
    friend bool PumpUntilDone(const std::shared_ptr<WebRequest>& request, double limitSeconds);

    static std::shared_ptr<NetworkThread> Thread();
    static void Track(std::weak_ptr<WebRequest> request);
};

// For tests and tools: pumps until the request is done or the wall-clock limit passes; returns isDone().
bool PumpUntilDone(const std::shared_ptr<WebRequest>& request, double limitSeconds);

}  // namespace Engine
