#pragma once
// A named multicast event for host code: handlers taking one value, fired in the order they connected.
//
// The handler list is an immutable snapshot swapped in with compare-and-swap, so connects and disconnects
// from several threads are never lost, and Fire walks a snapshot: a handler that connects or disconnects
// during Fire changes the next Fire, not this one. Fire runs the handlers on the caller's thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/Value.h"

namespace Quarzel {

class EventLib {
public:
    using Handler = std::shared_ptr<const std::function<void(const Engine::Value& data)>>;

    explicit EventLib(std::string name) : mName(std::move(name)) {}
    EventLib(const EventLib&) = delete;
    EventLib& operator=(const EventLib&) = delete;

    // Makes a handler that Connect and Disconnect recognise by identity.
    static Handler MakeHandler(std::function<void(const Engine::Value&)> fn) {
        return std::make_shared<const std::function<void(const Engine::Value&)>>(std::move(fn));
    }

    // Adds the handler at the end (a handler may be connected more than once).
    void Connect(const Handler& handler);
    // Removes its last occurrence; nothing when it is not connected.
    void Disconnect(const Handler& handler);
    // Disconnects every handler connected at the time of the call, one by one.
    void DisconnectAll();
    // Calls every connected handler in connection order; nothing when there is none.
    void Fire(const Engine::Value& data) const;

    const std::string& name() const { return mName; }
    size_t HandlerCount() const { return Snapshot()->size(); }

private:
    using List = std::vector<Handler>;
    std::shared_ptr<const List> Snapshot() const;
    template <class Edit>
    void Update(Edit edit);

    std::string mName;
    std::atomic<std::shared_ptr<const List>> mHandler{std::make_shared<const List>()};
};

}  // namespace Quarzel
