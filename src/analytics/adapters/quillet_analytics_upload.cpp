// The upload side: the start, the upload timer, the gate, the request and its outcome, the
// throttle, and the termination handling.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/while_alive.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/concurrency/timer.h"
#include "platform/net/url_session.h"
#include "platform/system/files.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace {

// In seconds. Once it runs out the request ends without a response, and handleUploadResponse
// treats that as a failed attempt.
constexpr double kRequestTimeout = 15;
constexpr Duration kUploadTimerTolerance = std::chrono::seconds(10);

// A uniform draw in [-1, 1], both ends included.
double jitterDraw() {
    // Stays zero-filled until the source writes to it. If the source reports an error the draw is
    // 0, the middle of the range, so the retry delay goes out without jitter instead of failing.
    std::array<std::uint8_t, 8> bytes{};
    if (RandomSource::current()->fill(bytes) != 0) return 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes.data(), bytes.size());
    // The shift by 11 leaves 53 bits, as many as a double holds exactly. Dividing by the largest
    // such value, not by 2^53, is what makes 1 reachable: 0 maps to -1 and 2^53 - 1 maps to 1.
    constexpr double kSteps = 9007199254740991.0;  // 2^53 - 1
    return static_cast<double>(bits >> 11) / kSteps * 2.0 - 1.0;
}

// "Retry-After" as plain decimal seconds ("120", " 45 ", "2.5", "1e2"); none for anything
// else, HTTP dates, "inf" and hexadecimal included.
std::optional<double> decimalSeconds(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // The sign is taken off by hand because std::from_chars rejects a leading plus.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The text is walked by hand before the conversion because std::from_chars alone would also
    // take "inf" and "nan". For "2.5e2" the walk counts two digits, stops at the "e", steps over
    // the exponent and ends at the full length.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed on either side of the point, so "5." and ".5" pass while "."
    // and "" do not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exponentStart = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // An "e" must be followed by digits: "1e" and "1e+" are refused as a whole, not read as 1.
        if (j == exponentStart) return std::nullopt;
        i = j;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range reads as the largest magnitude, which the clamp then bounds.
    if (error == std::errc::result_out_of_range)
        value = HUGE_VAL;
    else if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

// May be called again on a running adapter. The queue is then replaced by what the store holds,
// the old timer gives way to a new one, and the termination observer is kept.
void QuilletAnalyticsAdapter::start(const std::optional<std::string>& /*deviceGUID*/) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    enabled_.store(true);
    // Read and opened before the queue lock is taken, so that other threads do not wait on the
    // disk. It stays empty when no store is configured or the file cannot be read or opened.
    std::optional<std::vector<Event>> loaded;
    if (configuration_.storageURL) {
        if (const auto bytes = readFile(*configuration_.storageURL)) loaded = openEvents(*bytes);
    }
    // Replaces the queue, never merges: events that were only in memory are dropped, and without a
    // loaded store the queue starts empty. Pruning here applies the limits to events that aged on
    // disk.
    queue_.withLock([&](Queue& q) {
        q.events = loaded ? std::move(*loaded) : std::vector<Event>{};
        pruneEvents(q.events, Date::now(), configuration_.tuning);
    });

    const std::weak_ptr<QuilletAnalyticsAdapter> weak = weak_from_this();
    // One observer serves all later starts; a second one would only call the termination handling
    // again.
    if (!willTerminateObserverInstalled_) {
        willTerminateObserver_ = NSNotificationCenter::defaultCenter().addObserver(
            NSApplicationWillTerminateNotification, nullptr, nullptr,
            whileAlive(weak,
                       [](QuilletAnalyticsAdapter& self, const NSNotification&) { self.applicationWillTerminate(); }));
        willTerminateObserverInstalled_ = true;
    }

    auto timer =
        Timer::scheduled(mainQueue(), fromSeconds(configuration_.tuning.uploadInterval), true, kCFRunLoopDefaultMode,
                         kUploadTimerTolerance,
                         whileAlive(weak, [](QuilletAnalyticsAdapter& self, Timer&) { self.uploadTimerFired(); }));
    // The swap happens under the lock, but the old timer is invalidated after it is released.
    // Without that step each further start would add another repeating timer.
    auto previous = queue_.withLock([&](Queue& q) { return std::exchange(q.uploadTimer, std::move(timer)); });
    if (previous) previous->invalidate();

    // Each start queues its own first attempt, and nothing here cancels an earlier one. A surplus
    // attempt has to pass the same checks in uploadIfPossible as any other.
    globalExecutor().enqueueAfter(fromSeconds(configuration_.tuning.initialUploadDelay),
                                  whileAlive(weak, [](QuilletAnalyticsAdapter& self) { self.uploadIfPossible(); }));
}

// Takes the locked Queue, so the caller must be inside queue_.withLock. The timer is handed back
// so that it can be invalidated once the lock is free.
std::shared_ptr<Timer> QuilletAnalyticsAdapter::stopUploadTimer(Queue& queue) {
    return std::exchange(queue.uploadTimer, nullptr);
}

