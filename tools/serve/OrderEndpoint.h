#pragma once
// The order server of tests and the demo: POST /order with the seven form fields of an order request
// (userid, serverid, uid, platformid, channel, product_id, appname) is answered with a new order number
// as plain text ("QZ00000001", "QZ00000002"... counted from the server's start). A request without one
// of the fields gets 400 naming it. Faults apply to "/order" like to any path (an injected status, body
// or delay replaces or holds the answer).
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quarzel::Tools {

class OrderEndpoint {
public:
    static constexpr const char* kPath = "/order";
    static constexpr const char* kFields[] = {"userid",  "serverid",   "uid",    "platformid",
                                              "channel", "product_id", "appname"};

    struct Order {
        std::string number;                                       // what was answered
        std::string body;                                         // the request body as it came
        std::vector<std::pair<std::string, std::string>> fields;  // decoded, in the body's order
    };

    struct Answer {
        int status;
        std::string body;
    };
    // Answers one form body; thread-safe.
    Answer Handle(const std::string& contentType, const std::string& body);

    std::vector<Order> Orders() const;
    void Reset();

private:
    mutable std::mutex mMutex;
    std::vector<Order> mOrders;
    uint64_t mSerial = 0;
};

}  // namespace Quarzel::Tools
