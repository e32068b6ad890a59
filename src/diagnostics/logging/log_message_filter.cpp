/*
 * Decides whether a message of level default or below may go on, by searching it for one ICU
 * regular expression. Levels above default pass at once; for the rest the pattern is trimmed,
 * compiled at most once per text and searched for anywhere in the message. One process-wide state
 * behind a lock holds the last pattern and its result. Whatever goes wrong on the way lets the
 * message through, so a bad pattern cannot silence the log.
 */
#include "diagnostics/logging/log_message_filter.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "diagnostics/diagnostics_settings.h"
#include "foundation/locked.h"
#include "foundation/text/text_normalization.h"

namespace quillet {

namespace {

struct FilterState {
    std::optional<std::string> pattern;
    std::shared_ptr<const icu::RegexPattern> regex;
};

Locked<FilterState>& filterState() {
    static Locked<FilterState> state;
    return state;
}

// The cached expression for the trimmed pattern; compiled again only when the text changes.
// A pattern that does not compile is remembered as such, so it is not retried either.
std::shared_ptr<const icu::RegexPattern> regex(const std::string& trimmedPattern) {
    // The caller gets its own shared pointer, so the expression outlives the lock even if another
    // thread replaces the pattern meanwhile.
    return filterState().withLock([&](FilterState& state) {
        if (state.pattern == trimmedPattern) return state.regex;
        state.pattern = trimmedPattern;
        state.regex.reset();
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(trimmedPattern), 0, parseError, status));
        if (U_SUCCESS(status) && compiled) state.regex = std::move(compiled);
        return state.regex;
    });
}

}  // namespace

bool LogMessageFilter::allows(std::string_view message, LogLevel level) {
    // Tested before the preference is read, so warning (6) and above never pay for the lookup.
    if (rawValue(level) > rawValue(LogLevel::default_)) return true;
    return allows(message, level, DiagnosticsSettings::logFilterPattern());
}

bool LogMessageFilter::allows(std::string_view message, LogLevel level, const std::optional<std::string>& pattern) {
    if (rawValue(level) > rawValue(LogLevel::default_)) return true;
    const std::optional<std::string> trimmed = pattern ? nonEmptyTrimmed(*pattern) : std::nullopt;
    if (!trimmed) {
        // Without a pattern the cache is emptied, so the same text set again later is compiled
        // anew.
        filterState().withLock([](FilterState& state) { state = FilterState{}; });
        return true;
    }
    const auto expression = regex(*trimmed);
    if (!expression) return true;

    // ICU measures text in int32_t; a longer message is let through like any other failure here.
    if (message.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(expression->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return true;
    const bool found = matcher->find(status);
    // A search that ends in an error counts as a match.
    return U_SUCCESS(status) ? found : true;
}

LogMessageFilter::CacheState LogMessageFilter::cacheState() {
    return filterState().withLock([](const FilterState& state) {
        return CacheState{state.pattern, state.regex != nullptr};
    });
}

}  // namespace quillet
