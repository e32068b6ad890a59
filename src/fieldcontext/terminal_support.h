// TS: what terminal support shares with the caret attributes and the completion manager: the
// records of a terminal reading and its pending confirmation, the extraction cache each
// completion manager owns, the two setting enumerations, the terminal settings, the flag of a
// running screenshot detection and the debug gate. The terminal readers extend the namespace
// from their own headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/locked.h"
#include "platform/geometry.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

namespace TS {

enum class CursorAmbiguityReason { bothMatchBaseline, bothDifferFromBaseline, captureFailed, invalidGeometry };

struct CursorRetryPlan {
    CursorAmbiguityReason ambiguityReason = CursorAmbiguityReason::bothMatchBaseline;
    friend bool operator==(const CursorRetryPlan&, const CursorRetryPlan&) = default;
};

// What a later screenshot needs to confirm the trailing spaces a reading assumed.
struct DeferredConfirmation {
    std::vector<CGRect> charRects;  // the three candidate cells after the last visible character
    std::uint32_t windowID = 0;
    std::string trimmedContent;      // the input as parsed, without appended spaces
    std::string contextBeforeInput;  // the agent's output above the prompt
    CGRect lastCharRect;
    std::int64_t assumedTrailingSpaces = 0;
    bool trailingChangedFromCache = false;
    friend bool operator==(const DeferredConfirmation&, const DeferredConfirmation&) = default;
};

struct ExtractionResult {
    std::string userInput;
    std::string contextBeforeInput;
    std::optional<std::int64_t> detectedTrailingSpaces;
    std::optional<CGRect> cursorRect;  // the box of the character before the caret, top-left coordinates
    bool needsScreenshotConfirmation = false;
    std::optional<DeferredConfirmation> deferredConfirmation;  // present exactly when confirmation is needed
    std::optional<CursorRetryPlan> cursorRetryPlan;
    friend bool operator==(const ExtractionResult&, const ExtractionResult&) = default;
};

// The last extraction of one completion manager; used by one caller at a time, so unlocked.
class ExtractionCache {
public:
    std::optional<std::u16string> afterPromptRaw;
    std::optional<ExtractionResult> result;
    std::optional<double> lastScreenshotTime;  // media time in seconds

    void clear() {
        afterPromptRaw.reset();
        result.reset();
        lastScreenshotTime.reset();
    }
};

struct CursorDetected {
    std::int64_t trailingSpaces = 0;  // 0 or 1
    friend bool operator==(const CursorDetected&, const CursorDetected&) = default;
};
struct CursorAmbiguous {
    CursorAmbiguityReason reason = CursorAmbiguityReason::bothMatchBaseline;
    friend bool operator==(const CursorAmbiguous&, const CursorAmbiguous&) = default;
};
using CursorDetectionResult = std::variant<CursorDetected, CursorAmbiguous>;

enum class TerminalCompletionMode { never, always, detectPrompt };
enum class MultiLineNormalizationMode { keepNewlines, sentinelBased };

}  // namespace TS

template <>
struct UserDefaultsRawRepresentable<TS::TerminalCompletionMode> {
    static constexpr std::array rawValues{std::pair{TS::TerminalCompletionMode::never, "never"},
                                          std::pair{TS::TerminalCompletionMode::always, "always"},
                                          std::pair{TS::TerminalCompletionMode::detectPrompt, "detectPrompt"}};
};

template <>
struct UserDefaultsRawRepresentable<TS::MultiLineNormalizationMode> {
    static constexpr std::array rawValues{std::pair{TS::MultiLineNormalizationMode::keepNewlines, "keepNewlines"},
                                          std::pair{TS::MultiLineNormalizationMode::sentinelBased, "sentinelBased"}};
};

namespace TS {

// The settings, each created at its first read.
PreferenceObserver<TerminalCompletionMode>& terminalCompletionMode();
PreferenceObserver<MultiLineNormalizationMode>& multiLineNormalizationMode();
PreferenceObserver<bool>& terminalDebugLogging();
PreferenceObserver<bool>& terminalCaretGapCheck();
PreferenceObserver<bool>& terminalMenuParsing();
PreferenceObserver<bool>& terminalInputPredictionEnabled();
PreferenceObserver<std::int64_t>& terminalExtractionCacheLifetimeMs();
PreferenceObserver<bool>& terminalConfirmationCacheGate();
PreferenceObserver<std::int64_t>& terminalConfirmationDelayMs();
// In detectPrompt mode, a terminal showing a numbered choice line may get completions.
PreferenceObserver<bool>& numberedChoiceCompletionsEnabled();

// Apple's Terminal: the one terminal whose input the completion manager predicts from its own
// insertions.
inline constexpr std::string_view kAppleTerminalBundleIdentifier = "com.apple.Terminal";

// The completion manager's terminal settings: its input prediction after its own insertions
// (the switch of the deferred confirmation, default on), the wait before a second screenshot
// and before a caret retry (35 ms), the least time between two confirming screenshots (0: no
// limit) and whether a changed count of trailing spaces passes that limit (default on).
struct TerminalSettings {
    PreferenceObserver<bool>& deferredConfirmation;
    PreferenceObserver<std::int64_t>& retryDelayMs;
    PreferenceObserver<std::int64_t>& minScreenshotIntervalMs;
    PreferenceObserver<bool>& screenshotWhenTrailingSpacesChanged;
};
const TerminalSettings& terminalSettings();

// True while a screenshot caret detection runs; the selection-change debounce skips meanwhile.
Locked<bool>& screenshotCaretActive();

bool terminalDebugLoggingEnabled();
void writeDebugEntry(std::string message);
// One debug entry when terminalDebugLogging is on; the message is not built otherwise.
template <class F>
void debugLog(F&& message) {
    if (!terminalDebugLoggingEnabled()) return;
    writeDebugEntry(std::string(std::forward<F>(message)()));
}

// The raw values, and the case of a raw value (none for any other text).
template <RawRepresentablePreference E>
std::string_view rawValue(E value) {
    for (const auto& [v, r] : UserDefaultsRawRepresentable<E>::rawValues) {
        if (v == value) return r;
    }
    return {};
}
template <RawRepresentablePreference E>
std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [v, r] : UserDefaultsRawRepresentable<E>::rawValues) {
        if (raw == r) return v;
    }
    return std::nullopt;
}
}  // namespace TS

}  // namespace quillet
