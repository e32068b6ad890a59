/*
 * Runs HTTP transfers on one background thread that drives a curl multi handle. start() checks the
 * URL, fixes a deadline and queues the transfer; the network thread starts it, follows redirects
 * hop by hop and gathers the body in memory or hands it to a sink. Callers reach that thread
 * through two queues and a stop flag under the core's mutex, then wake it. A completion runs at
 * most once, for whichever of success, failure, time-out, cancellation or shutdown comes first,
 * and without the mutex held. Destroying the transport ends what is still open as cancelled.
 */
#include "platform/net/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The one tlsMaximumSupportedProtocolVersion that begin() acts on; with any other value curl keeps
// its default range.
constexpr int kTLSv12 = 771;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Write errors are not listed, as finish() first looks at the flags onBody() sets when it aborts a
// transfer itself.
URLError::Code errorCode(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return URLError::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return URLError::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            return URLError::cannotConnectToHost;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return URLError::unsupportedURL;
        case CURLE_URL_MALFORMAT:
            return URLError::badURL;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return URLError::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return URLError::badServerResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return URLError::httpTooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
            return URLError::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
            return URLError::serverCertificateUntrusted;
        case CURLE_ABORTED_BY_CALLBACK:
            return URLError::cancelled;
        default:
            return URLError::unknown;
    }
}

// Compares the host as written, without resolving it; the IPv6 address is accepted with or without
// brackets.
bool isLoopback(const URL& url) {
    const auto host = url.host();
    return host && (*host == "127.0.0.1" || *host == "[::1]" || *host == "::1");
}

// Returns a view into the argument, so the caller must copy it before the buffer goes. Line ends
// are cut at the back only: " text/html\r\n" gives "text/html".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// One transfer, redirects included; touched by the network thread only, but for the flags.
struct CurlTransfer {
    CurlTransfer(const URLRequest& request, const HTTPTransferOptions& o)
        : url(request.url),
          method(request.httpMethod),
          body(request.httpBody),
          requestHeaders(request.headers),
          options(o) {}

    // Replaced at each redirect, so the response reports the address that finally answered.
    URL url;
    std::string method;
    std::optional<Bytes> body;
    HTTPHeaderFields requestHeaders;
    HTTPTransferOptions options;
    SteadyClock::time_point deadline;
    // With an idle time-out: when the last byte (header or body) arrived.
    SteadyClock::time_point lastActivity;
    // One entry for each redirect response received, in order; the final response's fields are not
    // among them.
    std::vector<HTTPHeaderFields> redirectHeaders;
    HTTPTransport::Completion completion;
    int redirects = 0;

    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<curl_slist, ListFree> headerList;
    Bytes received;
    HTTPHeaderFields responseHeaders;
    // This flag and sinkFailed record why onBody() aborted; curl reports the same write error for
    // both.
    bool oversized = false;
    bool sinkFailed = false;

    // Atomic because a handle's cancel() reads it on the caller's thread while the network thread
    // may be setting it.
    std::atomic<bool> finished{false};

    // The exchange lets the first outcome win; later calls return without effect. The completion
    // is moved to a local, so what it captured is released once it has run, even if a handle keeps
    // the transfer alive.
    void complete(HTTPTransferResult result) {
        if (finished.exchange(true)) return;
        auto done = std::move(completion);
        completion = nullptr;
        if (done) done(std::move(result));
    }
};

struct CurlTransport::Core : std::enable_shared_from_this<CurlTransport::Core> {
    // Guards started, stopping and the two queues. Apart from curl_multi_wakeup(), which curl
    // allows from any thread, the multi handle is driven by the network thread.
    std::mutex m;
    bool started = false;
    bool stopping = false;
    std::deque<std::shared_ptr<CurlTransfer>> toAdd;
    std::deque<std::shared_ptr<CurlTransfer>> toCancel;
    CURLM* multi = nullptr;
    std::thread thread;

