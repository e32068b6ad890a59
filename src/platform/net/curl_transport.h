// CurlTransport: HTTP over libcurl. One multi handle on a network thread of its own (started
// by the first transfer) runs every transfer of the transport. It follows redirects itself,
// at most HTTPTransport::kMaximumRedirects, each under isPermittedURL; the request's time-out
// is the time-out of the whole transfer unless the options make it an idle one. Destroying it
// cancels what still runs.
#pragma once

#include <memory>

#include "platform/net/http_transport.h"

namespace quillet {

class CurlTransport final : public HTTPTransport {
public:
    CurlTransport();
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    std::shared_ptr<HTTPTransfer> start(const URLRequest& request, double timeout, Completion completion) override;
    std::shared_ptr<HTTPTransfer> start(const URLRequest& request, const HTTPTransferOptions& options,
                                        Completion completion) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace quillet
