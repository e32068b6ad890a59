/*
 * Keeps the process-wide transport, adapts a transport without streaming to a body sink, and
 * decides which URLs may be sent to. Reading and replacing the transport go through one shared
 * slot. The sink form of start wraps the caller's completion, so the sink gets the body in a
 * single write just before that completion runs, on the same thread.
 */
#include "platform/net/http_transport.h"

#include <exception>
#include <string>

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

std::shared_ptr<HTTPTransfer> HTTPTransport::start(const URLRequest& request, const HTTPTransferOptions& options,
                                                   Completion completion) {
    // The plain form takes only a time-out, so here it bounds the whole transfer even with
    // idleTimeout set.
    if (!options.sink) return start(request, options.timeout, std::move(completion));
    return start(request, options.timeout,
                 [sink = options.sink, completion = std::move(completion)](HTTPTransferResult result) {
                     // What arrived before a failure reaches the sink too, as it would have
                     // streamed there.
                     if (!result.body.empty()) {
                         const auto length = result.response ? result.response->value("Content-Length") : std::nullopt;
                         std::int64_t expected = -1;
                         if (length) {
                             try {
                                 expected = std::stoll(*length);
                             } catch (const std::exception&) {
                                 expected = -1;
                             }
                         }
                         // The write comes first in the condition so that it happens even after an
                         // error; an earlier error is then kept rather than replaced by
                         // cannotWriteToFile.
                         if (!sink->write(result.body.data(), result.body.size(), expected) && !result.error) {
                             result = HTTPTransferResult::failure(URLError::cannotWriteToFile);
                         }
                     }
                     result.body.clear();
                     completion(std::move(result));
                 });
}

bool HTTPTransport::isPermittedURL(const URL& url) {
    if (!url.scheme()) return false;
    const std::string scheme = unicode::lowercased(*url.scheme());
    const std::optional<std::string> host = url.host();
    if (!host || host->empty()) return false;
    if (scheme == "https") return true;
    // Only literal addresses are compared, so the name localhost is refused. URL::string keeps the
    // brackets of an IPv6 host, hence "[::1]".
    return scheme == "http" && (*host == "127.0.0.1" || *host == "[::1]" || *host == "::1");
}

}  // namespace quillet