    // Network thread only.
    std::map<CURL*, std::shared_ptr<CurlTransfer>> active;

    Core() {
        // curl's global set-up is done once per process, however many transports are made.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
    }
    ~Core() {
        if (multi) curl_multi_cleanup(multi);
    }

    // Queues the transfer and starts the thread on first use. After the block, a pointer that is
    // still set means that stop() came first and the transfer was refused; its completion then
    // runs outside the lock, so it may call back into the transport's core without deadlock.
    void submit(std::shared_ptr<CurlTransfer> transfer) {
        {
            std::lock_guard<std::mutex> lock(m);
            if (!stopping) {
                toAdd.push_back(transfer);
                transfer.reset();
                if (!started) {
                    started = true;
                    // The thread keeps the core: the transport may go on that very thread.
                    thread = std::thread([self = shared_from_this()] { self->run(); });
                }
            }
        }
        if (transfer) {
            transfer->complete(HTTPTransferResult::failure(URLError::cancelled));
            return;
        }
        curl_multi_wakeup(multi);
    }

    void cancel(const std::shared_ptr<CurlTransfer>& transfer) {
        {
            std::lock_guard<std::mutex> lock(m);
            // Nothing to do once stopping: run() ends the remaining transfers as cancelled by
            // itself.
            if (!started || stopping) return;
            toCancel.push_back(transfer);
        }
        curl_multi_wakeup(multi);
    }

