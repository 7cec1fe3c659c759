#include "services/NetworkManager.h"

#include <mutex>
#include <utility>

#include "scripting/ScriptCall.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

using EventBox = Engine::Mailbox<NetworkManager::Event>;

// Where the static AddEvent posts: the mailbox of the service's manager. Only the slot is process-wide;
// each manager takes its own events.
struct ServiceSlot {
    std::mutex mutex;
    std::weak_ptr<EventBox> events;
};

ServiceSlot& Slot() {
    static auto* slot = new ServiceSlot();
    return *slot;
}

const char* HandlerFor(int code) {
    switch (code) {
        case NetworkManager::CONNECT:
            return "onconnected";
        case NetworkManager::EXCEPTION:
            return "onexception";
        case NetworkManager::DISCONNECT:
            return "ondisconnected";
        case NetworkManager::MESSAGE:
            return "onmessage";
        case NetworkManager::CONNECT_FAILED:
            return "onconnectfailed";
        default:
            return nullptr;
    }
}

}  // namespace

NetworkManager::NetworkManager() : mClient(std::make_unique<Engine::SocketClient>()) {}

NetworkManager::NetworkManager(const NetworkManager& o)
    : Manager(o), mClient(std::make_unique<Engine::SocketClient>()) {
    mClient->SetFraming(o.mClient->framing());
    mClient->SetConnectTimeout(o.mClient->connectTimeout());
    mClient->SetReplyWait(o.mClient->replyWait());
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::Initialize() {
    Manager::Initialize();
    {
        auto& slot = Slot();
        std::lock_guard lock(slot.mutex);
        slot.events = mEvents;
    }
    // A game without a socket module has nothing to start, and no line about a missing network.start.
    if (ScriptCall::HasFunction("network.start")) CallMethod("start");
}

std::optional<std::vector<Engine::Value>> NetworkManager::CallMethod(const std::string& func,
                                                                     std::span<const Engine::Value> args) {
    return ScriptCall::CallMethod("network", func, args);
}

void NetworkManager::AddEvent(int code, Ref<ByteBuffer> data) {
    std::shared_ptr<EventBox> events;
    {
        auto& slot = Slot();
        std::lock_guard lock(slot.mutex);
        events = slot.events.lock();
    }
    if (!events) {
        Util::LogWarning("NetworkManager.AddEvent: no socket service; event " + std::to_string(code) +
                         " is dropped");
        return;
    }
    events->Post({code, std::move(data)});
}

void NetworkManager::Awake() {
    // A manager serves the static AddEvent from its waking on when no other does, and from its
    // initialisation on in any case: the host initialises the manager it registered.
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (slot.events.expired()) slot.events = mEvents;
}

void NetworkManager::Connect(const std::string& host, int port) {
    Util::Log("Socket connect to " + host + ":" + std::to_string(port));
    mClient->Connect(host, port);
}

void NetworkManager::Disconnect() {
    mClient->Close();
}

void NetworkManager::SendMessage(const Ref<ByteBuffer>& buffer) {
    if (!buffer) throw Engine::Error("NetworkManager.SendMessage: the buffer is null");
    mClient->Send(buffer->ToBytes());
}

bool NetworkManager::IsConnected() const {
    return mClient->IsConnected();
}

void NetworkManager::Update() {
    std::vector<Engine::SocketEvent> events;
    mClient->Poll(events);
    for (auto& e : events) {
        using K = Engine::SocketEventKind;
        switch (e.kind) {
            case K::Connected:
                mEvents->Post({CONNECT, nullptr});
                break;
            case K::Message:
                mEvents->Post({MESSAGE, std::make_shared<ByteBuffer>(std::move(e.data))});
                break;
            case K::ConnectFailed:
                Util::Log("Socket connect failed: " + e.data);
                mEvents->Post({CONNECT_FAILED, std::make_shared<ByteBuffer>(std::move(e.data))});
                break;
            case K::Exception:
                Util::Log("Socket exception: " + e.data);
                mEvents->Post({EXCEPTION, std::make_shared<ByteBuffer>(std::move(e.data))});
                break;
            case K::Disconnected:
                Util::Log("Socket disconnected: " + e.data);
                mEvents->Post({DISCONNECT, std::make_shared<ByteBuffer>(std::move(e.data))});
                break;
        }
    }
    Deliver();
}

void NetworkManager::Deliver() {
    // Events a handler adds wait for the next frame, so a handler that queues one cannot loop here.
    for (auto& [code, data] : mEvents->Take()) {
        const char* handler = HandlerFor(code);
        if (!handler) {
            Util::LogWarning("NetworkManager: no handler for socket event " + std::to_string(code));
            continue;
        }
        if (code == MESSAGE) {
            CallMethod(handler, std::vector<Engine::Value>{Engine::Value(data)});
        } else if (data) {
            CallMethod(handler, std::vector<Engine::Value>{Engine::Value(data->data())});
        } else {
            CallMethod(handler);
        }
    }
}

void NetworkManager::OnDestroy() {
    mClient->Close();
    // Nothing is left to deliver the queued events to, nor later ones.
    mEvents->Close();
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (slot.events.lock() == mEvents) slot.events.reset();
}

}  // namespace Quarzel
