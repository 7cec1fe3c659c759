// The script surface of NetworkManager.
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "services/NetworkManager.h"

namespace Quarzel {

void NetworkManager::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using N = NetworkManager;
    using Engine::Value;
    // Two halves: the registry declares the manager (its base, and the factory that AddComponent and the
    // facade use) and CallMethod, which takes any number of arguments after the function's name (the
    // registry's variadic form; the fast path has none). The rest are typed calls of the fast path:
    // MaxFrame, for one, reads as a number and is set as an integer, which a registry property (its
    // setter gets the getter's type) cannot say.
    r.Class<N>("NetworkManager")
        .Base("Manager")
        .Component()
        .Function("CallMethod", -1, [](Engine::Object*, std::span<const Value> args) -> Value {
            if (args.empty()) throw Engine::Error("NetworkManager.CallMethod needs a function name");
            auto results = N::CallMethod(Engine::ValueConvert<std::string>::From(args[0]), args.subspan(1));
            return results ? Value(Engine::ValueList(std::move(*results))) : Value();
        });
    b.Class<N>("NetworkManager")
        .StaticMethod("AddEvent", [](int code) { N::AddEvent(code, nullptr); })
        .StaticMethod("AddEvent", [](int code, const Ref<ByteBuffer>& data) { N::AddEvent(code, data); })
        .Method("Connect", &N::Connect)
        .Method("Disconnect", &N::Disconnect)
        .Method("SendMessage", &N::SendMessage)
        .Method("IsConnected", &N::IsConnected)
        // The framing and waits of the next Connect.
        .Property(
            "LengthBytes", [](N& n) { return n.client().framing().lengthBytes; },
            [](N& n, int bytes) {
                auto f = n.client().framing();
                f.lengthBytes = bytes;
                n.client().SetFraming(f);
            })
        .Property(
            "MaxFrame", [](N& n) { return static_cast<double>(n.client().framing().maxFrame); },
            [](N& n, int64_t bytes) {
                if (bytes <= 0) throw Engine::Error("NetworkManager.MaxFrame must be above 0");
                auto f = n.client().framing();
                f.maxFrame = static_cast<size_t>(bytes);
                n.client().SetFraming(f);
            })
        .Property(
            "ConnectTimeout", [](N& n) { return n.client().connectTimeout(); },
            [](N& n, double s) { n.client().SetConnectTimeout(s); })
        .Property(
            "ReplyWait", [](N& n) { return n.client().replyWait(); },
            [](N& n, double s) { n.client().SetReplyWait(s); });
}

}  // namespace Quarzel
