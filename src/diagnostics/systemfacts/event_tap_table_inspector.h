// EventTapTableInspector: counts the system's installed event taps per owning process and
// names each process, so that an application that keeps adding taps (and slows the whole
// machine down) can be reported. Stateless; every call reads the table afresh. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/cg_event_tap.h"

namespace quillet {

struct EventTapTableInspector {
    EventTapTableInspector() = delete;

    struct AppTapCounts {
        // Bundle identifier, application name, process name, or "pid " and the number.
        std::string identifier;
        std::int64_t enabledCount = 0;
        std::int64_t disabledCount = 0;

        std::int64_t total() const { return enabledCount + disabledCount; }
        friend bool operator==(const AppTapCounts&, const AppTapCounts&) = default;
    };

    // The current table; empty when it cannot be read.
    static std::vector<CGEventTapInformation> eventTaps();
    // The process's name, none when it cannot be read (an ended process).
    static std::optional<std::string> processName(pid_t pid);
    // One entry per tapping process, most taps first; equal totals keep the order in which
    // their processes first appear in the table.
    static std::vector<AppTapCounts> appTapCounts();
    // The entries holding at least `threshold` taps, in that order. Empty: no leak.
    static std::vector<AppTapCounts> summary(std::int64_t threshold);

    // The two thresholds, read from the user defaults at each call.
    static std::int64_t leakThreshold();    // default 100: the attention issue and the analytics event
    static std::int64_t reportThreshold();  // default 10: the support request
};

// Stops the process: "Method <file>:<method> not implemented". For initialisers the
// platform makes a view declare but the program never uses; no input reaches it.
[[noreturn]] void fatalMethodNotImplemented(std::string_view fileIdentifier, std::string_view method);

}  // namespace quillet
