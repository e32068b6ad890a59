// URLSessionDownloadTask: one download streamed into a file of the temporary folder, with
// the platform's delegate callbacks, each posted to the session's delegate executor in the
// order they happen: didWriteData per arriving piece, didFinishDownloadingTo for a response
// (the file is valid only during that call and removed after it unless moved away), then
// didCompleteWithError once. The body is checked by nothing here: any status is a response.
//
// The task holds its delegate weakly, so releasing the delegate silences it; the request's
// time-out (or the session's) is an idle time-out: a transfer that receives nothing for that
// long fails with timedOut, however long the whole download takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_transport.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"
#include "platform/net/url_session.h"

namespace quillet {

class URLSession;
class URLSessionDownloadTask;

class URLSessionDownloadDelegate {
public:
    virtual ~URLSessionDownloadDelegate() = default;
    // totalBytesExpectedToWrite is -1 when the response gave no length.
    virtual void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                              std::int64_t totalBytesExpectedToWrite) = 0;
    virtual void didFinishDownloadingTo(URLSessionDownloadTask& task, const std::filesystem::path& location) = 0;
    virtual void didCompleteWithError(URLSessionDownloadTask& task, const std::optional<URLError>& error) = 0;
};

class URLSessionDownloadTask final : public detail::URLSessionTaskBase,
                                     public std::enable_shared_from_this<URLSessionDownloadTask> {
public:
    void setDelegate(std::weak_ptr<URLSessionDownloadDelegate> delegate);
    // Before resume: hash the body with SHA-256 as it arrives (sha256Hex at the end).
    void setComputesSHA256(bool on);

    // Starts a suspended task; later calls do nothing.
    void resume();
    const URLRequest& originalRequest() const { return request_; }

    // Body bytes written to the file so far (any thread).
    std::int64_t countOfBytesReceived() const { return received_.load(); }
    // The final response's length, -1 while unknown.
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }
    // Once the transfer ended with a response: it, the header fields of each redirect before
    // it, and the body's digest (lower-case hex) when asked for.
    std::optional<HTTPURLResponse> response() const;
    std::vector<HTTPHeaderFields> redirectHeaders() const;
    std::optional<std::string> sha256Hex() const;

    ~URLSessionDownloadTask();

private:
    friend class URLSession;
    class FileSink;
    URLSessionDownloadTask(std::shared_ptr<const URLSession> session, URLRequest request);
    void complete(HTTPTransferResult result) override;
    void wrote(std::int64_t bytes, std::int64_t total, std::int64_t expected);

    const std::shared_ptr<const URLSession> session_;
    const URLRequest request_;
    bool computesSHA256_ = false;
    std::weak_ptr<URLSessionDownloadDelegate> delegate_;
    std::shared_ptr<FileSink> sink_;
    std::optional<HTTPURLResponse> response_;
    std::vector<HTTPHeaderFields> redirectHeaders_;
    std::optional<std::string> sha256_;
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
};

}  // namespace quillet
