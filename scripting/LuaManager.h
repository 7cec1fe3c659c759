#pragma once
// The Lua VM host. This manager grows the Lua state, the script loader and the frame looper; until then it
// is registered in its place in the start-up order.
#include "app/Manager.h"

namespace Quarzel {

class LuaManager : public Manager {
public:
    QZ_MANAGER(LuaManager, "LuaManager")
};

}  // namespace Quarzel
