#pragma once
// Name look-ups that a thread can give up. The system's getaddrinfo blocks until it has an answer, which
// on a bad network takes many seconds; a socket thread asked to stop must not sit in it. A look-up is
// started, then waited for in short slices, between which the thread checks its stop token and its
// deadline; dropping a look-up that has no answer yet abandons it.
#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Engine {

struct FreeAddresses {
    void operator()(addrinfo* a) const {
        if (a) ::freeaddrinfo(a);
    }
};
// Addresses as getaddrinfo gives them.
using AddressList = std::unique_ptr<addrinfo, FreeAddresses>;

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // Waits up to slice for the answer; true once it is in.
    virtual bool Wait(std::chrono::milliseconds slice) = 0;
    // Once Wait said true: the addresses, or null with the resolver's reason in error.
    virtual AddressList Take(std::string& error) = 0;
};

// Starts the look-up of a host and a service (a port number) for a TCP connection.
using NameResolver =
    std::function<std::unique_ptr<NameLookup>(const std::string& host, const std::string& service)>;

// The system's resolver: a numeric address is answered at once; a name goes to getaddrinfo_a. A look-up
// abandoned while the resolver still works on it is parked until the resolver lets go of it, so nothing
// the resolver writes to is freed under it.
std::unique_ptr<NameLookup> SystemLookup(const std::string& host, const std::string& service);

}  // namespace Engine
