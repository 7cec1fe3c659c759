/*
 * Builds and sends web requests for scripts, so the object a script receives is already under way.
 * Both factories first check the address for NULs, then pass it through one filter that resolves
 * local addresses while script folders are active. The wrapper shares ownership of the request.
 */
#include "engine/lua/ScriptWebRequest.h"

#include <cctype>

#include "engine/core/Files.h"
#include "engine/core/ScriptFolders.h"

namespace Engine {

namespace {

// The prefix must be lower case, since only characters of s are lowered.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A script's local address (file:// or a plain path) reads only the game's folders: it becomes the
// resolved path. Other addresses go as they are (the network thread speaks http and https only besides).
std::string LocalChecked(const std::string& url) {
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") || !ScriptFolders::Active())
        return url;
    std::string_view path = url;
    // Declared out here because path may view it until the final call.
    std::string decoded;
    if (StartsWithNoCase(url, "file://")) {
        std::string_view rest = std::string_view(url).substr(7);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // Another machine's file is not ours to read (the network thread refuses it too).
        if (slash == std::string_view::npos || !(host.empty() || StartsWithNoCase(host, "localhost")))
            return url;
        for (size_t i = slash; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
                decoded += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
                i += 2;
            } else {
                decoded += rest[i];
            }
        }
        path = decoded;
    } else {
        const size_t colon = url.find(':');
        const size_t slash = url.find('/');
        if (colon != std::string::npos && colon > 0 && (slash == std::string::npos || colon < slash)) return url;
    }
    return ScriptFolders::Readable(path, "WebRequest");
}

}  // namespace

// The base is initialised before mRequest, so the url is read before the move empties request.
ScriptWebRequest::ScriptWebRequest(std::shared_ptr<WebRequest> request)
    : Object(request ? request->url() : std::string()), mRequest(std::move(request)) {
    if (!mRequest) throw Error("ScriptWebRequest: no request");
}

Ref<ScriptWebRequest> ScriptWebRequest::Get(const std::string& url) {
    Files::RequireNoNul(url, "the address");
    auto request = WebRequest::Get(LocalChecked(url));
    request->Send();
    return Ref<ScriptWebRequest>(std::make_shared<ScriptWebRequest>(std::move(request)));
}

Ref<ScriptWebRequest> ScriptWebRequest::Post(const std::string& url,
                                             const std::map<std::string, std::string>& fields) {
    Files::RequireNoNul(url, "the address");
    WebForm form;
    // The map's keys are unique, so each name is added once.
    for (const auto& [name, value] : fields) form.AddField(name, value);
    auto request = WebRequest::Post(LocalChecked(url), form);
    request->Send();
    return Ref<ScriptWebRequest>(std::make_shared<ScriptWebRequest>(std::move(request)));
}

}  // namespace Engine
