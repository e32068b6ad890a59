// LogMessageFilter: the allow-list pattern (ICU regular-expression syntax, a preference) that
// narrows what the log file and the system log take of level default and below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/logging/log_level.h"

namespace quillet {

class LogMessageFilter {
public:
    LogMessageFilter() = delete;

    // True for warning and above, when no pattern is set (or only white space), when the
    // pattern does not compile, or when it matches somewhere in the message.
    static bool allows(std::string_view message, LogLevel level);

    // The same with the pattern given instead of read from the preference.
    static bool allows(std::string_view message, LogLevel level, const std::optional<std::string>& pattern);

    // The trimmed pattern the cached expression was compiled from, and whether it compiled.
    struct CacheState {
        std::optional<std::string> pattern;
        bool compiled = false;
    };
    static CacheState cacheState();
};

}  // namespace quillet
