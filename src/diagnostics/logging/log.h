// Log::log: the one logging call. Messages of level warning and below are dropped at once
// unless a diagnostic capture runs; a message is built (its closure run) only when some
// sink takes it: the capture, the log file, the system log, in that order.
//
//   Log::log(LogLevel::debug, [&] { return "loaded " + name; });
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "diagnostics/logging/log_level.h"

namespace quillet {

enum class OSLogType : std::uint8_t;
class Logger;

namespace detail {
// Mirrors the capture's `capturing` flag (written under its state lock) so that the gate
// costs one atomic load.
extern std::atomic<bool> diagnosticCaptureRunning;
}  // namespace detail

class Log {
public:
    Log() = delete;

    // The message closure runs at most once, and only when a sink takes the message.
    template <class F>
    requires std::invocable<F&>
    static void log(LogLevel level, F&& message) {
        if (!passesGate(level)) return;
        using Fn = std::remove_reference_t<F>;
        route(level, const_cast<void*>(static_cast<const void*>(std::addressof(message))),
              [](void* context) -> std::string { return std::string((*static_cast<Fn*>(context))()); });
    }

    // A ready text, routed the same way.
    static void log(LogLevel level, std::string_view message);

    // A timeline line of the signposts: (time in seconds since 1970, cycle number, message).
    static void timeline(LogLevel level, std::string_view message, double secondsSince1970);
    // A timeline line stamped now, with an empty message or the closure's text.
    static void logTimestamped(LogLevel level);
    template <class F>
    requires std::invocable<F&>
    static void logTimestamped(LogLevel level, F&& message) {
        if (!passesGate(level)) return;
        const double now = nowSince1970();
        log(level, [&] { return timelineText(now, std::string(message())); });
    }

    // "<seconds since 1970 with microseconds> #<cycle> <message>", the message part omitted
    // when empty: the form of every timeline line.
    static std::string timelineText(double secondsSince1970, std::string_view message);
    // The same with a given cycle number (an interval's end carries the cycle of its begin).
    static std::string timelineText(double secondsSince1970, std::uint64_t cycle, std::string_view message);

    // The least level that reaches the system log: read once per process from its
    // preference (1 to 9; anything else gives error).
    static LogLevel minimumLevel();
    static LogLevel minimumLevelFromStored(std::optional<std::int64_t> stored);
    // Whether log lines are copied to the log file (a preference, default off; read on every call).
    static bool fileTeeEnabled();
    // The system log's Logger: the bundle identifier and category "general".
    static const Logger& logger();
    static OSLogType systemLogType(LogLevel level);

    // Replaces the once-read minimum level for tests; none goes back to the preference.
    static void setMinimumLevelForTesting(std::optional<LogLevel> level);

    // Fixed messages of other subsystems; each arrives with the subsystem that logs it.
    static void logAppOverrideSaveFailed(LogLevel level, std::string_view overrideKey,
                                         std::string_view errorDescription);
    // Once, when the typing-history collector cannot be made for want of a database.
    static void logTrainingDataCollectorUnavailable();
    // When the database now lives on other hardware than the one that minted its device ID.
    static void logSyncDeviceIDReminted();
    // When the sync takes its own key back from the keychain after the database was lost.
    static void logSyncAdoptedExistingKey();
    // When enabling finds the last sync so long ago that deletions elsewhere may have been missed.
    static void logSyncReconcilingAfterPause();

private:
    static bool passesGate(LogLevel level) {
        return rawValue(level) > rawValue(LogLevel::warning) ||
               detail::diagnosticCaptureRunning.load(std::memory_order_acquire);
    }

    // Steps after the gate; `build` makes the message from `context` when a sink wants it.
    static void route(LogLevel level, void* context, std::string (*build)(void*));
    static double nowSince1970();
};

}  // namespace quillet
