/*
 * Answers HTTP requests from scripts kept in memory. A started request is logged, matched against
 * the scripts by URL, reduced to one outcome and the moment it is due, and queued on the global
 * executor; until then the returned transfer can be cancelled. One mutex guards scripts and log
 * and is released before a completion runs, so a completion may call back into the transport.
 */
#include "platform/sim/net/scripted_transport.h"

#include <algorithm>
#include <cmath>

#include "platform/concurrency/executor.h"

namespace quillet::sim {

namespace {

class ScriptedTransfer final : public HTTPTransfer {
public:
    explicit ScriptedTransfer(HTTPTransport::Completion completion) : completion_(std::move(completion)) {}

    void complete(HTTPTransferResult result) {
        // The scripted answer and cancel() may both arrive here. The first takes the completion;
        // the later finds it empty and does nothing.
        HTTPTransport::Completion completion;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!completion_) return;
            completion = std::move(completion_);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly for
            // the test above.
            completion_ = nullptr;
        }
        completion(std::move(result));
    }
    void cancel() override { complete(HTTPTransferResult::failure(URLError::cancelled)); }

private:
    std::mutex m_;
    HTTPTransport::Completion completion_;
};

}  // namespace

ScriptedTransport::Response ScriptedTransport::Response::text(
    std::int64_t status, std::string_view body, std::vector<std::pair<std::string, std::string>> headers) {
    Response response;
    response.status = status;
    response.headers = std::move(headers);
    if (!body.empty()) response.body.push_back({Duration{}, Bytes(body.begin(), body.end())});
    return response;
}

ScriptedTransport::Response ScriptedTransport::Response::failure(URLError::Code code, Duration after) {
    Response response;
    // The delay counts towards arrival in start, so a time-out shorter than it wins over this
    // error.
    response.headersAfter = after;
    response.error = code;
    return response;
}

ScriptedTransport::Response ScriptedTransport::Response::silence() {
    Response response;
    response.silent = true;
    return response;
}

bool ScriptedTransport::matches(std::string_view pattern, std::string_view url) {
    // Glob matching with "*" only, by backtracking to the last star.
    std::size_t p = 0, u = 0, star = std::string_view::npos, resume = 0;
    while (u < url.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = u;
        } else if (p < pattern.size() && pattern[p] == url[u]) {
            ++p;
            ++u;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // "*ab" on "aab": the star first takes nothing, fails at the second "a", then takes
            // the first "a" and matches.
            p = star + 1;
            u = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void ScriptedTransport::respond(std::string pattern, Response response) {
    std::lock_guard<std::mutex> lock(m_);
    always_.push_back({std::move(pattern), std::move(response)});
}

void ScriptedTransport::respondOnce(std::string pattern, Response response) {
    std::lock_guard<std::mutex> lock(m_);
    once_.push_back({std::move(pattern), std::move(response)});
}

void ScriptedTransport::reset() {
    std::lock_guard<std::mutex> lock(m_);
    once_.clear();
    always_.clear();
}

std::vector<ScriptedTransport::LoggedRequest> ScriptedTransport::requests() const {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
}

void ScriptedTransport::clearRequests() {
    std::lock_guard<std::mutex> lock(m_);
    log_.clear();
}

std::optional<ScriptedTransport::Response> ScriptedTransport::responseFor(const std::string& url) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = once_.begin(); it != once_.end(); ++it) {
        if (!matches(it->pattern, url)) continue;
        // Moved out before the erase destroys the script.
        Response response = std::move(it->response);
        once_.erase(it);
        return response;
    }
    // Searched from the back so that the latest script wins, and copied so that it can answer
    // again.
    for (auto it = always_.rbegin(); it != always_.rend(); ++it) {
        if (matches(it->pattern, url)) return it->response;
    }
    return std::nullopt;
}

std::shared_ptr<HTTPTransfer> ScriptedTransport::start(const URLRequest& request, double timeout,
                                                       Completion completion) {
    {
        std::lock_guard<std::mutex> lock(m_);
        log_.push_back({request, Clock::now()});
    }
    auto transfer = std::make_shared<ScriptedTransfer>(std::move(completion));
    if (!isPermittedURL(request.url)) {
        // The completion runs here, before the caller has the returned transfer.
        transfer->complete(HTTPTransferResult::failure(URLError::unsupportedURL));
        return transfer;
    }
    // A once-script is used up here, even if the request then times out or is cancelled.
    std::optional<Response> response = responseFor(request.url.absoluteString());
    if (!response) {
        transfer->complete(HTTPTransferResult::failure(URLError::cannotConnectToHost));
        return transfer;
    }

    Duration arrival = response->headersAfter;
    Bytes body;
    for (const Chunk& chunk : response->body) {
        arrival += chunk.after;
        body.insert(body.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    // A time-out that is zero, negative or not finite becomes 1e9 seconds, which is also the cap.
    const Duration limit = fromSeconds(std::isfinite(timeout) && timeout > 0 ? std::min(timeout, 1e9) : 1e9);
    HTTPTransferResult result;
    Duration at = arrival;
    // The whole arrival counts: headers after 1 s and two chunks after 2 s each arrive at 5 s, so
    // a 4 s limit fails with no body, while a 5 s limit still gets the answer.
    if (response->silent || arrival > limit) {
        result = HTTPTransferResult::failure(URLError::timedOut);
        at = limit;
    } else if (response->error) {
        result = HTTPTransferResult::failure(*response->error);
        // The bytes that came first: a download's file receives them; data tasks drop them.
        result.body = std::move(body);
    } else if (body.size() > kMaximumBodyBytes) {
        result = HTTPTransferResult::failure(URLError::badServerResponse);
    } else {
        HTTPURLResponse answer{request.url, response->status, {}};
        for (auto& [name, value] : response->headers) answer.headers.add(name, value);
        result.response = std::move(answer);
        result.body = std::move(body);
    }
    // The closure shares ownership of the transfer, so the answer comes even if the caller drops
    // its pointer.
    globalExecutor().enqueueAfter(
        at, [transfer, result = std::move(result)]() mutable { transfer->complete(std::move(result)); });
    return transfer;
}

}  // namespace quillet::sim
