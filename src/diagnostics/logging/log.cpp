/*
 * Decides which sinks take a log message and builds its text only after at least one wants it. The
 * header's templates do the cheap gate and pass a type-erased closure to route, which consults the
 * capture flag, the minimum level and the file preference before calling it. The fixed messages
 * and timeline lines at the end go through the same path. Atomics hold the shared state, so
 * minimumLevel itself takes no lock.
 */
#include "diagnostics/logging/log.h"

#include <cinttypes>
#include <cstdio>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log_file_tee.h"
#include "diagnostics/logging/log_message_filter.h"
#include "platform/concurrency/clock.h"
#include "platform/system/bundle.h"
#include "platform/system/system_log.h"

namespace quillet {

namespace detail {
std::atomic<bool> diagnosticCaptureRunning{false};
}  // namespace detail

namespace {

// In both atomics 0 means "not set", which works because level numbers start at 1.
std::atomic<int> minimumLevelOverride{0};
std::atomic<int> cachedMinimumLevel{0};

}  // namespace

void Log::log(LogLevel level, std::string_view message) {
    // The view is captured without copying its characters; they are copied into a string only if
    // route calls the closure, which happens before this call returns.
    log(level, [message] { return message; });
}

void Log::route(LogLevel level, void* context, std::string (*build)(void*)) {
    const bool capturing = detail::diagnosticCaptureRunning.load(std::memory_order_acquire);
    // The capture may have stopped since passesGate looked. This one reading governs the rest of
    // the call. Without a capture, an info line ends here even if the minimum level is trace or
    // the log file is on.
    if (rawValue(level) <= rawValue(LogLevel::warning) && !capturing) return;

    // The settings are read from the user defaults directly, which report a bad file after
    // reading it and outside their locks: a line logged from that report reads them again
    // safely, so a nested call takes the same route.
    const LogLevel minimum = minimumLevel();
    LogFileTee::shared();
    const bool fileOn = fileTeeEnabled();
    const bool wantedBySystemLog = rawValue(level) >= rawValue(minimum);
    // An error line with the minimum at fault, no capture and the file off leaves here without its
    // closure being run.
    if (!wantedBySystemLog && !capturing && !fileOn) return;

    const std::string message = build(context);

    // The capture gets the message before the filter is asked, so a line the filter refuses is
    // still captured but reaches neither the file nor the system log.
    if (capturing) DLS::shared().append(captureLabel(level), message);
    if (!LogMessageFilter::allows(message, level)) return;
    if (fileOn) LogFileTee::shared().write(message);
    if (wantedBySystemLog) {
        const OSLogType type = systemLogType(level);
        if (logger().isEnabled(type)) logger().log(type, message);
    }
}

void Log::timeline(LogLevel level, std::string_view message, double secondsSince1970) {
    log(level, [&] { return timelineText(secondsSince1970, message); });
}

// Tests the gate before reading the clock, so a dropped line costs no time lookup; log then tests
// it again.
void Log::logTimestamped(LogLevel level) {
    if (!passesGate(level)) return;
    const double now = nowSince1970();
    log(level, [now] { return timelineText(now, {}); });
}

std::string Log::timelineText(double secondsSince1970, std::string_view message) {
    // Relaxed order is enough, as the number only labels the line and guards no other data.
    return timelineText(secondsSince1970, Signposts::cycleCounter.load(std::memory_order_relaxed), message);
}

// Time 1797323902.5, cycle 7 and message "begin" give "1797323902.500000 #7 begin"; an empty
// message leaves no trailing space.
std::string Log::timelineText(double secondsSince1970, std::uint64_t cycle, std::string_view message) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "%.6f #%" PRIu64, secondsSince1970, cycle);
    std::string line(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!message.empty()) line.append(" ").append(message);
    return line;
}

LogLevel Log::minimumLevelFromStored(std::optional<std::int64_t> stored) {
    if (!stored) return LogLevel::error;
    return logLevelFromRawValue(*stored).value_or(LogLevel::error);
}

// The override is looked at first, so it works even after the preference was cached; clearing it
// returns to the cached value without a new read.
LogLevel Log::minimumLevel() {
    if (const int forced = minimumLevelOverride.load(std::memory_order_relaxed)) return static_cast<LogLevel>(forced);
    if (const int cached = cachedMinimumLevel.load(std::memory_order_acquire)) return static_cast<LogLevel>(cached);
    // Read once per process: the first value read stays, whoever raced to read it.
    int expected = 0;
    const int read = rawValue(minimumLevelFromStored(DiagnosticsSettings::storedLogLevel()));
    // Succeeds only while the cache is still 0. If this thread read 7 but another stored 3 first,
    // the exchange fails and the load below returns 3, so all threads agree.
    cachedMinimumLevel.compare_exchange_strong(expected, read, std::memory_order_acq_rel);
    return static_cast<LogLevel>(cachedMinimumLevel.load(std::memory_order_acquire));
}

void Log::setMinimumLevelForTesting(std::optional<LogLevel> level) {
    minimumLevelOverride.store(level ? rawValue(*level) : 0, std::memory_order_relaxed);
}

bool Log::fileTeeEnabled() { return DiagnosticsSettings::logFileEnabled(); }

const Logger& Log::logger() {
    static const Logger logger(kBundleIdentifier, "general");
    return logger;
}

// Nine levels fold into four system log types, so warning and error can't be told apart there, nor
// can critical and fault.
OSLogType Log::systemLogType(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
        case LogLevel::debug:
            return OSLogType::debug;
        case LogLevel::info:
        case LogLevel::notice:
            return OSLogType::info;
        case LogLevel::default_:
            return OSLogType::default_;
        case LogLevel::warning:
        case LogLevel::error:
            return OSLogType::error;
        case LogLevel::critical:
        case LogLevel::fault:
            return OSLogType::fault;
    }
    // Reached only by a value that the switch doesn't list, such as a number cast to LogLevel.
    return OSLogType::default_;
}

double Log::nowSince1970() { return Clock::secondsSince1970(); }

void Log::logAppOverrideSaveFailed(LogLevel level, std::string_view overrideKey, std::string_view errorDescription) {
    log(level, [&] {
        std::string message = "Failed to save app override for '";
        message.append(overrideKey).append("': ").append(errorDescription);
        return message;
    });
}

void Log::logTrainingDataCollectorUnavailable() {
    log(LogLevel::error, "Cannot create TrainingDataCollector: DatabaseManager failed to initialize");
}

// At level info, like the adopted-key message below, so it goes nowhere unless a diagnostic
// capture is running.
void Log::logSyncDeviceIDReminted() {
    log(LogLevel::info, "Sync: hardware fingerprint changed; minting a new device ID");
}

void Log::logSyncAdoptedExistingKey() {
    log(LogLevel::info, "Sync: adopting this Mac's existing key after a database reset");
}

}  // namespace quillet
