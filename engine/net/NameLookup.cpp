#include "engine/net/NameLookup.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Engine {

namespace {

addrinfo Hints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// A look-up answered when it was started: a numeric address, or a request the resolver refused.
class Answered final : public NameLookup {
public:
    Answered(AddressList list, std::string error) : mList(std::move(list)), mError(std::move(error)) {}
    bool Wait(std::chrono::milliseconds) override { return true; }
    AddressList Take(std::string& error) override {
        error = mError;
        return std::move(mList);
    }

private:
    AddressList mList;
    std::string mError;
};

// What the resolver reads and writes while it works: kept at one address until it is done with it.
struct Request {
    std::string host, service;
    addrinfo hints = Hints(0);
    gaicb cb{};
};

// Requests abandoned while the resolver still worked on them. Never destroyed: at the end of the process
// the resolver may still hold one.
struct Parked {
    std::mutex mutex;
    std::vector<std::unique_ptr<Request>> requests;
};
Parked& TheParked() {
    static auto* parked = new Parked;
    return *parked;
}

void FreeAnswer(Request& r) {
    if (r.cb.ar_result) ::freeaddrinfo(r.cb.ar_result);
    r.cb.ar_result = nullptr;
}

// Frees the parked requests that the resolver has let go of. gai_cancel answers that under the
// resolver's own lock (its answer may be in before it has finished with the request), and cannot cancel
// a request that is already being worked on.
void ReapParked() {
    auto& parked = TheParked();
    std::lock_guard lock(parked.mutex);
    std::erase_if(parked.requests, [](const std::unique_ptr<Request>& r) {
        if (::gai_cancel(&r->cb) != EAI_ALLDONE) return false;
        FreeAnswer(*r);
        return true;
    });
}

class Pending final : public NameLookup {
public:
    explicit Pending(std::unique_ptr<Request> request) : mRequest(std::move(request)) {}
    ~Pending() override {
        // Still queued: cancelled, and the resolver never touches it again. Being worked on (or just
        // answered and not yet let go of): parked. Let go of: only the answer is left to free.
        if (::gai_cancel(&mRequest->cb) == EAI_NOTCANCELED) {
            auto& parked = TheParked();
            std::lock_guard lock(parked.mutex);
            parked.requests.push_back(std::move(mRequest));
            return;
        }
        FreeAnswer(*mRequest);
    }

    bool Wait(std::chrono::milliseconds slice) override {
        if (::gai_error(&mRequest->cb) != EAI_INPROGRESS) return true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(slice);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(slice - seconds).count())};
        const gaicb* list[] = {&mRequest->cb};
        ::gai_suspend(list, 1, &timeout);
        return ::gai_error(&mRequest->cb) != EAI_INPROGRESS;
    }

    AddressList Take(std::string& error) override {
        const int rc = ::gai_error(&mRequest->cb);
        if (rc != 0) {
            error = ::gai_strerror(rc);
            return nullptr;
        }
        AddressList list(mRequest->cb.ar_result);
        mRequest->cb.ar_result = nullptr;
        return list;
    }

private:
    std::unique_ptr<Request> mRequest;
};

}  // namespace

std::unique_ptr<NameLookup> SystemLookup(const std::string& host, const std::string& service) {
    // A numeric address needs no resolver, and no thread of the resolver's.
    const addrinfo numeric = Hints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found);
    if (rc == 0) return std::make_unique<Answered>(AddressList(found), "");
    if (rc != EAI_NONAME) return std::make_unique<Answered>(nullptr, ::gai_strerror(rc));

    ReapParked();
    auto request = std::make_unique<Request>();
    request->host = host;
    request->service = service;
    request->cb.ar_name = request->host.c_str();
    request->cb.ar_service = request->service.c_str();
    request->cb.ar_request = &request->hints;
    gaicb* list[] = {&request->cb};
    sigevent none{};
    none.sigev_notify = SIGEV_NONE;
    if (const int started = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &none); started != 0)
        return std::make_unique<Answered>(nullptr, ::gai_strerror(started));
    return std::make_unique<Pending>(std::move(request));
}

}  // namespace Engine
