// HTTPTransport: what moves a request's bytes for the URL sessions. CurlTransport does it
// over the network; the simulated platform installs a scripted one. Sessions post every
// result to their delegate executor, so a transport may complete on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/bytes.h"
#include "platform/net/url_error.h"
#include "platform/net/url_request.h"

namespace quillet {

// A response (with its body), or an error without one.
struct HTTPTransferResult {
    std::optional<HTTPURLResponse> response;
    Bytes body;
    std::optional<URLError> error;

    static HTTPTransferResult failure(URLError::Code code) { return {std::nullopt, {}, URLError(code)}; }
};

// One transfer under way.
class HTTPTransfer {
public:
    virtual ~HTTPTransfer() = default;
    // Ends it early: its completion gets cancelled (-999) unless it already ran.
    virtual void cancel() = 0;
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
