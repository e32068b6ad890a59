/*
 * Keeps one alignment run per caret line, so that the update cycle and the suggestion display
 * share a single capture. An entry call turns window, font and caret into a key, then starts a
 * run, leaves the stored one alone, or records a refresh to be done later. The display's lookup
 * awaits the stored task and never starts one. A recorded refresh moves on only when a drawn
 * suggestion arms a timer and no further activity comes before it fires; its result then replaces
 * the entry. All of this state is touched on the main queue without locks, so whatever was read
 * before a co_await may have changed after it.
 */
#include "screencontext/cursor_line_alignment_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "diagnostics/logging/log.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

using CursorLineAlignment::CLAR;
using CursorLineAlignment::Settings;

void note(std::string_view decision) {
    if (Settings::alignmentDiagnosticLogging().value()) {
        Log::log(LogLevel::info, [&] { return "caret line alignment cache: " + std::string(decision); });
    }
}

double ageInSeconds(Clock::time_point since) { return toSeconds(Clock::now() - since); }

}  // namespace

// Rounding lets small jitter in the reported geometry land on the same key: a 13.3 point font
// gives 26.6, then 27, then 13.5, and a caret top of 100.4 gives 100. Values on either side of a
// rounding boundary still make two keys.
CLAC::ACK CLAC::ACK::make(std::uint32_t windowID, const NSFont& font, const CGRect& caretRect) {
    // std::round takes halves away from zero.
    return ACK{windowID, font.fontName(), std::round(font.pointSize() * 2) * 0.5, std::round(caretRect.height()),
               std::round(caretRect.minY())};
}

// Hashes exactly the fields that equality compares, so equal keys hash alike. This holds even for
// a top of -0.4, which rounds to -0.0 and equals 0.0.
std::size_t CLAC::ACKHash::operator()(const ACK& key) const {
    std::size_t h = std::hash<std::uint32_t>()(key.windowID);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(key.fontName));
    mix(std::hash<CGFloat>()(key.fontSizeRounded));
    mix(std::hash<CGFloat>()(key.cursorHeightRounded));
    mix(std::hash<CGFloat>()(key.cursorYRounded));
    return h;
}

CLAC::CLAC()
    : run_([this](Request r) {
          return CursorLineAlignment::runAlignment(std::move(r.element), r.caretRect, std::move(r.font), r.windowNumber,
                                                   std::move(r.bundleIdentifier), &lastMeasurement_);
      }) {}

CLAC& CLAC::shared() {
    static CLAC* cache = new CLAC();  // never released: runs in flight may still reach it
    return *cache;
}

CLAC::Run CLAC::setRun(Run run) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return std::exchange(run_, std::move(run));
}

const std::unordered_map<CLAC::ACK, CLAC::CAT, CLAC::ACKHash>& CLAC::alignmentCache() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return alignmentCache_;
}

bool CLAC::isRefreshing(const ACK& key) const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return refreshing_.contains(key);
}

void CLAC::store(const ACK& key, CAT entry) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A new entry for a key replaces the old one, which restarts its age and its text length.
    alignmentCache_.insert_or_assign(key, std::move(entry));
    pruneIfNeeded();
}

void CLAC::pruneIfNeeded() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto n = static_cast<std::int64_t>(alignmentCache_.size());
    const std::int64_t m = Settings::alignmentCacheMaxEntries().value();
    if (n <= m) return;
    std::vector<std::pair<Clock::time_point, const ACK*>> byAge;
    byAge.reserve(alignmentCache_.size());
    for (const auto& [key, entry] : alignmentCache_) byAge.emplace_back(entry.timestamp, &key);
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // With a maximum of 100 and 101 entries, 101 - 50 = 51 go and the newest 50 stay. Pruning to
    // half rather than to the maximum keeps the sort from recurring on every new line. A maximum
    // of 0 or 1 halves to 0, so going over it empties the cache, new entry included.
    const std::int64_t removed = std::max<std::int64_t>(0, n - m / 2);
    // The keys are copied out before erasing, because byAge points into the map's own nodes and
    // erase would otherwise get a reference into the node it destroys.
    std::vector<ACK> doomed;
    for (std::int64_t i = 0; i < removed && i < n; ++i) doomed.push_back(*byAge[static_cast<std::size_t>(i)].second);
    for (const ACK& key : doomed) alignmentCache_.erase(key);
}

