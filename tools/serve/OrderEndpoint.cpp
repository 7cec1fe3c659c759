/*
 * Turns a posted form into an order number and keeps the request for later inspection. Handle
 * refuses other content types, splits and decodes the body, and checks the required names before
 * it takes the lock. A complete form alone is numbered and stored, under the mutex that Orders and
 * Reset also take.
 */
#include "tools/serve/OrderEndpoint.h"

#include <cstdio>

namespace Quarzel::Tools {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a blank, %XX a byte; a broken escape stays as it is.
std::string Decode(const std::string& s) {
    // "a%2Fb+c" becomes "a/b c"; "100%" keeps its sign, as no two digits follow it.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits before decoding, so an escaped %26 stays inside its value. "a=1&&b" gives (a, 1) and (b,
// empty); repeated names are kept.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start <= body.size()) {
        size_t amp = body.find('&', start);
        std::string part = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            fields.emplace_back(Decode(part.substr(0, eq)),
                                eq == std::string::npos ? std::string() : Decode(part.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return fields;
}

}  // namespace

OrderEndpoint::Answer OrderEndpoint::Handle(const std::string& contentType, const std::string& body) {
    // A prefix test, so a trailing "; charset=utf-8" is accepted.
    if (contentType.rfind("application/x-www-form-urlencoded", 0) != 0)
        return {415, "an order request is a form (application/x-www-form-urlencoded)\n"};
    auto fields = Fields(body);
    for (const char* name : kFields) {
        bool found = false;
        // Presence is enough: "uid=" passes with an empty value.
        for (auto& [key, value] : fields) found = found || key == name;
        if (!found) return {400, std::string("missing field: ") + name + "\n"};
    }
    std::lock_guard lock(mMutex);
    char number[32];
    std::snprintf(number, sizeof number, "QZ%08llu", static_cast<unsigned long long>(++mSerial));
    mOrders.push_back({number, body, std::move(fields)});
    return {200, number};
}

std::vector<OrderEndpoint::Order> OrderEndpoint::Orders() const {
    std::lock_guard lock(mMutex);
    return mOrders;
}

void OrderEndpoint::Reset() {
    std::lock_guard lock(mMutex);
    // The serial runs on, so numbers are not reused after a reset.
    mOrders.clear();
}

}  // namespace Quarzel::Tools
