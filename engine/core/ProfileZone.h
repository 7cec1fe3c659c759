#pragma once
// Named stretches of the host's frame (the frame itself and its steps) for the profiler, which samples
// them beside the scripts' own frames. A zone costs one test of a pointer while no profiler listens.
// Main thread only; a listener is set and cleared between frames, when no zone is open.
namespace Engine {

class ZoneListener {
public:
    virtual ~ZoneListener() = default;
    virtual void EnterZone(const char* name) = 0;
    virtual void LeaveZone(const char* name) = 0;
};

class ProfileZone {
public:
    // The name of the zone that is one whole frame: the profiler's per-frame marker.
    static constexpr char kFrame[] = "frame";

    // name must outlive the listener (a string literal).
    explicit ProfileZone(const char* name) : mName(name), mListener(sListener) {
        if (mListener) [[unlikely]]
            mListener->EnterZone(name);
    }
    ~ProfileZone() {
        if (mListener) [[unlikely]]
            mListener->LeaveZone(mName);
    }
    ProfileZone(const ProfileZone&) = delete;
    ProfileZone& operator=(const ProfileZone&) = delete;

    static void SetListener(ZoneListener* listener) { sListener = listener; }
    static ZoneListener* listener() { return sListener; }

private:
    const char* mName;
    ZoneListener* mListener;
    static inline ZoneListener* sListener = nullptr;
};

}  // namespace Engine
