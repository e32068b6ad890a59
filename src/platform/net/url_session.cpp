/*
 * Runs data tasks from resume to completion and gives sessions their transport and executor. A
 * task moves from suspended to running, starts a transfer on the session's transport, and ends in
 * complete, which posts the result through URLSession::deliver. The transport's callback, cancel
 * and resume may meet on different threads, so state changes happen under the task's mutex, while
 * calls to the transfer and the completion are made after it is released. The awaitable data() is
 * built on the same data task, with a continuation as its completion.
 */
#include "platform/net/url_session.h"

#include <cmath>
#include <utility>

#include "platform/concurrency/continuation.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

namespace detail {

// Called after the transport's start returns, by which time the task may already be canceling or
// even completed.
void URLSessionTaskBase::adoptTransfer(const std::shared_ptr<HTTPTransfer>& transfer) {
    bool cancelNow = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        // A cancel that came during start found no transfer to stop and only set the state, so the
        // stop is made up for here.
        if (state_ == State::canceling) cancelNow = true;
        // Once completed, complete() has already dropped its transfer; storing one now would keep
        // it for the rest of the task's life.
        if (state_ != State::completed) transfer_ = transfer;
    }
    if (cancelNow) transfer->cancel();
}

void URLSessionTaskBase::cancel() {
    std::shared_ptr<HTTPTransfer> transfer;
    bool completeNow = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (state_ == State::completed || state_ == State::canceling) return;
        // A suspended task has no transfer whose callback could report the end, so cancel has to
        // complete it itself. A running one completes when its transfer reports back.
        completeNow = state_ == State::suspended;
        state_ = State::canceling;
        transfer = transfer_;
    }
    if (completeNow) {
        complete(HTTPTransferResult::failure(URLError::cancelled));
    } else if (transfer) {
        transfer->cancel();
    }
}

URLSessionTaskBase::State URLSessionTaskBase::state() const {
    std::lock_guard<std::mutex> lock(m_);
    return state_;
}

}  // namespace detail

URLSessionDataTask::URLSessionDataTask(std::shared_ptr<const URLSession> session, URLRequest request,
                                       Completion completion)
    : session_(std::move(session)), request_(std::move(request)), completion_(std::move(completion)) {}

void URLSessionDataTask::resume() {
    {
        std::lock_guard<std::mutex> lock(m_);
        // Also turns away a task cancelled before it was started, so nothing is sent for it.
        if (state_ != State::suspended) return;
        state_ = State::running;
    }
    const double requested = request_.timeoutInterval.value_or(session_->configuration().timeoutIntervalForRequest);
    // Zero, negative, infinite and NaN values become 60 seconds, even when the session's own
    // setting is different: a request asking for 0 in a session set to 30 gets 60.
    const double timeout = std::isfinite(requested) && requested > 0 ? requested : 60;
    // The task keeps itself alive through the transport's completion until it completes.
    auto transfer = session_->transport()->start(
        request_, timeout, [self = shared_from_this()](HTTPTransferResult r) { self->complete(std::move(r)); });
    adoptTransfer(transfer);
}

void URLSessionDataTask::complete(HTTPTransferResult result) {
    Completion completion;
    {
        std::lock_guard<std::mutex> lock(m_);
        // The first result wins, so the completion is handed over at most once.
        if (state_ == State::completed) return;
        state_ = State::completed;
        // Taken out of the task under the lock, so its captures are released after delivery and
        // not held as long as the task.
        completion = std::move(completion_);
        completion_ = nullptr;
        transfer_.reset();
    }
    if (!completion) return;
    session_->deliver([completion = std::move(completion), result = std::move(result)]() mutable {
        if (result.error) {
            completion(std::nullopt, std::nullopt, std::move(result.error));
        } else {
            completion(std::move(result.body), std::move(result.response), std::nullopt);
        }
    });
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<const Executor> delegateQueue,
                       std::shared_ptr<HTTPTransport> transport)
    : configuration_(std::move(configuration)),
      delegateQueue_(std::move(delegateQueue)),
      transport_(std::move(transport)) {}

// The session is held by a shared_ptr although callers get a reference, because dataTask calls
// shared_from_this.
URLSession& URLSession::shared() {
    // Never destroyed: transfers that end during the process's exit may still reach it.
    static const auto* const session = new std::shared_ptr<URLSession>(
        new URLSession(URLSessionConfiguration::defaultConfiguration(), nullptr, nullptr));
    return **session;
}

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<const Executor> delegateQueue,
                                             std::shared_ptr<HTTPTransport> transport) {
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<URLSession>(
        new URLSession(std::move(configuration), std::move(delegateQueue), std::move(transport)));
}

std::shared_ptr<HTTPTransport> URLSession::transport() const {
    // Without a transport of its own the session looks up the installed one at each call, so a
    // newly installed transport serves tasks started afterwards.
    return transport_ ? transport_ : HTTPTransport::installed();
}

void URLSession::deliver(Job job) const {
    if (!Runtime::installed()) return;
    (delegateQueue_ ? *delegateQueue_ : globalExecutor()).enqueue(std::move(job));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request,
                                                         URLSessionDataTask::Completion completion) const {
    return std::shared_ptr<URLSessionDataTask>(
        new URLSessionDataTask(shared_from_this(), std::move(request), std::move(completion)));
}

Task<URLSession::DataResponse> URLSession::data(URLRequest request) const {
    // Shared with the cancellation handler, which may run on another thread at any time.
    auto task = dataTask(std::move(request), nullptr);
    // The coroutine frame holds this reference until the function ends.
    auto self = shared_from_this();  // the session outlives the await
    // A named awaiter: GCC 12 destroys a temporary with a non-trivial destructor twice when it
    // lives in the operand of co_await across the suspension.
    auto transfer = withContinuation<DataResponse>(
        [&task](Continuation<DataResponse> c) {
            // A completion set here, before resume, so it cannot run before it is in place.
            task->completion_ = [c](std::optional<Bytes> body, std::optional<HTTPURLResponse> response,
                                    std::optional<URLError> error) {
                if (error) {
                    // Rethrown as a URLError from the co_await below.
                    c.resume(std::make_exception_ptr(*error));
                } else {
                    // Both dereferences rely on complete(), which passes the body and response
                    // whenever there is no error.
                    c.resume(DataResponse{std::move(*body), std::move(*response)});
                }
            };
            task->resume();
        },
        [task] { task->cancel(); });
    DataResponse response = co_await transfer;
    co_return response;
}

}  // namespace quillet
