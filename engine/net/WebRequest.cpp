/*
 * Builds a GET or form POST, hands it to a network thread, and copies the outcome back into the
 * request's own fields. Settings gather in a Transfer object that Send completes and submits; from
 * then on it is shared with the thread, so the setters refuse to run after Send. Publish, given a
 * frame number, moves the finished result out of the Transfer and updates the progress. Dispose
 * and the destructor cancel a transfer that has not been published as done. The helpers at the top
 * escape form values and turn paths into file URLs and back.
 */
#include "engine/net/WebRequest.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkThread.h"
#include "engine/net/WebRequestService.h"

namespace Engine {

namespace {

const char* const DISPOSED_TEXT = "the request was disposed";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Form values turn spaces into '+'; paths keep their slashes.
enum class Escape { Form, Path };

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The unsigned type
// matters: a negative char would index outside HEX.
void AppendEscaped(std::string& out, std::string_view text, Escape mode) {
    static const char HEX[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        if (IsUnreserved(c) || (mode == Escape::Path && c == '/')) {
            out += char(c);
        } else if (mode == Escape::Form && c == ' ') {
            out += '+';
        } else {
            // A slash in a form value is 0x2F: the high half gives '2' and the low half 'F', so
            // "%2F" is written.
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it is copied as it stands, so malformed input passes through
// instead of failing.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound keeps both digits inside the text. For "%41", high is 4 and low is 1, giving
        // byte 65, 'A'.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Folds the case of text alone, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

// "scheme://..." is a URL; anything else is a path on this machine.
bool HasScheme(std::string_view url) {
    const size_t end = url.find("://");
    if (end == std::string_view::npos || end == 0) return false;
    for (size_t i = 0; i < end; ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// The path of a file:// URL on this machine; empty when it names another host (curl refuses those).
std::string FileUrlPath(std::string_view url) {
    std::string_view rest = url.substr(std::string_view("file://").size());
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (slash == std::string_view::npos ||
        (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))))
        return {};
    return Unescape(rest.substr(slash));
}

}  // namespace

void WebForm::AddField(std::string name, std::string value) {
    mFields.emplace_back(std::move(name), std::move(value));
}

// Fields keep the order they were added, and repeated names are all sent. The name "a b" with the
// value "1&2" gives "a+b=1%262".
std::string WebForm::Encoded() const {
    std::string body;
    for (const auto& [name, value] : mFields) {
        if (!body.empty()) body += '&';
        AppendEscaped(body, name, Escape::Form);
        body += '=';
        AppendEscaped(body, value, Escape::Form);
    }
    return body;
}

WebRequest::WebRequest(Token, std::string url)
    : mUrl(std::move(url)), mTransfer(std::make_shared<Transfer>()) {}

// Before Send there is no thread to tell, and Cancel does nothing.
WebRequest::~WebRequest() {
    if (!mDone) Cancel();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::make_shared<WebRequest>(Token{}, std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, const WebForm& form) {
    auto request = std::make_shared<WebRequest>(Token{}, std::move(url));
    request->mTransfer->post = true;
    request->mTransfer->postBody = form.Encoded();
    return request;
}

void WebRequest::SetDownloadFile(std::string path) {
    if (mSent) throw std::logic_error("WebRequest.SetDownloadFile after Send: " + mUrl);
    mTransfer->downloadPath = std::move(path);
}

void WebRequest::SetMaxBodyBytes(uint64_t bytes) {
    if (mSent) throw std::logic_error("WebRequest.SetMaxBodyBytes after Send: " + mUrl);
    mTransfer->maxBodyBytes = bytes;
    // Keeps Send from replacing this limit with the one in the settings.
    mOwnLimit = true;
}

void WebRequest::Send() {
    if (mDisposed) throw std::logic_error("WebRequest.Send after Dispose: " + mUrl);
    if (mSent) throw std::logic_error("WebRequest.Send called twice: " + mUrl);
    mSent = true;

    Transfer& t = *mTransfer;
    const WebSettings& settings = WebRequestService::Settings();
    // Rounding could give 0 for a tiny setting, such as 0.0002 s; the floor makes it 1 ms.
    t.connectTimeoutMs = std::max(1L, std::lround(settings.connectTimeoutSeconds * 1000));
    t.stallTime = std::chrono::milliseconds(std::max(1L, std::lround(settings.stallTimeoutSeconds * 1000)));
    t.lowSpeedBytes = settings.lowSpeedBytesPerSecond;
    t.lowSpeedSeconds = settings.lowSpeedSeconds;
    if (!mOwnLimit) t.maxBodyBytes = settings.maxBodyBytes;

    if (StartsWithNoCase(mUrl, "file://")) {
        t.localPath = FileUrlPath(mUrl);
    } else if (!mUrl.empty() && !HasScheme(mUrl)) {
        // With the error code the call reports failure without throwing, and the path is then used
        // as written.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(mUrl, ec);
        t.localPath = ec ? mUrl : absolute.string();
    }
    // Empty here means another scheme, an empty URL or a file URL naming another host: the text
    // goes to curl unchanged.
    if (t.localPath.empty()) {
        t.curlUrl = mUrl;
    } else {
        t.curlUrl = "file://";
        AppendEscaped(t.curlUrl, t.localPath, Escape::Path);
    }

    // Begun here on the main thread, so the frame after this one already waits for the answer. Its
    // limit is the request's own: a connection, then a stall, with a little slack for the hand-over.
    t.maxWaitSeconds = settings.stallTimeoutSeconds + 2;
    // With a 10 s connect and a 20 s stall setting, this work gets 32 s and maxWaitSeconds is 22.
    t.work = Runtime::TrackWork("the web request " + mUrl,
                                settings.connectTimeoutSeconds + settings.stallTimeoutSeconds + 2);
    if (Runtime* rt = Runtime::TryCurrent()) mSentFrame = rt->time().frameCount;
    mThread = WebRequestService::Thread();
    // Tracking takes a weak pointer, so it does not by itself keep the request alive. Submit comes
    // last, once every field of the transfer is filled in.
    WebRequestService::Track(weak_from_this());
    mThread->Submit(mTransfer);
}

// Setting mDone makes a later Publish return at once, so a late result cannot overwrite the
// disposed state. A request already done keeps its outcome and loses just its bytes.
void WebRequest::Dispose() {
    if (!mDone) {
        Cancel();
        mDone = true;
        mProgress = 1;
        mNetworkError = true;
        mError = DISPOSED_TEXT;
    }
    mDisposed = true;
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(mBytes);
}

void WebRequest::Cancel() {
    if (mThread) mThread->Cancel(mTransfer);
}

// Returns whether the request is done. One sent in frame 7 is held at Publish(7) and let through
// at Publish(8); a negative frame skips the hold.
bool WebRequest::Publish(long frame) {
    if (mDone) return true;
    // A request sent early in a frame (a posted call, a scene's Awake) may be answered before that
    // frame's hand-over on a quick machine: the answer waits for the next frame, as on a slow one.
    if (frame >= 0 && mSentFrame >= 0 && frame <= mSentFrame) return false;
    Transfer& t = *mTransfer;
    if (Transfer::Result& result = t.result; result.finished) {
        mResponseCode = result.responseCode;
        mError = std::move(result.error);
        mNetworkError = result.networkError;
        mHttpError = result.httpError;
        mTooLarge = result.tooLarge;
        mBytes = std::move(result.body);
        mDone = true;
    }
    mDownloaded = t.received.load(std::memory_order_relaxed);
    if (mDone) {
        mProgress = 1;
    } else {
        // Every byte may be in before the transfer has ended; 1 is kept for done.
        static const float BELOW_ONE = std::nextafter(1.0f, 0.0f);
        // An expected size of 0 gives progress 0 until the end, avoiding a division by zero; 50 of
        // 200 bytes gives 0.25.
        const uint64_t expected = t.expected.load(std::memory_order_relaxed);
        mProgress = expected ? std::min(BELOW_ONE, float(double(mDownloaded) / double(expected))) : 0.0f;
    }
    return mDone;
}

}  // namespace Engine