    // After the join, the network thread runs no more completions. A thread cannot join itself,
    // hence the separate path for a call made from one.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            stopping = true;
        }
        if (thread.joinable()) {
            curl_multi_wakeup(multi);
            // The last owner let go inside a completion, on the network thread: its loop ends
            // once that completion returns.
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
                return;
            }
            thread.join();
        }
        for (auto& transfer : toAdd) transfer->complete(HTTPTransferResult::failure(URLError::cancelled));
        toAdd.clear();
    }

    // The thread's loop: take over the queues, start and cancel, let curl work, collect finished
    // transfers, check idle ones, then sleep until there is traffic, a wake-up or the poll limit.
    void run() {
        for (;;) {
            std::deque<std::shared_ptr<CurlTransfer>> adds;
            std::deque<std::shared_ptr<CurlTransfer>> cancels;
            bool stop = false;
            {
                std::lock_guard<std::mutex> lock(m);
                // Swapping keeps the lock short and lets completions run without it, so they can
                // start or cancel other transfers.
                adds.swap(toAdd);
                cancels.swap(toCancel);
                stop = stopping;
            }
            // Adds go before cancels, so a transfer queued and cancelled in the same pass is
            // already active when abandon() looks for it.
            for (auto& transfer : adds) begin(transfer);
            for (auto& transfer : cancels) abandon(transfer, URLError::cancelled);
            // Tested only after the queues are emptied: a transfer taken in this last pass is in
            // active by now or already completed, so the clean-up below misses none.
            if (stop) break;
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto found = active.find(message->easy_handle);
                if (found == active.end()) continue;
                // The result code is passed by value because the message does not outlive the
                // removal of its handle, which finish() performs.
                finish(found->second, message->data.result);
            }
            const bool watchingIdle = expireIdle();
            // Idle time-outs are checked by this loop and not by curl, so while one is watched the
            // sleep is at most 50 ms instead of a second.
            curl_multi_poll(multi, nullptr, 0, watchingIdle ? 50 : 1000, nullptr);
        }
        auto remaining = std::move(active);
        for (auto& [easy, transfer] : remaining) {
            // A handle must leave the multi handle before it is cleaned up, which happens when the
            // transfer is destroyed.
            curl_multi_remove_handle(multi, easy);
            transfer->complete(HTTPTransferResult::failure(URLError::cancelled));
        }
    }

    // Ends the transfers that received nothing for their idle time-out; whether any is watched.
    bool expireIdle() {
        bool watching = false;
        const auto now = SteadyClock::now();
        // Collected first and ended afterwards, since abandon() erases from active and would
        // invalidate the running iteration.
        std::vector<std::shared_ptr<CurlTransfer>> stalled;
        for (const auto& entry : active) {
            const auto& transfer = entry.second;
            if (!transfer->options.idleTimeout) continue;
            watching = true;
            const std::chrono::duration<double> quiet = now - transfer->lastActivity;
            if (quiet.count() >= transfer->options.timeout) stalled.push_back(transfer);
        }
        for (auto& transfer : stalled) abandon(transfer, URLError::timedOut);
        return watching;
    }

    // Starts the transfer's current hop.
    void begin(const std::shared_ptr<CurlTransfer>& transfer) {
        // Also called by finish() for each redirect, with the same deadline: of a 30 s time-out, a
        // first hop that took 12 s leaves 18 s for the next.
        if (transfer->finished) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(transfer->deadline - SteadyClock::now());
        if (left.count() <= 0) {
            transfer->complete(HTTPTransferResult::failure(URLError::timedOut));
            return;
        }
        CURL* easy = curl_easy_init();
        if (!easy) {
            transfer->complete(HTTPTransferResult::failure(URLError::unknown));
            return;
        }
        transfer->easy.reset(easy);
        // State of the previous hop is cleared, so its body, headers and flags cannot leak into
        // this one.
        transfer->received.clear();
        transfer->responseHeaders = {};
        transfer->oversized = false;
        transfer->sinkFailed = false;
        transfer->lastActivity = SteadyClock::now();

        curl_easy_setopt(easy, CURLOPT_URL, transfer->url.absoluteString().c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // curl must not follow redirects itself: finish() does, so that each target passes
        // isPermittedURL() and each hop's headers are kept.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        if (transfer->options.idleTimeout) {
            // The network thread watches the quiet time; connecting gets the same bound.
            const double ms = std::min(transfer->options.timeout * 1000.0, 1e9);
            // At least 1 ms, because 0 would select curl's own default connect time-out; 0.0004 s
            // gives 0.4 ms and is raised to 1.
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(ms, 1.0)));
        } else {
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        // A streamed file arrives as the server stores it, so its length can be checked.
        if (!transfer->options.sink) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        if (transfer->options.tlsMaximumSupportedProtocolVersion == kTLSv12) {
            // The option takes the lowest and highest version in one long, so the two are
            // combined.
            curl_easy_setopt(
                easy, CURLOPT_SSLVERSION,
                static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        }
        // Loopback traffic never goes through a proxy the environment names.
        if (isLoopback(transfer->url)) curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransport::Core::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransport::Core::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

        const std::string method = unicode::uppercased(transfer->method);
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            // Without this curl would wait for a body that a HEAD response does not carry.
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (method == "POST") {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
            } else {
                // Changes the method word only; the POSTFIELDS below are what make curl send a
                // body.
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            // The body stays in the transfer until its hop ends; curl reads it from there.
            static const char kEmpty[] = "";
            const bool hasBody = transfer->body && !transfer->body->empty();
            // The size is given explicitly because the body may hold zero bytes and has no
            // terminator.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(hasBody ? transfer->body->size() : 0));
            // Never null: with a null pointer curl would ask its read callback for the body
            // instead of sending an empty one.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             hasBody ? reinterpret_cast<const char*>(transfer->body->data()) : kEmpty);
        }

        // No "Expect: 100-continue" round trip before a large body, and no form content type
        // that curl would otherwise claim for a body the request did not describe.
        curl_slist* list = curl_slist_append(nullptr, "Expect:");
        if (!transfer->requestHeaders.value("Content-Type")) {
            if (curl_slist* next = curl_slist_append(list, "Content-Type:")) list = next;
        }
        for (const auto& [name, value] : transfer->requestHeaders.fields()) {
            // On failure the append returns null and leaves the old list intact, so the list is
            // replaced only on success.
            if (curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str())) list = next;
        }
        // curl keeps a pointer to the list and does not copy it, so the transfer owns it until
        // detach().
        transfer->headerList.reset(list);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            // The handle never joined the multi handle, so it is freed directly and not through
            // detach().
            transfer->easy.reset();
            transfer->complete(HTTPTransferResult::failure(URLError::unknown));
            return;
        }
        // Entered only after curl accepted the handle, so active mirrors what the multi handle
        // holds.
        active.emplace(easy, transfer);
    }

    // The order matters: out of the multi handle, out of the map while the key is still valid,
    // then free the handle, and last the header list it points to. A transfer with no handle is
    // left alone, so a second call does nothing.
    void detach(const std::shared_ptr<CurlTransfer>& transfer) {
        if (!transfer->easy) return;
        curl_multi_remove_handle(multi, transfer->easy.get());
        active.erase(transfer->easy.get());
        transfer->easy.reset();
        transfer->headerList.reset();
    }

    // Also serves transfers that have already ended: both steps then do nothing.
    void abandon(const std::shared_ptr<CurlTransfer>& transfer, URLError::Code code) {
        detach(transfer);
        transfer->complete(HTTPTransferResult::failure(code));
    }

    // Takes the pointer by value because the caller passes the map's own entry, which detach()
    // erases; a reference would dangle.
    void finish(std::shared_ptr<CurlTransfer> transfer, CURLcode code) {
        CURL* easy = transfer->easy.get();
        if (code != CURLE_OK) {
            // The flags come first: an aborted write would otherwise map to unknown and hide the
            // cause.
            const URLError::Code error = transfer->oversized    ? URLError::badServerResponse
                                         : transfer->sinkFailed ? URLError::cannotWriteToFile
                                                                : errorCode(code);
            abandon(transfer, error);
            return;
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (redirect && location) {
            // Parsed before detach(), because the location string belongs to the curl handle and
            // is freed with it.
            const std::optional<URL> next = URL::string(location);
            detach(transfer);
            transfer->redirectHeaders.push_back(std::move(transfer->responseHeaders));
            if (!next || !HTTPTransport::isPermittedURL(*next)) {
                transfer->complete(HTTPTransferResult::failure(URLError::unsupportedURL));
                return;
            }
            // Counted before the test, so exactly kMaximumRedirects hops are followed and the next
            // one fails.
            if (++transfer->redirects > HTTPTransport::kMaximumRedirects) {
                transfer->complete(HTTPTransferResult::failure(URLError::httpTooManyRedirects));
                return;
            }
            // As browsers do: 303, and 301 or 302 after a POST, continue as a GET without body.
            const std::string method = unicode::uppercased(transfer->method);
            // Other combinations keep method and body: a PUT answered with 302, or a POST answered
            // with 307, is sent again as it was.
            if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
                transfer->method = "GET";
                transfer->body.reset();
                transfer->requestHeaders.setValue(std::nullopt, "Content-Type");
                transfer->requestHeaders.setValue(std::nullopt, "Content-Length");
            }
            transfer->url = *next;
            begin(transfer);
            return;
        }
        HTTPTransferResult result;
        result.response = HTTPURLResponse{transfer->url, status, std::move(transfer->responseHeaders)};
        result.body = std::move(transfer->received);
        result.redirectHeaders = std::move(transfer->redirectHeaders);
        // The handle is released before the completion runs, which sees a transfer curl no longer
        // works on.
        detach(transfer);
        transfer->complete(std::move(result));
    }

    // curl's write callback, called for each piece of body; returning a count other than n makes
    // curl abort. With a sink, nothing is gathered in received, so the result's body stays empty.
    static size_t onBody(char* data, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<CurlTransfer*>(context);
        const size_t n = size * count;
        transfer->lastActivity = SteadyClock::now();
        if (transfer->options.sink) {
            long status = 0;
            curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
            // The body of a redirect is accepted but dropped, so it does not end up in the sink
            // ahead of the real content.
            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) return n;
            // Stays -1 when the server announces no length.
            curl_off_t expected = -1;
            curl_easy_getinfo(transfer->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            if (!transfer->options.sink->write(reinterpret_cast<const std::uint8_t*>(data), n, expected)) {
                transfer->sinkFailed = true;
                return 0;  // aborts the transfer
            }
            return n;
        }
        // Tested before the insert, so received never exceeds the limit. The bytes are counted
        // after decompression, which curl does before this call.
        if (transfer->received.size() + n > HTTPTransport::kMaximumBodyBytes) {
            transfer->oversized = true;
            return 0;  // aborts the transfer
        }
        transfer->received.insert(transfer->received.end(), data, data + n);
        return n;
    }

    // curl's header callback, called once per complete line, line end included. The blank line
    // that closes the headers has no colon and is skipped.
    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto* transfer = static_cast<CurlTransfer*>(context);
        const size_t n = size * count;
        transfer->lastActivity = SteadyClock::now();
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new response (after an interim 1xx one): its fields replace what came before.
            transfer->responseHeaders = {};
            return n;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return n;
        // Split at the first colon only, so a value such as "10:30:00" stays whole.
        transfer->responseHeaders.add(std::string(trimmed(line.substr(0, colon))),
                                      std::string(trimmed(line.substr(colon + 1))));
        return n;
    }
};

