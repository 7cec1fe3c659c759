/*
 * Stores the proxy's name and data by moving them in.
 */
#include "engine/mvc/Proxy.h"

namespace Engine::Mvc {

Proxy::Proxy(std::string proxyName, std::any data)
    : mProxyName(std::move(proxyName)), mData(std::move(data)) {}

}  // namespace Engine::Mvc
