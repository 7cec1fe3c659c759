/*
 * Runs a one-client TCP server on a thread that polls an eventfd, the listening socket and the
 * client. Inbound bytes gather in a buffer, are cut into JSON objects and posted to the mailbox;
 * outbound frames are queued in mOut under a mutex and moved into a buffer that belongs to the
 * thread. The eventfd breaks the poll when there is output, a drop request or a stop. Once the
 * thread has finished, a client still connected is written to directly by Send, and the destructor
 * closes its socket.
 */
#include "engine/lua/DapServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stop_token>

#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace Engine {

namespace {

constexpr size_t kMaxHeaderBytes = 4096;

// Adds 1 to the eventfd's counter, which makes it readable. Several wakes before the thread reads
// it merge into one, so the loop must look at all shared state on each round.
void Wake(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

// The value of "Content-Length" in a header block, or -1 when it is missing or not a number.
long long ContentLength(std::string_view header) {
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find("\r\n", start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(start, end - start);
        start = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "content-length") continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        // Twelve digits at most keep the sum below far inside the range of long long.
        if (value.empty() || value.size() > 12) return -1;
        long long n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return -1;
            // For "120", n goes 0, 1, 12, 120.
            n = n * 10 + (c - '0');
        }
        return n;
    }
    return -1;
}

}  // namespace

DapServer::DapServer(int port) : mInbox(Mailbox<DapInbound>::Make(kInboxCapacity)) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListen < 0) throw Error(std::string("debugger: cannot make a socket: ") + std::strerror(errno));
    const int yes = 1;
    ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The cast to uint16_t above wraps a bad port (65537 would become 1), so the range is tested
    // before bind is reached.
    if (port < 0 || port > 65535 ||
        ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mListen, 2) != 0) {
        // The reason is taken before close, which may overwrite errno.
        const std::string why = port < 0 || port > 65535 ? "not a port number" : std::strerror(errno);
        ::close(mListen);
        throw Error("debugger: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWake < 0) {
        ::close(mListen);
        throw Error(std::string("debugger: cannot make an eventfd: ") + std::strerror(errno));
    }
    // Started last: Serve uses both descriptors and the mailbox from its first round.
    mThread = Threads::Start("qz-debug", [this](std::stop_token stop) { Serve(stop); });
}

DapServer::~DapServer() {
    // The stop is requested before the wake, so the woken loop sees it. The descriptors are closed
    // only after the join, because the thread polls them until then.
    mThread.RequestStop();
    Wake(mWake);
    mThread.Join();
    mInbox->Close();
    if (mClient >= 0) ::close(mClient);
    ::close(mListen);
    ::close(mWake);
}