void CLAC::removeAll() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    alignmentCache_.clear();
    lastMeasurement_.reset();
    waitingRefresh_.reset();
}

void CLAC::armWaitingRefresh() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Counted even when nothing waits, so that older timers lapse. Draws at 0 and 300 ms set two
    // timers: the one at 400 ms finds a newer count and does nothing, the one at 700 ms starts the
    // refresh.
    const std::uint64_t drawn = ++activity_;
    if (!waitingRefresh_) return;
    mainQueue().enqueueAfter(kRefreshQuietPeriod, [this, drawn] {
        if (drawn == activity_) startWaitingRefresh();
    });
}

void CLAC::followWaitingRefresh(const ACK& key, const Request& request, std::int64_t textLength) {
    if (!waitingRefresh_) return;
    if (waitingRefresh_->key == key) {
        waitingRefresh_->request = request;
        waitingRefresh_->textLength = textLength;
    } else {
        // The caret left the line: its capture would measure a place the person no longer looks at.
        waitingRefresh_.reset();
    }
}

void CLAC::startWaitingRefresh() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Taken out before the checks, so a refresh that is turned down here is dropped, not retried
    // by a later timer.
    std::optional<WaitingRefresh> waiting = std::exchange(waitingRefresh_, std::nullopt);
    if (!waiting || refreshing_.contains(waiting->key)) return;
    // The entry may have gone meanwhile (pruned, aged out, emptied): a new run is the next
    // cycle's to start.
    if (!alignmentCache_.contains(waiting->key)) return;
    startRefresh(waiting->key, std::move(waiting->request), waiting->textLength);
}

TaskHandle<std::optional<CLAR>> CLAC::startRun(const Request& request) {
    Run run = run_;
    return Task<std::optional<CLAR>>::spawn(
        mainQueue(), [run, request]() -> Task<std::optional<CLAR>> { co_return co_await run(request); });
}

void CLAC::startRefresh(const ACK& key, Request request, std::int64_t textLength) {
    // Marked before the task is spawned, so calls that arrive during the run see it. The old entry
    // stays in the map and keeps answering displays meanwhile.
    refreshing_.insert(key);
    Run run = run_;
    (void)Task<void>::spawn(mainQueue(), [this, run, key, request, textLength]() -> Task<void> {
        std::optional<CLAR> result;
        try {
            result = co_await run(request);
        } catch (...) {
            // A run yields nothing rather than fail; the marker must go either way.
        }
        QUILLET_DCHECK_ON_MAIN_THREAD();
        refreshing_.erase(key);
        // An empty result leaves the old entry with its old timestamp, so it goes on ageing
        // towards removal.
        if (!result) co_return;
        if (!Settings::alignmentCacheEnabled().value()) co_return;
        const CLAR value = *result;
        // The value is wrapped in a task so that readers await refreshed and first-run entries the
        // same way. The age counts from the end of the refresh, but the text length is the one
        // from when it was requested.
        store(key, CAT{Task<std::optional<CLAR>>::spawn(mainQueue(), [value] { return std::optional<CLAR>(value); }),
                       Clock::now(), textLength});
    });
}