void QuilletAnalyticsAdapter::uploadIfPossible() {
    if (!enabled_.load() || appIsShuttingDown_.load()) return;
    if (!isUploadConfigured()) return;
    // An early look that spares the copying and sealing during a wait. It decides nothing for
    // good: beginUploadIfAllowed checks again under the lock.
    const auto waitUntil = throttle_.value().nextAttemptAllowedAt;
    if (waitUntil && *waitUntil > Clock::now()) return;

    // A copy, so the events stay queued while the request is out and a failure loses none of them.
    std::vector<Event> batch = queue_.withLock([&](Queue& q) {
        pruneEvents(q.events, Date::now(), configuration_.tuning);
        return q.events;
    });
    if (batch.empty()) return;
    auto body = sealEvents(batch, *configuration_.sealingKey);
    if (!body) return;
    // Claimed only after the last early return. From here on the flag is cleared by the recorded
    // outcome alone, so a return added below this line would block later uploads.
    if (!beginUploadIfAllowed()) return;

    std::shared_ptr<URLSession> session = configuration_.session;
    if (!session) session = URLSession::shared().shared_from_this();
    URLRequest request(*endpoint_);
    request.httpMethod = "POST";
    request.httpBody = std::move(*body);
    request.timeoutInterval = kRequestTimeout;
    const std::weak_ptr<QuilletAnalyticsAdapter> weak = weak_from_this();
    (void)Task<void>::detached(
        [weak, session, request = std::move(request), batch = std::move(batch)]() mutable -> Task<void> {
            std::optional<HTTPURLResponse> response;
            try {
                URLSession::DataResponse answer = co_await session->data(std::move(request));
                response = std::move(answer.response);
            } catch (const std::exception&) {
                // A transport failure, the time-out or a cancellation: a failure like any other.
            }
            // The task holds only a weak reference while it waits. If the adapter is gone, the
            // outcome is dropped and neither queue nor store is touched.
            if (auto self = weak.lock()) self->handleUploadResponse(response, batch);
        });
}

void QuilletAnalyticsAdapter::handleUploadResponse(const std::optional<HTTPURLResponse>& response,
                                                   const std::vector<Event>& batch) {
    if (!response) {
        recordUploadFailure(std::nullopt);
        persistEvents();
        return;
    }
    if (response->statusCode >= 200 && response->statusCode <= 299) {
        // The queue first, then the throttle: an attempt let through by the success must not
        // find the uploaded events still queued.
        removeUploadedEvents(batch);
        if (appIsShuttingDown_.load()) {
            // The termination handling wrote the queue with this batch in it: rewrite what
            // remains, so that the events logged meanwhile are not lost with the file.
            persistEvents();
        } else {
            deleteStoreFile();
            // Termination sets its flag before it writes. If it did both between the check above
            // and the deletion, its file has just been removed, and this writes it again. If the
            // flag is set later, termination's own write follows.
            if (appIsShuttingDown_.load()) persistEvents();
        }
        recordUploadSuccess();
        return;
    }
    recordUploadFailure(response->value("Retry-After"));
    persistEvents();
}

// Matches by uuid, not by position, since events may have been added or pruned while the request
// was out.
void QuilletAnalyticsAdapter::removeUploadedEvents(const std::vector<Event>& batch) {
    std::set<UUID> uploaded;
    for (const Event& e : batch) uploaded.insert(e.uuid);
    queue_.withLock(
        [&](Queue& q) { std::erase_if(q.events, [&](const Event& e) { return uploaded.contains(e.uuid); }); });
}

// Test and set under one lock: of several threads arriving together, one gets true. That caller
// must end in recordUploadSuccess or recordUploadFailure.
bool QuilletAnalyticsAdapter::beginUploadIfAllowed() {
    return throttle_.withLock([](UploadThrottleState& t) {
        if (t.isUploading) return false;
        if (t.nextAttemptAllowedAt && *t.nextAttemptAllowedAt > Clock::now()) return false;
        t.isUploading = true;
        return true;
    });
}

void QuilletAnalyticsAdapter::recordUploadSuccess() {
    throttle_.withLock([](UploadThrottleState& t) { t = UploadThrottleState{}; });
}

void QuilletAnalyticsAdapter::recordUploadFailure(const std::optional<std::string>& retryAfter) {
    throttle_.withLock([&](UploadThrottleState& t) {
        // Counted before the delay is computed, so the first failure passes 1 and gets no
        // doubling.
        ++t.consecutiveFailures;
        const double delay = retryDelay(t.consecutiveFailures, retryAfter, configuration_.tuning);
        t.nextAttemptAllowedAt = Clock::now() + fromSeconds(delay);
        t.isUploading = false;
    });
}

double QuilletAnalyticsAdapter::retryDelay(std::int64_t consecutiveFailures,
                                           const std::optional<std::string>& retryAfter, const Tuning& tuning) {
    const double lo = tuning.minimumRetryDelay;
    const double hi = tuning.maximumRetryDelay;
    if (retryAfter) {
        if (const auto seconds = decimalSeconds(*retryAfter); seconds && *seconds > 0) {
            // A server's wait gets the bounds but no jitter: with bounds of 30 and 3600, "5" gives
            // 30 and "7200" gives 3600. Zero, negative or unreadable values fall through to the
            // back-off.
            return std::min(std::max(*seconds, lo), hi);
        }
    }
    // Past a few thousand doublings the base is infinite anyway; the cap keeps ldexp defined.
    const int doublings = static_cast<int>(std::clamp<std::int64_t>(consecutiveFailures - 1, 0, 4096));
    const double capped = std::min(std::ldexp(lo, doublings), hi);
    // Jitter comes after the cap, so the result can exceed the maximum by a fifth. With bounds of
    // 30 and 3600, the third failure gives 120 and a range of 96 to 144; a capped 3600 may reach
    // 4320.
    const double d = capped + capped * 0.2 * jitterDraw();
    return std::max(d, lo);
}

void QuilletAnalyticsAdapter::applicationWillTerminate() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The exchange lets the first caller through and turns back the rest, so a direct call
    // followed by the notification writes once.
    if (appIsShuttingDown_.exchange(true)) return;
    if (auto timer = queue_.withLock([&](Queue& q) { return stopUploadTimer(q); })) timer->invalidate();
    // At once, on this thread: the queue is on disk before the process ends. A request in
    // flight goes on; its outcome rewrites the file.
    persistEvents();
}

}  // namespace quillet
