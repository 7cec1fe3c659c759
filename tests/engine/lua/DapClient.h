#pragma once
// A scripted Debug Adapter Protocol client for the debugger's tests and benchmark: connects to 127.0.0.1,
// sends requests, and waits for their responses and for events, keeping the events that came meanwhile.
// Every wait has a bound (a hang guard, not a timing check): past it the call throws.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace DapTest {

using Json = nlohmann::json;

class DapClient {
public:
    static constexpr int kBoundSeconds = 120;

    // Connects, trying again until the bound (the server may still be starting).
    explicit DapClient(int port) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        while (true) {
            mFd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
            ::close(mFd);
            mFd = -1;
            if (std::chrono::steady_clock::now() > until)
                throw std::runtime_error("cannot connect to the debugger");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~DapClient() {
        if (mFd >= 0) ::close(mFd);
    }
    DapClient(const DapClient&) = delete;
    DapClient& operator=(const DapClient&) = delete;

    // Any thread: ends a read that waits (it throws).
    void Shutdown() { ::shutdown(mFd, SHUT_RDWR); }

    // Sends a request and returns its response (success or not).
    Json Request(const std::string& command, Json arguments = Json::object()) {
        const int seq = mSeq++;
        Send({{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", std::move(arguments)}});
        for (;;) {
            Json m = Read();
            if (m.value("type", "") == "response" && m.value("request_seq", 0) == seq) return m;
            if (m.value("type", "") == "event") mEvents.push_back(std::move(m));
        }
    }
    // The body of a response that must succeed.
    Json Body(const std::string& command, Json arguments = Json::object()) {
        Json r = Request(command, std::move(arguments));
        if (!r.value("success", false))
            throw std::runtime_error(command + " failed: " + r.value("message", std::string("?")));
        return r.value("body", Json::object());
    }
    // The next event of that name (earlier ones of other names are kept for later waits).
    Json WaitEvent(const std::string& name) {
        for (auto it = mEvents.begin(); it != mEvents.end(); ++it)
            if (it->value("event", "") == name) {
                Json e = std::move(*it);
                mEvents.erase(it);
                return e;
            }
        for (;;) {
            Json m = Read();
            if (m.value("type", "") != "event") continue;
            if (m.value("event", "") == name) return m;
            mEvents.push_back(std::move(m));
        }
    }
    // Every event of that name received so far, taken.
    std::vector<Json> TakeEvents(const std::string& name) {
        std::vector<Json> out;
        for (auto it = mEvents.begin(); it != mEvents.end();)
            if (it->value("event", "") == name) {
                out.push_back(std::move(*it));
                it = mEvents.erase(it);
            } else {
                ++it;
            }
        return out;
    }

    // initialize, attach, the breakpoints of one file (lines, or SourceBreakpoint objects in extra), the
    // exception filter, configurationDone.
    void Handshake(const std::string& path = "", const std::vector<int>& lines = {},
                   bool breakOnErrors = false, Json extra = Json::array()) {
        Body("initialize", {{"clientID", "tests"}, {"adapterID", "quarzel"}, {"linesStartAt1", true}});
        WaitEvent("initialized");
        Body("attach");
        if (!path.empty()) SetBreakpoints(path, lines, std::move(extra));
        Body("setExceptionBreakpoints",
             {{"filters", breakOnErrors ? Json::array({"error"}) : Json::array()}});
        Body("configurationDone");
    }
    Json SetBreakpoints(const std::string& path, const std::vector<int>& lines, Json extra = Json::array()) {
        Json list = Json::array();
        for (int line : lines) list.push_back({{"line", line}});
        for (auto& e : extra) list.push_back(e);
        return Body("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", list}});
    }
    // The top frame of a thread: its id, name, line and source path.
    Json TopFrame(int threadId) {
        const Json frames = Body("stackTrace", {{"threadId", threadId}})["stackFrames"];
        if (frames.empty()) throw std::runtime_error("no frames");
        return frames[0];
    }
    // name -> value of a frame's scope ("Locals", "Upvalues", "Globals").
    std::map<std::string, std::string> Scope(int frameId, const std::string& scope) {
        std::map<std::string, std::string> out;
        const Json scopes = Body("scopes", {{"frameId", frameId}});
        for (const Json& s : scopes["scopes"]) {
            if (s["name"] != scope) continue;
            const Json vars = Body("variables", {{"variablesReference", s["variablesReference"]}});
            for (const Json& v : vars["variables"])
                out[v["name"].get<std::string>()] = v["value"].get<std::string>();
        }
        return out;
    }

private:
    void Send(const Json& message) {
        const std::string body = message.dump();
        const std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < framed.size()) {
            const ssize_t n = ::send(mFd, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("the debugger closed the connection");
            sent += static_cast<size_t>(n);
        }
    }
    Json Read() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
        for (;;) {
            const size_t end = mBuffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = mBuffer.find("Content-Length: ");
                const size_t length = std::stoul(mBuffer.substr(at + 16, end - at - 16));
                if (mBuffer.size() >= end + 4 + length) {
                    Json m = Json::parse(mBuffer.substr(end + 4, length));
                    if (std::getenv("DAP_TRACE")) std::fprintf(stderr, "dap <- %s\n", m.dump().c_str());
                    mBuffer.erase(0, end + 4 + length);
                    return m;
                }
            }
            pollfd p{mFd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("no message from the debugger within the bound");
            char chunk[65536];
            const ssize_t n = ::recv(mFd, chunk, sizeof chunk, 0);
            if (n <= 0) throw std::runtime_error("the debugger closed the connection");
            mBuffer.append(chunk, static_cast<size_t>(n));
        }
    }

    int mFd = -1;
    int mSeq = 1;
    std::string mBuffer;
    std::deque<Json> mEvents;
};

}  // namespace DapTest
