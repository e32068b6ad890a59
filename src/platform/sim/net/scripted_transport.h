// ScriptedTransport: the simulated network. Each request is answered by the script for its
// URL pattern ("*" matches any run of characters): a status with header fields and body
// chunks, each arriving after its delay on the runtime's clock, an error, or silence. The
// request's time-out applies as the real transport's does, and every request is logged.
// A request no script answers fails with cannotConnectToHost, as with no server there.
//
//   sim.network().respond("https://collect.example/*", {.status = 503, .headers = {{"Retry-After", "120"}}});
//   sim.network().respondOnce("https://collect.example/*", ScriptedTransport::Response::failure(URLError::timedOut));
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/net/http_transport.h"

namespace quillet::sim {

class ScriptedTransport final : public HTTPTransport {
public:
    struct Chunk {
        Duration after{};  // after the previous chunk (the first: after the header fields)
        Bytes bytes;
    };

    struct Response {
        std::int64_t status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        Duration headersAfter{};  // after the request
        std::vector<Chunk> body;
        // Fails with this code instead, once everything before it has arrived (the body's
        // chunks reach a download's file first).
        std::optional<URLError::Code> error;
        // Never answers: the request's time-out ends it.
        bool silent = false;

        static Response text(std::int64_t status, std::string_view body = {},
                             std::vector<std::pair<std::string, std::string>> headers = {});
        static Response failure(URLError::Code code, Duration after = {});
        static Response silence();
    };

    struct LoggedRequest {
        URLRequest request;
        Clock::time_point at;
    };

    // Answers every request matching pattern; a later script for the same requests wins.
    void respond(std::string pattern, Response response);
    // Answers the next matching request only; once-scripts go first, in the order given.
    void respondOnce(std::string pattern, Response response);
    // Forgets every script.
    void reset();

    std::vector<LoggedRequest> requests() const;
    void clearRequests();

    using HTTPTransport::start;
    std::shared_ptr<HTTPTransfer> start(const URLRequest& request, double timeout, Completion completion) override;

    static bool matches(std::string_view pattern, std::string_view url);

private:
    struct Script {
        std::string pattern;
        Response response;
    };
    std::optional<Response> responseFor(const std::string& url);

    mutable std::mutex m_;
    std::deque<Script> once_;
    std::vector<Script> always_;
    std::vector<LoggedRequest> log_;
};

}  // namespace quillet::sim
