#pragma once
// A web request as a script object (Engine.WebRequest): made and sent in one call, polled or awaited with
// coroutine.www.
#include <map>
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/net/WebRequest.h"

namespace Engine {

class ScriptWebRequest : public Object {
public:
    QZ_TYPE_NAME("ScriptWebRequest")
    explicit ScriptWebRequest(std::shared_ptr<WebRequest> request);

    // A GET of url (http(s), file:// or a plain path), already sent.
    static Ref<ScriptWebRequest> Get(const std::string& url);
    // A form POST, already sent; fields go in the order of their names.
    static Ref<ScriptWebRequest> Post(const std::string& url,
                                      const std::map<std::string, std::string>& fields);

    const std::shared_ptr<WebRequest>& request() const { return mRequest; }
    bool isDone() const { return mRequest->isDone(); }
    float progress() const { return mRequest->downloadProgress(); }
    double downloadedBytes() const { return static_cast<double>(mRequest->downloadedBytes()); }
    long responseCode() const { return mRequest->responseCode(); }
    const std::string& error() const { return mRequest->error(); }
    bool isNetworkError() const { return mRequest->isNetworkError(); }
    bool isHttpError() const { return mRequest->isHttpError(); }
    std::string text() const { return mRequest->text(); }
    const std::string& url() const { return mRequest->url(); }
    void Dispose() { mRequest->Dispose(); }

private:
    std::shared_ptr<WebRequest> mRequest;
};

}  // namespace Engine
