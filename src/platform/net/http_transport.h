// HTTPTransport: what moves a request's bytes for the URL sessions. CurlTransport does it
// over the network; the simulated platform installs a scripted one. Sessions post every
// result to their delegate executor, so a transport may complete on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/bytes.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"

namespace quillet {

// A response (with its body), or an error without one.
struct HTTPTransferResult {
    std::optional<HTTPURLResponse> response;
    Bytes body;
    std::optional<URLError> error;
    // The header fields of each redirect answered before the final response, in order.
    std::vector<HTTPHeaderFields> redirectHeaders;

    static HTTPTransferResult failure(URLError::Code code) { return {std::nullopt, {}, URLError(code), {}}; }
};

// One transfer under way.
class HTTPTransfer {
public:
    virtual ~HTTPTransfer() = default;
    // Ends it early: its completion gets cancelled (-999) unless it already ran.
    virtual void cancel() = 0;
};

// Where a streamed body goes as it arrives, on the transport's thread. The body of a
// redirect never reaches it.
class HTTPBodySink {
public:
    virtual ~HTTPBodySink() = default;
    // `expectedTotal` is the final response's Content-Length, -1 when it gave none. False
    // ends the transfer with cannotWriteToFile.
    virtual bool write(const std::uint8_t* data, std::size_t size, std::int64_t expectedTotal) = 0;
};

struct HTTPTransferOptions {
    // Seconds. Without idleTimeout they bound the whole transfer; with it, the time without
    // a byte arriving (a model file takes minutes, a stall should not).
    double timeout = 60;
    bool idleTimeout = false;
    // 771 (TLS 1.2) caps the handshake there; none: the library's highest.
    std::optional<int> tlsMaximumSupportedProtocolVersion;
    // When set, the body streams into it without the in-memory cap, and the result's body
    // stays empty.
    std::shared_ptr<HTTPBodySink> sink;
};

class HTTPTransport {
public:
    using Completion = std::function<void(HTTPTransferResult)>;

    // The largest body a response may have; a longer one fails with badServerResponse.
    static constexpr std::size_t kMaximumBodyBytes = std::size_t{16} << 20;
    // Redirects followed at most; one more fails with httpTooManyRedirects.
    static constexpr int kMaximumRedirects = 5;

    virtual ~HTTPTransport() = default;

    // Starts the transfer; `completion` runs exactly once, on any thread, possibly before
    // start returns. `timeout` (seconds) bounds the whole transfer, redirects included.
    virtual std::shared_ptr<HTTPTransfer> start(const URLRequest& request, double timeout, Completion completion) = 0;
    // The same with options. This default takes the whole body through the form above and
    // then hands it to the sink, so a transport without streaming still serves downloads.
    virtual std::shared_ptr<HTTPTransfer> start(const URLRequest& request, const HTTPTransferOptions& options,
                                                Completion completion);

    // The transport of sessions made without one (the shared session among them); a
    // process-wide CurlTransport while nothing else is installed.
    static std::shared_ptr<HTTPTransport> installed();
    // Returns what it replaces (none for the default); none puts the default back.
    static std::shared_ptr<HTTPTransport> install(std::shared_ptr<HTTPTransport> transport);

    // The program sends only over TLS, or in the clear to this machine's loopback address:
    // https, or http to 127.0.0.1 or ::1. Every transport refuses the rest before a byte goes.
    static bool isPermittedURL(const URL& url);
};

}  // namespace quillet
