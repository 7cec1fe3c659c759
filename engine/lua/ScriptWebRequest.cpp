/*
 * Wraps web requests as script objects: both factories check the address, then create and send the
 * request before wrapping it, so a caller never has to send it.
 */
#include "engine/lua/ScriptWebRequest.h"

#include "engine/core/Files.h"

namespace Engine {

// The base is initialised before mRequest, so the address is read while request still owns the
// object; the test there lets a null request reach the throw below.
ScriptWebRequest::ScriptWebRequest(std::shared_ptr<WebRequest> request)
    : Object(request ? request->url() : std::string()), mRequest(std::move(request)) {
    if (!mRequest) throw Error("ScriptWebRequest: no request");
}

Ref<ScriptWebRequest> ScriptWebRequest::Get(const std::string& url) {
    Files::RequireNoNul(url, "the address");
    auto request = WebRequest::Get(url);
    request->Send();
    return Ref<ScriptWebRequest>(std::make_shared<ScriptWebRequest>(std::move(request)));
}

Ref<ScriptWebRequest> ScriptWebRequest::Post(const std::string& url,
                                             const std::map<std::string, std::string>& fields) {
    Files::RequireNoNul(url, "the address");
    WebForm form;
    for (const auto& [name, value] : fields) form.AddField(name, value);
    auto request = WebRequest::Post(url, form);
    request->Send();
    return Ref<ScriptWebRequest>(std::make_shared<ScriptWebRequest>(std::move(request)));
}

}  // namespace Engine
