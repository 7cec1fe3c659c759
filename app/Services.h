#pragma once
// The framework services the host only creates (and, for the socket service, initialises) for the scripts:
// sound, timers and socket messaging. Their script surface arrives with the scripting host.
#include "app/Manager.h"

namespace Quarzel {

class SoundManager : public Manager {
public:
    QZ_MANAGER(SoundManager, "SoundManager")
};

class TimerManager : public Manager {
public:
    QZ_MANAGER(TimerManager, "TimerManager")
};

class NetworkManager : public Manager {
public:
    QZ_MANAGER(NetworkManager, "NetworkManager")
};

}  // namespace Quarzel
