#pragma once
// A static HTTP server for one folder on 127.0.0.1, for the configuration and resource servers of tests
// and demos. It answers GET and HEAD with the folder's files (exact lengths, ranges), refuses paths that
// would leave the folder (403), injects the faults it is given, and counts every request per path. Files
// carry a strong ETag and Last-Modified; Range is honoured unless If-Range names another version.
//
// Control paths beside the files: GET /__stats (the counts and the request order as JSON), POST /__faults
// (replace the faults with the JSON body), POST /__reset (clear the counts), GET /__orders (the orders
// answered so far as JSON). POST /order is the order server (OrderEndpoint.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/serve/FaultRules.h"
#include "tools/serve/OrderEndpoint.h"

namespace Quarzel::Tools {

class StaticServer {
public:
    using Logger = std::function<void(const std::string& line)>;

    StaticServer();
    // Stops the server.
    ~StaticServer();
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    // Serves root on 127.0.0.1:port (0 picks a free port) from threads of its own; returns once it listens.
    // Throws std::runtime_error when root is not a folder, the port cannot be bound or it is already running.
    void Start(const std::string& root, int port = 0);
    // Cuts every delay and stall short, closes the open connections and joins the threads. Safe to repeat.
    void Stop();
    bool running() const;
    int port() const;
    // "http://127.0.0.1:PORT/"
    std::string address() const;

    // Replaces the faults; their "times" counts start again.
    void SetFaults(FaultRules rules);
    // One line per request ("GET /a.ab?r=1 200 1234", with the fault applied); called from server threads.
    void SetLogger(Logger logger);

    // Requests per path (query left out), control paths not counted.
    std::map<std::string, uint64_t> RequestCounts() const;
    uint64_t RequestCount(const std::string& path) const;
    // Every counted request's target (path and query), in arrival order.
    std::vector<std::string> RequestLog() const;
    // File body bytes read for answers so far (what was sent, give or take a socket buffer).
    uint64_t BytesSent() const;
    void ResetStats();

    // The orders POST /order has answered (OrderEndpoint.h), in arrival order.
    std::vector<OrderEndpoint::Order> Orders() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace Quarzel::Tools