namespace {

// Holds the core weakly, so a handle kept by a caller does not keep the core alive; once the core
// is gone, cancel() does nothing.
class CurlTransferHandle final : public HTTPTransfer {
public:
    CurlTransferHandle(std::weak_ptr<CurlTransport::Core> core, std::shared_ptr<CurlTransfer> transfer)
        : core_(std::move(core)), transfer_(std::move(transfer)) {}
    void cancel() override {
        if (transfer_->finished) return;
        if (auto core = core_.lock()) core->cancel(transfer_);
    }

private:
    std::weak_ptr<CurlTransport::Core> core_;
    std::shared_ptr<CurlTransfer> transfer_;
};

}  // namespace

CurlTransport::CurlTransport() : core_(std::make_shared<Core>()) {}

CurlTransport::~CurlTransport() { core_->stop(); }

std::shared_ptr<HTTPTransfer> CurlTransport::start(const URLRequest& request, double timeout, Completion completion) {
    HTTPTransferOptions options;
    options.timeout = timeout;
    return start(request, options, std::move(completion));
}

// A refused request completes on the calling thread before this returns; an accepted one may
// complete on the network thread before the caller has the handle.
std::shared_ptr<HTTPTransfer> CurlTransport::start(const URLRequest& request, const HTTPTransferOptions& options,
                                                   Completion completion) {
    const double timeout = options.timeout;
    auto transfer = std::make_shared<CurlTransfer>(request, options);
    transfer->completion = std::move(completion);
    auto handle = std::make_shared<CurlTransferHandle>(core_, transfer);
    if (!HTTPTransport::isPermittedURL(request.url)) {
        transfer->complete(HTTPTransferResult::failure(URLError::unsupportedURL));
        return handle;
    }
    if (!core_->multi) {
        transfer->complete(HTTPTransferResult::failure(URLError::unknown));
        return handle;
    }
    // Beyond what a steady-clock deadline can hold counts as no time-out at all.
    const double seconds = std::isfinite(timeout) && timeout > 0 && !options.idleTimeout ? std::min(timeout, 1e9) : 1e9;
    // An idle limit of 0 would count as exceeded at the first check in expireIdle(), and one that
    // is not a number never would; both become 1e9 s, as good as none.
    if (options.idleTimeout && !(std::isfinite(timeout) && timeout > 0)) transfer->options.timeout = 1e9;
    // With an idle time-out the deadline lies 1e9 s ahead, so only silence ends the transfer, not
    // its total length.
    transfer->deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    core_->submit(std::move(transfer));
    return handle;
}

}  // namespace quillet