namespace {

// Writes all of text within about a second; false when the client does not take it.
bool WriteBlocking(int fd, std::string_view text) {
    // Accepted sockets are non-blocking; left so, a full socket buffer would fail the send at once
    // and cut the text short. The timeout applies to each send call. The socket stays blocking
    // afterwards.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval bound{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string DapServer::Frame(const nlohmann::json& message) {
    // Script strings need not be UTF-8: bytes that are not become U+FFFD instead of failing the message.
    const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The length counts bytes, not characters. An empty object gives "Content-Length: 2", a blank
    // line and "{}".
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void DapServer::Send(const nlohmann::json& message) {
    if (!mConnected.load()) return;
    std::string framed = Frame(message);
    if (mThread.finished()) {
        // The run's end: no thread writes any more.
        if (mClient >= 0) WriteBlocking(mClient, framed);
        return;
    }
    {
        std::lock_guard lock(mOutMutex);
        // A message that would pass the limit is not queued; the client is dropped instead, so it
        // never sees a stream with a gap.
        if (mOut.size() + framed.size() > kMaxPendingBytes) {
            mDropAsked = true;
        } else {
            mOut += framed;
        }
    }
    Wake(mWake);
}

void DapServer::DropClient() {
    mDropAsked = true;
    Wake(mWake);
}

// Takes every whole message out of the buffer; false when the client broke the framing or flooded the
// mailbox.
bool DapServer::ReadFrames(std::string& buffer) {
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        // No blank line yet: wait for more, unless the unfinished header is already over the
        // limit.
        if (end == std::string::npos) return buffer.size() <= kMaxHeaderBytes;
        const long long length = ContentLength(std::string_view(buffer).substr(0, end));
        if (length < 0 || static_cast<unsigned long long>(length) > kMaxMessageBytes) {
            Log::Warning("debugger: a message without a valid Content-Length (at most " +
                         std::to_string(kMaxMessageBytes) + " bytes); the client is dropped");
            return false;
        }
        // The body is incomplete, so the buffer is left untouched and the header is parsed again
        // after the next read. For "Content-Length: 2" end is 17, and the whole message takes 17 +
        // 4 + 2 = 23 bytes.
        if (buffer.size() < end + 4 + static_cast<size_t>(length)) return true;
        DapInbound in;
        in.body = nlohmann::json::parse(buffer.begin() + static_cast<long>(end + 4),
                                        buffer.begin() + static_cast<long>(end + 4 + length), nullptr, false);
        // Erased before the body is judged, so a bad body is skipped and the next header starts at
        // the front.
        buffer.erase(0, end + 4 + static_cast<size_t>(length));
        if (in.body.is_discarded() || !in.body.is_object()) {
            Log::Warning("debugger: a message that is not a JSON object was ignored");
            continue;
        }
        if (!mInbox->Post(std::move(in))) {
            Log::Warning("debugger: the client sends faster than the game reads; the client is dropped");
            return false;
        }
        // Counted after the post, so whoever sees the new count finds the message already in the
        // mailbox.
        mArrivals.fetch_add(1);
    }
}

void DapServer::Serve(std::stop_token stop) {
    // A reference to the member, so Send and the destructor find the socket after this function
    // returns.
    int& client = mClient;
    int waiting = -1;  // a client that came while another was connected
    std::chrono::steady_clock::time_point waitingSince;
    std::string in;
    std::string out;  // taken from mOut, being written
    auto drop = [&] {
        // Without a client there is nothing to report, so no Disconnected is posted.
        if (client < 0) return;
        ::close(client);
        client = -1;
        // Leftover bytes of this client must not be read as, or sent to, the next one.
        in.clear();
        out.clear();
        mConnected = false;
        {
            std::lock_guard lock(mOutMutex);
            mOut.clear();
        }
        DapInbound gone;
        gone.kind = DapInbound::Disconnected;
        mInbox->Post(std::move(gone));
        mArrivals.fetch_add(1);
    };
    while (!stop.stop_requested()) {
        if (mDropAsked.exchange(false)) {
            // What was answered last (the disconnect response) goes out first.
            {
                std::lock_guard lock(mOutMutex);
                // Appended, not swapped in: out may still hold the tail of a half-written frame.
                out += mOut;
                mOut.clear();
            }
            if (client >= 0) WriteBlocking(client, out);
            drop();
        }
        {
            std::lock_guard lock(mOutMutex);
            out += mOut;
            mOut.clear();
        }
        pollfd fds[3] = {{mWake, POLLIN, 0}, {mListen, POLLIN, 0}, {client, 0, 0}};
        // POLLOUT is asked for only when there is output; an idle socket is nearly always writable
        // and would make poll return at once, every round.
        if (client >= 0) fds[2].events = static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT));
        // The 250 ms limit lets the waiting client's two seconds run out even when nothing else
        // happens.
        const int ready = ::poll(fds, client >= 0 ? 3 : 2, 250);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter to zero; otherwise the eventfd would stay readable and
            // the loop would spin.
            [[maybe_unused]] ssize_t n = ::read(mWake, &count, sizeof count);
        }
        // A client being let go is gone before the next is taken.
        if (mDropAsked.load()) continue;
        // One client at a time. A new one while another is connected waits a little (the other may be
        // leaving: its disconnect answered, its socket closing), then is told so and closed.
        auto refuse = [&](int fd) {
            nlohmann::json refusal = {
                {"seq", 0},
                {"type", "event"},
                {"event", "output"},
                {"body",
                 {{"category", "important"}, {"output", "quarzel: another debugger is attached to this game\n"}}}};
            const std::string text = Frame(refusal);
            [[maybe_unused]] ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            ::close(fd);
        };
        if (fds[1].revents & POLLIN) {
            const int incoming = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Only one client can wait; a further one is refused immediately.
            if (incoming >= 0 && waiting >= 0)
                refuse(incoming);
            else if (incoming >= 0) {
                waiting = incoming;
                waitingSince = std::chrono::steady_clock::now();
            }
        }
        if (waiting >= 0 && client < 0) {
            client = waiting;
            waiting = -1;
            mConnected = true;
            // Posted before anything is read from the new client, so Connected precedes its
            // messages in the mailbox.
            DapInbound hello;
            hello.kind = DapInbound::Connected;
            mInbox->Post(std::move(hello));
            mArrivals.fetch_add(1);
        } else if (waiting >= 0 && std::chrono::steady_clock::now() - waitingSince > std::chrono::seconds(2)) {
            refuse(waiting);
            waiting = -1;
        }
        if (client < 0) continue;
        // While there is still input to read, a hang-up is left to recv, which delivers the last
        // bytes first and then returns 0.
        if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[2].revents & POLLIN)) {
            drop();
            continue;
        }
        if (fds[2].revents & POLLIN) {
            char chunk[65536];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                drop();
                continue;
            }
            if (n > 0) {
                in.append(chunk, static_cast<size_t>(n));
                if (!ReadFrames(in)) {
                    drop();
                    continue;
                }
            }
        }
        if (!out.empty() && (fds[2].revents & POLLOUT)) {
            const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                drop();
                continue;
            }
            // A send may take only part; the rest stays in front for the next POLLOUT.
            if (n > 0) out.erase(0, static_cast<size_t>(n));
        }
    }
    if (waiting >= 0) ::close(waiting);
    // What was sent so far still goes out; the client stays connected for what comes after.
    if (client >= 0) {
        {
            std::lock_guard lock(mOutMutex);
            out += mOut;
            mOut.clear();
        }
        if (!WriteBlocking(client, out)) drop();
        // Returns with mConnected still true, which lets Send pass its first check and write
        // directly.
        return;
    }
    mConnected = false;
}

}  // namespace Engine