Task<void> CLAC::alignCaretLine(AXUIElement element, CGRect caretRect, NSFont font,
                                std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                                std::int64_t textLength) {
    co_await on(mainQueue());
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A key's cycle is at work: the capture waits for its display.
    ++activity_;
    if (!TextFieldContextCapture::screenshotContextEnabled().value() ||
        !Settings::useScreenshotsForAppearance().value() || !windowNumber)
        co_return;
    if (CursorLineAlignment::overridesFor(bundleIdentifier).verticalAlignmentOffset) co_return;
    // Made before the font is moved into the request below.
    const ACK key = ACK::make(*windowNumber, font, caretRect);
    Request request{std::move(element), caretRect, std::move(font), windowNumber, std::move(bundleIdentifier)};
    followWaitingRefresh(key, request, textLength);

    const bool caching = Settings::alignmentCacheEnabled().value();
    if (!caching) note("caching off");
    if (caching) {
        if (const auto it = alignmentCache_.find(key); it != alignmentCache_.end()) {
            // Copied because the map may change during the co_await below, which would leave the
            // iterator dangling. The stale branch may still use it, as nothing suspends before
            // that.
            const CAT entry = it->second;
            const double age = ageInSeconds(entry.timestamp);
            if (age >= Settings::alignmentCacheMaxAge().value()) {
                note("stale entry removed");
                alignmentCache_.erase(it);
            } else {
                const std::optional<CLAR> result = co_await entry.task;
                QUILLET_DCHECK_ON_MAIN_THREAD();
                if (result) {
                    const bool stable = result->actualLineLength >= Settings::alignmentStableLineLength().value();
                    const bool aged = age >= Settings::alignmentRefreshAge().value();
                    // With the defaults, a measured line of 25 characters is refreshed only once
                    // 10 seconds old. One of 12 that met the thresholds, stored at text length 40,
                    // is also refreshed when the text reaches 47; one below the thresholds is
                    // refreshed at any age.
                    const bool refresh =
                        stable ? aged
                               : (!result->meetsQualityThresholds || aged ||
                                  textLength >= entry.textLength + Settings::alignmentRefreshTextGrowth().value());
                    if (!refresh) co_return;
                    if (refreshing_.contains(key)) co_return;
                    note(result->meetsQualityThresholds ? "refresh of a result that met the thresholds"
                                                        : "refresh of a result below the thresholds");
                    waitingRefresh_ = WaitingRefresh{key, std::move(request), textLength};
                    co_return;
                }
                // Nothing found last time: measured again too, once the display is drawn.
                if (!refreshing_.contains(key)) waitingRefresh_ = WaitingRefresh{key, std::move(request), textLength};
                co_return;
            }
        }
    }
    auto task = startRun(request);
    // Stored while the run may still be in flight, so a display asking for this key waits for it
    // instead of finding nothing.
    if (caching) store(key, CAT{std::move(task), Clock::now(), textLength});
}

Task<std::optional<CLAR>> CLAC::awaitAlignment(std::uint32_t windowNumber, NSFont font, CGRect caretRect) {
    co_await on(mainQueue());
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!Settings::alignmentCacheEnabled().value()) co_return std::nullopt;
    const ACK key = ACK::make(windowNumber, font, caretRect);
    const auto it = alignmentCache_.find(key);
    if (it == alignmentCache_.end()) co_return std::nullopt;
    if (ageInSeconds(it->second.timestamp) < Settings::alignmentCacheMaxAge().value()) {
        // The handle is copied out before suspending, so the wait survives the entry being
        // replaced or pruned.
        const auto task = it->second.task;
        note("result returned");
        co_return co_await task;
    }
    note("stale entry removed");
    alignmentCache_.erase(it);
    co_return std::nullopt;
}

namespace CursorLineAlignment {

Task<void> alignCaretLine(AXUIElement element, CGRect caretRect, NSFont font, std::optional<std::uint32_t> windowNumber,
                          std::string bundleIdentifier, std::int64_t textLength) {
    co_await CLAC::shared().alignCaretLine(std::move(element), caretRect, std::move(font), windowNumber,
                                           std::move(bundleIdentifier), textLength);
}

Task<std::optional<CLAR>> awaitAlignment(std::uint32_t windowNumber, NSFont font, CGRect caretRect) {
    co_return co_await CLAC::shared().awaitAlignment(windowNumber, std::move(font), caretRect);
}

void armWaitingRefresh() { CLAC::shared().armWaitingRefresh(); }

void emptyAlignmentCache() {
    // Enqueued rather than called, since removeAll must run on the main queue; the cache may still
    // be full when this returns.
    mainQueue().enqueue([] { CLAC::shared().removeAll(); });
}

}  // namespace CursorLineAlignment

}  // namespace quillet
