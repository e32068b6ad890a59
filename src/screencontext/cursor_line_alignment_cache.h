// CLAC: the caret-line alignment's results, one run per caret line of a window, font and line
// height. The update cycle's entry starts or refreshes runs; the suggestion display awaits the
// entry's run, so that one run serves both. Only a line's first run is awaited: a refresh, and
// the measurement again of a line where nothing was found, wait until a suggestion has been
// drawn and neither another display nor another cycle's entry came for a moment, so that their
// captures never hold up a display or the key after it; while the person types on, one capture
// serves the whole run of keys. Main queue only: every operation hops there first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/ns_font.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "platform/geometry.h"
#include "screencontext/cursor_line_alignment.h"

namespace quillet {

class CLAC {
public:
    // Every caret position on one line of one window, font and line height shares a key.
    struct ACK {
        std::uint32_t windowID = 0;
        std::string fontName;
        CGFloat fontSizeRounded = 0;      // to the half point
        CGFloat cursorHeightRounded = 0;  // to the point
        CGFloat cursorYRounded = 0;       // the caret's top, to the point
        friend bool operator==(const ACK&, const ACK&) = default;
        static ACK make(std::uint32_t windowID, const NSFont& font, const CGRect& caretRect);
    };
    struct ACKHash {
        std::size_t operator()(const ACK& key) const;
    };

    // A run in flight or finished, stored when it started; a refresh stores a finished one.
    struct CAT {
        TaskHandle<std::optional<CursorLineAlignment::CLAR>> task;
        Clock::time_point timestamp;
        std::int64_t textLength = 0;
    };

    // What one run measures.
    struct Request {
        AXUIElement element;
        CGRect caretRect;
        NSFont font;
        std::optional<std::uint32_t> windowNumber;
        std::string bundleIdentifier;
    };
    using Run = std::function<Task<std::optional<CursorLineAlignment::CLAR>>(Request)>;

    static CLAC& shared();

    // The measurement the cache starts (runAlignment unless a test puts another); returns the
    // one it replaces.
    Run setRun(Run run);

    // Main queue only, as everything below.
    const std::unordered_map<ACK, CAT, ACKHash>& alignmentCache() const;
    bool isRefreshing(const ACK& key) const;
    void store(const ACK& key, CAT entry);
    // Above the maximum, down to the newer half.
    void pruneIfNeeded();
    // Runs in flight go on; their results reach nobody. The next run captures again.
    void removeAll();

    // The entry of the update cycle: may start a run or a refresh, or wait for the key's run
    // in flight to decide.
    Task<void> alignCaretLine(AXUIElement element, CGRect caretRect, NSFont font,
                              std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                              std::int64_t textLength);
    // The display's lookup: the key's run's result, waiting for one in flight; never starts one.
    Task<std::optional<CursorLineAlignment::CLAR>> awaitAlignment(std::uint32_t windowNumber, NSFont font,
                                                                  CGRect caretRect);
    // After a suggestion is drawn: the refresh the entry asked for last, if any, starts once
    // kRefreshQuietPeriod has passed without another drawn suggestion or entry call (a key
    // whose cycle is still at work). It measures the line at the latest caret the entry saw
    // there; a call for another line drops it.
    void armWaitingRefresh();
    bool hasWaitingRefresh() const { return waitingRefresh_.has_value(); }
    static constexpr Duration kRefreshQuietPeriod = std::chrono::milliseconds(400);

private:
    CLAC();
    TaskHandle<std::optional<CursorLineAlignment::CLAR>> startRun(const Request& request);
    void startRefresh(const ACK& key, Request request, std::int64_t textLength);
    void startWaitingRefresh();
    // What an entry call for `key` leaves of the waiting refresh: its own caret for the same
    // line, nothing for another.
    void followWaitingRefresh(const ACK& key, const Request& request, std::int64_t textLength);

    std::unordered_map<ACK, CAT, ACKHash> alignmentCache_;
    // Keys whose refresh is running: a second call that finds the entry weak starts none.
    std::unordered_set<ACK, ACKHash> refreshing_;
    // The refresh (or measurement again) asked for since the last display; a later one
    // replaces it.
    struct WaitingRefresh {
        ACK key;
        Request request;
        std::int64_t textLength = 0;
    };
    std::optional<WaitingRefresh> waitingRefresh_;
    // Counts the drawn suggestions and entry calls: the quiet period's timer of an older one
    // starts nothing.
    std::uint64_t activity_ = 0;
    Run run_;
    // The default run's last measurement: a run that would see nothing new answers it.
    std::optional<CursorLineAlignment::LastMeasurement> lastMeasurement_;
};

namespace CursorLineAlignment {

// On CLAC::shared().
Task<void> alignCaretLine(AXUIElement element, CGRect caretRect, NSFont font, std::optional<std::uint32_t> windowNumber,
                          std::string bundleIdentifier, std::int64_t textLength);
Task<std::optional<CLAR>> awaitAlignment(std::uint32_t windowNumber, NSFont font, CGRect caretRect);
// Enqueues the emptying of the shared cache on the main queue (when the model's resources go).
void emptyAlignmentCache();
// On the main thread, after a suggestion is drawn: CLAC::shared().armWaitingRefresh().
void armWaitingRefresh();

}  // namespace CursorLineAlignment

}  // namespace quillet
