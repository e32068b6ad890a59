// LogLevel: how much a log message matters, trace (1) to fault (9); compared by raw value.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class LogLevel : int {
    trace = 1,
    debug = 2,
    info = 3,
    notice = 4,
    default_ = 5,
    warning = 6,
    error = 7,
    critical = 8,
    fault = 9,
};

// 1 to 9 give a level; every other number none.
constexpr std::optional<LogLevel> logLevelFromRawValue(long long raw) {
    if (raw < 1 || raw > 9) return std::nullopt;
    return static_cast<LogLevel>(raw);
}

constexpr int rawValue(LogLevel level) { return static_cast<int>(level); }

// The case name in upper case: what a capture line carries as its level.
constexpr std::string_view captureLabel(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
            return "TRACE";
        case LogLevel::debug:
            return "DEBUG";
        case LogLevel::info:
            return "INFO";
        case LogLevel::notice:
            return "NOTICE";
        case LogLevel::default_:
            return "DEFAULT";
        case LogLevel::warning:
            return "WARNING";
        case LogLevel::error:
            return "ERROR";
        case LogLevel::critical:
            return "CRITICAL";
        case LogLevel::fault:
            return "FAULT";
    }
    return "DEFAULT";
}

}  // namespace quillet
