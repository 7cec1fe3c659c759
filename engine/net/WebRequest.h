#pragma once
// Web requests: GET and POST form over http(s), and reads of local files (plain paths and file:// URLs).
// A request runs on the network thread; what scripts read of it (done, progress, result) changes only at
// WebRequestService::Pump, so every read within one frame sees the same state.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

struct Transfer;
class NetworkThread;

// The fields of a POST body, kept in the order they were added.
class WebForm {
public:
    void AddField(std::string name, std::string value);
    // The body as application/x-www-form-urlencoded.
    std::string Encoded() const;

private:
    std::vector<std::pair<std::string, std::string>> mFields;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
    struct Token {};

public:
    static std::shared_ptr<WebRequest> Get(std::string url);
    // Posts the form as application/x-www-form-urlencoded.
    static std::shared_ptr<WebRequest> Post(std::string url, const WebForm& form);

    WebRequest(Token, std::string url);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Streams the body into this file instead of memory; the file is replaced only on success.
    void SetDownloadFile(std::string path);
    // The most body bytes this request keeps in memory (instead of the web settings' maxBodyBytes); past
    // it the request fails with a network error. 0: no limit. Before Send.
    void SetMaxBodyBytes(uint64_t bytes);
    // Hands the request to the network thread; a second call is an error.
    void Send();

    bool isDone() const { return mDone; }
    // 0..1; 0 until the size is known, exactly 1 only once done.
    float downloadProgress() const { return mProgress; }
    uint64_t downloadedBytes() const { return mDownloaded; }
    // The HTTP status, 0 when no HTTP answer came.
    long responseCode() const { return mResponseCode; }
    // Empty when the request succeeded.
    const std::string& error() const { return mError; }
    // Could not connect, refused, timed out, stalled, local file missing, download file not written.
    bool isNetworkError() const { return mNetworkError; }
    // Answered with a status of 400 or above.
    bool isHttpError() const { return mHttpError; }
    // The network error was a body past the request's cap (SetMaxBodyBytes).
    bool bodyTooLarge() const { return mTooLarge; }
    const std::vector<uint8_t>& bytes() const { return mBytes; }
    std::string text() const { return std::string(mBytes.begin(), mBytes.end()); }
    const std::string& url() const { return mUrl; }
    // Cancels the request if it is still running and frees the body; the request then reads as done.
    void Dispose();

private:
    friend class WebRequestService;

    // Takes what the network thread has finished; true once the request has its final state. With the
    // frame loop's frame number, nothing is taken within the frame that sent the request.
    bool Publish(long frame = -1);
    void Cancel();

    std::string mUrl;
    std::shared_ptr<Transfer> mTransfer;
    std::shared_ptr<NetworkThread> mThread;  // set by Send; keeps the thread object alive for Cancel
    bool mSent = false;
    bool mDisposed = false;
    bool mOwnLimit = false;  // SetMaxBodyBytes was called
    long mSentFrame = -1;  // the runtime's frame at Send; the result is published in a later one

    bool mDone = false;
    float mProgress = 0;
    uint64_t mDownloaded = 0;
    long mResponseCode = 0;
    std::string mError;
    bool mNetworkError = false;
    bool mHttpError = false;
    bool mTooLarge = false;
    std::vector<uint8_t> mBytes;
};

}  // namespace Engine
