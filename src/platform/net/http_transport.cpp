#include "platform/net/http_transport.h"

#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/net/curl_transport.h"

namespace quillet {

namespace {

Installed<HTTPTransport>& slot() {
    // Made on first use: the network thread starts only in a process that sends something.
    static Installed<HTTPTransport> installed{std::make_shared<CurlTransport>()};
    return installed;
}

}  // namespace

std::shared_ptr<HTTPTransport> HTTPTransport::installed() { return slot().get(); }

std::shared_ptr<HTTPTransport> HTTPTransport::install(std::shared_ptr<HTTPTransport> transport) {
    return slot().install(std::move(transport));
}

bool HTTPTransport::isPermittedURL(const URL& url) {
    if (!url.scheme()) return false;
    const std::string scheme = unicode::lowercased(*url.scheme());
    const std::optional<std::string> host = url.host();
    if (!host || host->empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && (*host == "127.0.0.1" || *host == "[::1]" || *host == "::1");
}

}  // namespace quillet
