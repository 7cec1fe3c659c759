#pragma once
// The socket messaging service: one TCP connection for the scripts, with framed messages in byte buffers.
// Socket events go into the manager's own mailbox (AddEvent, any thread, reaches the manager of the
// service) and are handed to the scripts on the main thread once per frame, through the script module
// `network`:
//   101 network.onconnected()       102 network.onexception(reason)    103 network.ondisconnected(reason)
//   104 network.onmessage(buffer)   105 network.onconnectfailed(reason)
// Initialize calls network.start().
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Manager.h"
#include "engine/core/Mailbox.h"
#include "engine/net/SocketClient.h"
#include "engine/types/Value.h"
#include "services/ByteBuffer.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

class NetworkManager : public Manager {
public:
    QZ_MANAGER(NetworkManager, "NetworkManager")
    NetworkManager();
    // A copy starts unconnected: the connection belongs to the registered manager.
    NetworkManager(const NetworkManager& o);
    ~NetworkManager() override;

    static constexpr int CONNECT = 101;
    static constexpr int EXCEPTION = 102;
    static constexpr int DISCONNECT = 103;
    static constexpr int MESSAGE = 104;
    static constexpr int CONNECT_FAILED = 105;

    // Marks the service ready and calls network.start().
    void Initialize() override;
    // Calls the script function network.<func> with args; nothing without the Lua host or that function.
    static std::optional<std::vector<Engine::Value>> CallMethod(const std::string& func,
                                                                std::span<const Engine::Value> args = {});
    // Queues an event for the next frame's delivery by the service's manager (the one initialised last,
    // or before that the first one awake); any thread. data: the message of a 104, the reason (as bytes)
    // of the others, or null. Dropped, with a warning, while there is no such manager.
    static void AddEvent(int code, Ref<ByteBuffer> data);

    void Connect(const std::string& host, int port);
    // Closes the connection; no event follows.
    void Disconnect();
    // Sends the buffer's whole contents as one message. Throws Engine::Error when not connected or too long.
    void SendMessage(const Ref<ByteBuffer>& buffer);
    bool IsConnected() const;

    // The socket's settings, for the next Connect.
    Engine::SocketClient& client() { return *mClient; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    struct Event {
        int code;
        Ref<ByteBuffer> data;
    };

    // The script surface (NetworkManagerBind.cpp).
    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    // Hands every queued event to the scripts, in order.
    void Deliver();

    std::unique_ptr<Engine::SocketClient> mClient;
    // Held by AddEvent's callers too, so a post from another thread never reaches a freed manager.
    std::shared_ptr<Engine::Mailbox<Event>> mEvents = Engine::Mailbox<Event>::Make();
};

}  // namespace Quarzel
