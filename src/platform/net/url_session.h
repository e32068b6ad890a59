// URLSession: loads URL requests through an HTTPTransport and hands each result to the
// session's delegate executor (the global executor when it has none), never inside the call
// that started the task. Data tasks get the whole body at once; download tasks stream it
// into a temporary file (url_session_download_task.h).
//
//   auto task = URLSession::shared().dataTask(request, [](auto data, auto response, auto error) { ... });
//   task->resume();
//   auto [body, response] = co_await URLSession::shared().data(request);  // throws URLError
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/bytes.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/net/http_transport.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"

namespace quillet {

struct URLSessionConfiguration {
    // Seconds for a request that sets no time-out of its own.
    double timeoutIntervalForRequest = 60;
    URLRequest::CachePolicy requestCachePolicy = URLRequest::CachePolicy::useProtocolCachePolicy;
    // TLSv12 caps the handshake of download tasks at TLS 1.2; none: the highest there is.
    std::optional<int> tlsMaximumSupportedProtocolVersion;

    static constexpr int TLSv12 = 771;

    static URLSessionConfiguration defaultConfiguration() { return {}; }
};

class URLSession;
class URLSessionDownloadTask;

namespace detail {

// What data and download tasks share: the state, the running transfer and the cancel rules.
// The task's own fields live under the same lock.
class URLSessionTaskBase {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };

    // Ends it early with cancelled (-999) unless it already completed.
    void cancel();
    State state() const;

protected:
    virtual ~URLSessionTaskBase() = default;
    // Keeps a transfer just started, or cancels it when a cancel came while it was starting.
    void adoptTransfer(const std::shared_ptr<HTTPTransfer>& transfer);
    virtual void complete(HTTPTransferResult result) = 0;

    mutable std::mutex m_;
    State state_ = State::suspended;
    std::shared_ptr<HTTPTransfer> transfer_;
};

}  // namespace detail

class URLSessionDataTask final : public detail::URLSessionTaskBase,
                                 public std::enable_shared_from_this<URLSessionDataTask> {
public:
    // Data and response on success (the data possibly empty), an error and neither otherwise.
    using Completion =
        std::function<void(std::optional<Bytes>, std::optional<HTTPURLResponse>, std::optional<URLError>)>;

    // Starts a suspended task; later calls do nothing.
    void resume();
    const URLRequest& originalRequest() const { return request_; }

private:
    friend class URLSession;
    URLSessionDataTask(std::shared_ptr<const URLSession> session, URLRequest request, Completion completion);
    void complete(HTTPTransferResult result) override;

    const std::shared_ptr<const URLSession> session_;
    const URLRequest request_;
    Completion completion_;
};

class URLSession final : public std::enable_shared_from_this<URLSession> {
public:
    // The session of requests without a configuration of their own, over the installed transport.
    static URLSession& shared();

    // Results go to delegateQueue (none: the global executor); the transport is the
    // installed one at each task unless one is given.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<const Executor> delegateQueue = nullptr,
                                            std::shared_ptr<HTTPTransport> transport = nullptr);

    const URLSessionConfiguration& configuration() const { return configuration_; }

    // A suspended task: nothing is sent before resume().
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, URLSessionDataTask::Completion completion) const;
    // A suspended download task; its delegate is set on the task before resume.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request) const;

    struct DataResponse {
        Bytes data;
        HTTPURLResponse response;
    };
    // Sends the request and gives the body and response, or throws URLError. Cancelling the
    // awaiting task cancels the transfer, which then throws cancelled (-999).
    Task<DataResponse> data(URLRequest request) const;

private:
    friend class URLSessionDataTask;
    friend class URLSessionDownloadTask;
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<const Executor> delegateQueue,
               std::shared_ptr<HTTPTransport> transport);
    std::shared_ptr<HTTPTransport> transport() const;
    // Posts job to the delegate executor; dropped when no runtime is left to run it.
    void deliver(Job job) const;

    const URLSessionConfiguration configuration_;
    const std::shared_ptr<const Executor> delegateQueue_;
    const std::shared_ptr<HTTPTransport> transport_;
};

}  // namespace quillet
