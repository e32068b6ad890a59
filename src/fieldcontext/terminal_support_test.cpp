#include "fieldcontext/terminal_support.h"

#include <gtest/gtest.h>

#include <string>

#include "fieldcontext/field_context_preference_keys.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using Keys = FieldContextPreferenceKeys;

// The settings announce their changes on the main queue.
class TerminalSupportTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

TEST_F(TerminalSupportTest, SettingEnumerationsReadBackFromTheirExactRawValuesOnly) {
    EXPECT_EQ(TS::fromRawValue<TS::TerminalCompletionMode>("detectPrompt"), TS::TerminalCompletionMode::detectPrompt);
    EXPECT_EQ(TS::fromRawValue<TS::TerminalCompletionMode>("never"), TS::TerminalCompletionMode::never);
    EXPECT_EQ(TS::fromRawValue<TS::MultiLineNormalizationMode>("sentinelBased"),
              TS::MultiLineNormalizationMode::sentinelBased);
    for (const char* other : {"DetectPrompt", "detectprompt", "", "always "}) {
        EXPECT_FALSE(TS::fromRawValue<TS::TerminalCompletionMode>(other)) << other;
    }
    EXPECT_EQ(TS::rawValue(TS::MultiLineNormalizationMode::keepNewlines), "keepNewlines");
}

TEST_F(TerminalSupportTest, AStoredRawValueOfAnotherCaseReadsAsTheDefault) {
    auto& mode = TS::terminalCompletionMode();
    const auto& store = mode.preferences();
    for (const auto& [stored, expected] : {std::pair{"always", TS::TerminalCompletionMode::always},
                                           std::pair{"Always", TS::TerminalCompletionMode::detectPrompt},
                                           std::pair{"sometimes", TS::TerminalCompletionMode::detectPrompt}}) {
        store.setValue(std::string(stored), Keys::terminalCompletionMode);
        mode.reload();
        EXPECT_EQ(mode.value(), expected) << stored;
    }
    mode.reset();
    EXPECT_EQ(mode.value(), TS::TerminalCompletionMode::detectPrompt);
}

TEST_F(TerminalSupportTest, EachSettingIsOneObserverOfItsKeyWithItsDefault) {
    const struct {
        std::function<PreferenceObserver<bool>&()> setting;
        std::string_view key;
        bool defaultValue;
    } flags[] = {
        {TS::terminalDebugLogging, Keys::terminalDebugLogging, false},
        {TS::terminalCaretGapCheck, Keys::terminalCaretGapCheck, true},
        {TS::terminalMenuParsing, Keys::terminalMenuParsing, true},
        {TS::terminalInputPredictionEnabled, Keys::terminalInputPredictionEnabled, true},
        {TS::terminalConfirmationCacheGate, Keys::terminalConfirmationCacheGate, true},
    };
    for (const auto& f : flags) {
        EXPECT_EQ(&f.setting(), &f.setting()) << f.key;
        EXPECT_EQ(f.setting().key(), f.key);
        EXPECT_EQ(f.setting().defaultValue(), f.defaultValue) << f.key;
    }
    const struct {
        std::function<PreferenceObserver<std::int64_t>&()> setting;
        std::string_view key;
        std::int64_t defaultValue;
    } numbers[] = {
        {TS::terminalExtractionCacheLifetimeMs, Keys::terminalExtractionCacheLifetimeMs, 0},
        {TS::terminalConfirmationDelayMs, Keys::terminalConfirmationDelayMs, 35},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(&n.setting(), &n.setting()) << n.key;
        EXPECT_EQ(n.setting().key(), n.key);
        EXPECT_EQ(n.setting().defaultValue(), n.defaultValue) << n.key;
    }
    EXPECT_EQ(&TS::terminalCompletionMode(), &TS::terminalCompletionMode());
    EXPECT_EQ(TS::terminalCompletionMode().defaultValue(), TS::TerminalCompletionMode::detectPrompt);
    EXPECT_EQ(&TS::multiLineNormalizationMode(), &TS::multiLineNormalizationMode());
    EXPECT_EQ(TS::multiLineNormalizationMode().key(), Keys::multiLineNormalizationMode);
    EXPECT_EQ(TS::multiLineNormalizationMode().defaultValue(), TS::MultiLineNormalizationMode::keepNewlines);
}

TEST_F(TerminalSupportTest, TheDebugMessageIsBuiltOnlyWhileTheSwitchIsOn) {
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string();
    };
    TS::debugLog(message);
    EXPECT_EQ(built, 0);
    TS::terminalDebugLogging().setValue(true);
    TS::debugLog(message);
    EXPECT_EQ(built, 1);
    TS::terminalDebugLogging().reset();
    TS::debugLog(message);
    EXPECT_EQ(built, 1);
}

TEST_F(TerminalSupportTest, RecordsCompareEveryFieldExactly) {
    const TS::DeferredConfirmation a{{CGRect(10, 20, 8, 16), CGRect(18, 20, 8, 16), CGRect(26, 20, 8, 16)},
                                     7,
                                     "git st",
                                     "output",
                                     CGRect(2, 20, 8, 16),
                                     1,
                                     false};
    TS::DeferredConfirmation b = a;
    EXPECT_EQ(a, b);
    b.charRects[1].origin.x += 0.001;
    EXPECT_NE(a, b);
    b = a;
    b.trailingChangedFromCache = true;
    EXPECT_NE(a, b);

    using TS::CursorAmbiguityReason;
    const TS::CursorDetectionResult zero = TS::CursorDetected{0};
    const TS::CursorDetectionResult one = TS::CursorDetected{1};
    const TS::CursorDetectionResult failed = TS::CursorAmbiguous{CursorAmbiguityReason::captureFailed};
    EXPECT_NE(zero, one);
    EXPECT_EQ(zero, TS::CursorDetectionResult(TS::CursorDetected{0}));
    EXPECT_EQ(failed, TS::CursorDetectionResult(TS::CursorAmbiguous{CursorAmbiguityReason::captureFailed}));
    EXPECT_NE(failed, TS::CursorDetectionResult(TS::CursorAmbiguous{CursorAmbiguityReason::invalidGeometry}));
    EXPECT_NE(zero, failed);
}

TEST_F(TerminalSupportTest, TheCacheClearsWholeAndTheDetectionFlagStartsOff) {
    TS::ExtractionCache cache;
    cache.afterPromptRaw = u"ls -la";
    cache.result = TS::ExtractionResult();
    cache.result->userInput = "ls -la";
    cache.lastScreenshotTime = 12.5;
    cache.clear();
    EXPECT_FALSE(cache.afterPromptRaw);
    EXPECT_FALSE(cache.result);
    EXPECT_FALSE(cache.lastScreenshotTime);

    EXPECT_FALSE(TS::screenshotCaretActive().value());
    TS::screenshotCaretActive().withLock([](bool& active) { active = true; });
    EXPECT_TRUE(TS::screenshotCaretActive().value());
    TS::screenshotCaretActive().exchange(false);
}

}  // namespace
}  // namespace quillet
