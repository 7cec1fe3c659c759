#pragma once
// The archive extraction worker.
#include "app/Manager.h"

namespace Quarzel {

class ThreadManager : public Manager {
public:
    QZ_MANAGER(ThreadManager, "ThreadManager")
};

}  // namespace Quarzel
