// Terminal support on the simulated desktop and the manual clock: the input predicted after
// the program's own insertion, the screenshot confirmation of assumed trailing spaces over a
// scripted terminal's rendered window, and the one retry of an ambiguous caret reading.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "fieldcontext/terminal_support.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_model.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "storage/storage_test_support.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::ScopedSetting;

CursorAttributes readingOf(std::string textBeforeCaret, bool atEndOfLine = true) {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = std::move(textBeforeCaret);
    attributes.isAtEndOfLine = atEndOfLine;
    return attributes;
}

IRC::EM insertion(std::string text, std::int64_t backspaces = 0) {
    return IRC::EM{"", backspaces, std::move(text), Date{}};
}

class TerminalSupportTest : public sim::SimTest {
protected:
    TerminalSupportTest() {
        terminal.showAgent({.output = {"Done."}});
        manager->active = true;
        sessionOf(*manager).field.noteApplication(std::string(TS::kAppleTerminalBundleIdentifier));
        manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(terminal.field().element()); });
    }
    ~TerminalSupportTest() override {
        sessionOf(*manager).terminal.cancel();
        TS::screenshotCaretActive().withLock([](bool& a) { a = false; });
        runtime.runUntilIdle();
    }

    template <class F>
    auto onActor(F body) {
        using R = decltype(body());
        if constexpr (std::is_void_v<R>) {
            CompletionManagerActor::shared().enqueue(std::move(body));
            runtime.runUntilIdle();
        } else {
            std::optional<R> result;
            CompletionManagerActor::shared().enqueue([&] { result = body(); });
            runtime.runUntilIdle();
            return *result;
        }
    }
    int cycles() const { return static_cast<int>(manager->updateCycleRunCount); }

    // The confirmation the reading of the terminal's input (typed so far) leaves: the three
    // cells right of its last visible character.
    TS::DeferredConfirmation confirmationOfInput(std::int64_t assumedTrailingSpaces) {
        const std::u16string text = terminal.utf16Text();
        std::int64_t last = terminal.cursorOffset();
        while (last > 0 && text[static_cast<std::size_t>(last - 1)] == u' ') --last;
        const CGRect r = terminal.field().text()->characterBox(last - 1);
        TS::DeferredConfirmation confirmation;
        confirmation.charRects = {r.offsetBy(r.width(), 0), r.offsetBy(2 * r.width(), 0), r.offsetBy(3 * r.width(), 0)};
        confirmation.windowID = terminal.window().windowNumber();
        confirmation.trimmedContent = "fix";
        confirmation.contextBeforeInput = "Done.";
        confirmation.lastCharRect = r;
        confirmation.assumedTrailingSpaces = assumedTrailingSpaces;
        return confirmation;
    }
    // The cycle read "❯ fix" with the confirmation pending.
    void confirm(TS::DeferredConfirmation confirmation) {
        onActor([&] {
            sessionOf(*manager).shown.noteCaret(readingOf("❯ fix"));
            manager->scheduleTerminalConfirmation("❯ fix", std::move(confirmation));
        });
    }

    sim::SimTerminal terminal{sim.desktop(), {.columns = 30, .rows = 8}};
    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

// ---- The predicted input ----------------------------------------------------------------------

TEST_F(TerminalSupportTest, ThePredictedInputJoinsThePreviousReadingAndTheInsertedTexts) {
    using Result = std::optional<std::pair<std::string, std::int64_t>>;
    struct Case {
        const char* name;
        std::optional<std::string> bundleIdentifier;
        std::optional<CursorAttributes> previous;
        std::vector<IRC::EM> edits;
        bool stale;
        bool override;
        Result expected;
    };
    const std::string terminalID(TS::kAppleTerminalBundleIdentifier);
    const Case cases[] = {
        {"one word and a space",
         terminalID,
         readingOf("git commit -m "),
         {insertion("fix ")},
         false,
         false,
         Result{{"git commit -m fix", 1}}},
        {"two insertions",
         terminalID,
         readingOf("echo"),
         {insertion(" hel"), insertion("lo")},
         false,
         false,
         Result{{"echo hello", 0}}},
        {"two trailing spaces", terminalID, readingOf("echo "), {insertion("hi  ")}, false, false, std::nullopt},
        {"another terminal",
         std::string("com.googlecode.iterm2"),
         readingOf("echo "),
         {insertion("hi")},
         false,
         false,
         std::nullopt},
        {"no application", std::nullopt, readingOf("echo "), {insertion("hi")}, false, false, std::nullopt},
        {"stale edits", terminalID, readingOf("echo "), {insertion("hi")}, true, false, std::nullopt},
        {"no edits", terminalID, readingOf("echo "), {}, false, false, std::nullopt},
        {"mid-line reading", terminalID, readingOf("echo ", false), {insertion("hi")}, false, false, std::nullopt},
        {"no reading", terminalID, std::nullopt, {insertion("hi")}, false, false, std::nullopt},
        {"an override pending", terminalID, readingOf("echo "), {insertion("hi")}, false, true, std::nullopt},
        // An accepted correction replaced "teh": appending would predict "teh the".
        {"an edit that deleted", terminalID, readingOf("echo teh"), {insertion("the", 3)}, false, false, std::nullopt},
        {"a deletion among insertions",
         terminalID,
         readingOf("echo "),
         {insertion("hi"), insertion("a", 1)},
         false,
         false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Result got = onActor([&] {
            sessionOf(*manager).field.noteApplication(c.bundleIdentifier);
            sessionOf(*manager).shown.noteCaret(c.previous);
            SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, c.edits);
            if (c.stale) {
                SessionPartsTestAccess::markEditsStale(sessionOf(*manager).insertion);
            } else {
                sessionOf(*manager).insertion.noteFieldRead();
            }
            (void)sessionOf(*manager).terminal.takeConfirmationOverride();
            if (c.override) sessionOf(*manager).terminal.noteConfirmationOverride(TS::ExtractionResult{});
            return manager->terminalExtractionIfApplicable();
        });
        EXPECT_EQ(got, c.expected) << c.name;
    }

    // Either switch off: no prediction.
    for (PreferenceObserver<bool>* setting :
         {&TS::terminalSettings().deferredConfirmation, &CompletionManager::keystrokeTrackingEnabledSetting()}) {
        const ScopedSetting<bool> off(*setting, false);
        const Result got = onActor([&] {
            sessionOf(*manager).field.noteApplication(terminalID);
            sessionOf(*manager).shown.noteCaret(readingOf("echo "));
            SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, {insertion("hi")});
            sessionOf(*manager).insertion.noteFieldRead();
            (void)sessionOf(*manager).terminal.takeConfirmationOverride();
            return manager->terminalExtractionIfApplicable();
        });
        EXPECT_EQ(got, std::nullopt) << setting->key();
    }
}

// ---- The screenshot confirmation ----------------------------------------------------------------

TEST_F(TerminalSupportTest, AConfirmedAssumptionOnlyRecordsTheScreenshotTime) {
    const ScopedRecordingLatencyTelemetry telemetry;
    terminal.type("fix");
    confirm(confirmationOfInput(0));
    EXPECT_EQ(manager->tuiExtractionCache.lastScreenshotTime, CACurrentMediaTime());
    EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
    EXPECT_EQ(cycles(), 0);
    const auto recorded = telemetry.collector->calls().terminalExtractions;
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].appSegment, "com.apple.Terminal");
}

TEST_F(TerminalSupportTest, AnotherCountOverridesTheReadingAndRunsTheCycleOnce) {
    terminal.type("fix ");  // the caret one cell after the input; the reading assumed none
    onActor([&] {
        manager->tuiExtractionCache.afterPromptRaw = u"fix";
        manager->tuiExtractionCache.lastScreenshotTime = 1;
    });
    const TS::DeferredConfirmation confirmation = confirmationOfInput(0);
    confirm(confirmation);
    ASSERT_TRUE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
    const TS::ExtractionResult& override = *sessionOf(*manager).terminal.pendingTerminalConfirmationOverride();
    EXPECT_EQ(override.userInput, "fix ");
    EXPECT_EQ(override.contextBeforeInput, "Done.");
    EXPECT_EQ(override.detectedTrailingSpaces, 1);
    EXPECT_EQ(override.cursorRect, confirmation.lastCharRect.offsetBy(confirmation.lastCharRect.width(), 0));
    EXPECT_FALSE(override.needsScreenshotConfirmation || override.deferredConfirmation || override.cursorRetryPlan);
    EXPECT_FALSE(manager->tuiExtractionCache.afterPromptRaw || manager->tuiExtractionCache.lastScreenshotTime);
    EXPECT_EQ(cycles(), 1);
}

TEST_F(TerminalSupportTest, AScreenshotThatCannotBeTakenOverridesWithoutACountAndIsNotRetried) {
    terminal.type("fix ");
    sim.desktop().permissions().screenRecording = false;
    const TS::DeferredConfirmation confirmation = confirmationOfInput(1);
    confirm(confirmation);
    ASSERT_TRUE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
    EXPECT_EQ(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride()->userInput, "fix");
    EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride()->detectedTrailingSpaces);
    EXPECT_EQ(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride()->cursorRect,
              confirmation.lastCharRect);
    EXPECT_EQ(cycles(), 1);
    sim.desktop().permissions().screenRecording = true;
}

TEST_F(TerminalSupportTest, AnAmbiguousCaretIsLookedAtOnceMoreAfterTheRetryDelay) {
    const ScopedRecordingLatencyTelemetry telemetry;
    terminal.type("fix ");
    terminal.setBlinkOn(false);  // both candidates look like the background
    confirm(confirmationOfInput(1));
    EXPECT_TRUE(telemetry.collector->calls().terminalExtractions.empty()) << "waiting";
    terminal.setBlinkOn(true);
    runtime.advance(34ms);
    EXPECT_TRUE(telemetry.collector->calls().terminalExtractions.empty());
    runtime.advance(1ms);
    const auto recorded = telemetry.collector->calls().terminalExtractions;
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_NEAR(recorded[0].ms, 35, 1e-6);
    // The second look found the assumed space.
    EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride());
    EXPECT_TRUE(manager->tuiExtractionCache.lastScreenshotTime);
    EXPECT_EQ(cycles(), 0);
}

TEST_F(TerminalSupportTest, AConfirmationGivesUpWhenTheFieldChangedMeanwhile) {
    terminal.type("fix ");
    terminal.setBlinkOn(false);
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> change;
    };
    const Case cases[] = {
        {"other text before the caret",
         [](CompletionManager& m) { sessionOf(m).shown.noteCaret(readingOf("❯ fixe")); }},
        {"no reading", [](CompletionManager& m) { sessionOf(m).shown.noteCaret(std::nullopt); }},
        {"inactive", [](CompletionManager& m) { m.active = false; }},
        {"no element",
         [](CompletionManager& m) {
             m._observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
         }},
    };
    for (const Case& c : cases) {
        confirm(confirmationOfInput(0));  // blink off: ambiguous twice, so an override is due
        onActor([&] { c.change(*manager); });
        runtime.advance(35ms);
        EXPECT_FALSE(sessionOf(*manager).terminal.pendingTerminalConfirmationOverride()) << c.name;
        EXPECT_EQ(cycles(), 0) << c.name;
        onActor([&] {
            manager->active = true;
            manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(terminal.field().element()); });
        });
    }
}

TEST_F(TerminalSupportTest, ANewerConfirmationCancelsTheWaitingOne) {
    const ScopedRecordingLatencyTelemetry telemetry;
    terminal.type("fix ");
    terminal.setBlinkOn(false);
    confirm(confirmationOfInput(0));
    runtime.advance(20ms);
    confirm(confirmationOfInput(0));
    runtime.advance(15ms);
    EXPECT_TRUE(telemetry.collector->calls().terminalExtractions.empty()) << "the first ended at its wait";
    runtime.advance(20ms);
    EXPECT_EQ(telemetry.collector->calls().terminalExtractions.size(), 1u);
    EXPECT_EQ(cycles(), 1);
}

TEST_F(TerminalSupportTest, TheLeastIntervalSkipsAConfirmationUnlessTheCountChanged) {
    terminal.type("fix");
    const ScopedSetting<std::int64_t> interval(TS::terminalSettings().minScreenshotIntervalMs, 500);
    struct Case {
        const char* name;
        std::optional<double> lastScreenshotAgoMs;
        bool trailingChanged;
        bool whenChangedSetting;
        bool taken;
    };
    const Case cases[] = {
        {"200 ms after the last", 200, false, true, false},
        {"200 ms, the count changed", 200, true, true, true},
        {"200 ms, changed but the setting off", 200, true, false, false},
        {"600 ms after the last", 600, false, true, true},
        {"no screenshot yet", std::nullopt, false, true, true},
    };
    for (const Case& c : cases) {
        const ScopedSetting<bool> whenChanged(TS::terminalSettings().screenshotWhenTrailingSpacesChanged,
                                              c.whenChangedSetting);
        const ScopedRecordingLatencyTelemetry telemetry;
        onActor([&] {
            manager->tuiExtractionCache.lastScreenshotTime.reset();
            if (c.lastScreenshotAgoMs)
                manager->tuiExtractionCache.lastScreenshotTime = CACurrentMediaTime() - *c.lastScreenshotAgoMs / 1000;
        });
        TS::DeferredConfirmation confirmation = confirmationOfInput(0);
        confirmation.trailingChangedFromCache = c.trailingChanged;
        confirm(confirmation);
        EXPECT_EQ(telemetry.collector->calls().terminalExtractions.size(), c.taken ? 1u : 0u) << c.name;
    }
}

// ---- The caret retry --------------------------------------------------------------------------

class TerminalCursorRetryTest : public TerminalSupportTest {
protected:
    static CursorAttributes ambiguousReading(
        std::string text, TS::CursorAmbiguityReason reason = TS::CursorAmbiguityReason::bothMatchBaseline) {
        CursorAttributes attributes = readingOf(std::move(text));
        attributes.terminalCursorRetryPlan = TS::CursorRetryPlan{reason};
        return attributes;
    }
    void schedule(const CursorAttributes& attributes, bool followUp = false) {
        onActor([&] { manager->scheduleTerminalCursorRetry(attributes, terminal.field().element(), followUp); });
    }
};

TEST_F(TerminalCursorRetryTest, TheCycleRunsOnceMoreAfterTheDelayAndClearsItsMarker) {
    const ScopedRecordingLatencyTelemetry telemetry;
    onActor([&] {
        sessionOf(*manager).shown.noteCaret(readingOf("❯ fi"));
        manager->tuiExtractionCache.afterPromptRaw = u"fi";
    });
    schedule(ambiguousReading("❯ fix"));
    EXPECT_EQ(sessionOf(*manager).terminal.terminalCursorRetryInput(), "❯ fix");
    const auto records = telemetry.collector->calls().records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].family, LatencyTelemetry::Family::extraction);
    EXPECT_EQ(records[0].bucketParts, (std::vector<std::string>{"com.apple.Terminal", "termPage", "all"}));
    EXPECT_EQ(records[0].applied.counters.at(CompletionManager::TelemetryCounters::terminalCaretRetry), 1);

    onActor([&] { sessionOf(*manager).shown.noteCaret(readingOf("❯ fix")); });  // the cycle stored its reading
    runtime.advance(34ms);
    EXPECT_EQ(cycles(), 0);
    runtime.advance(1ms);
    EXPECT_EQ(cycles(), 1);
    EXPECT_FALSE(manager->tuiExtractionCache.afterPromptRaw);
    EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryInput());
}

TEST_F(TerminalCursorRetryTest, NoRetryIsScheduledWhereItCannotHelp) {
    struct Case {
        const char* name;
        std::optional<CursorAttributes> previous;
        CursorAttributes reading;
        bool followUp;
    };
    const Case cases[] = {
        {"no plan", readingOf("❯ fi"), readingOf("❯ fix"), false},
        {"a follow-up cycle", readingOf("❯ fi"), ambiguousReading("❯ fix"), true},
        {"capture failed", readingOf("❯ fi"), ambiguousReading("❯ fix", TS::CursorAmbiguityReason::captureFailed),
         false},
        {"no previous reading", std::nullopt, ambiguousReading("❯ fix"), false},
        {"previous reading mid-line", readingOf("❯ fi", false), ambiguousReading("❯ fix"), false},
        {"the text does not extend", readingOf("❯ fi"), ambiguousReading("❯ fa"), false},
        {"the text got shorter", readingOf("❯ fix"), ambiguousReading("❯ fi"), false},
    };
    for (const Case& c : cases) {
        onActor([&] { sessionOf(*manager).shown.noteCaret(c.previous); });
        schedule(c.reading, c.followUp);
        EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryInput()) << c.name;
        EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryTask().task.value()) << c.name;
    }
}

TEST_F(TerminalCursorRetryTest, TheSameInputIsRetriedOnlyOnce) {
    onActor([&] { sessionOf(*manager).shown.noteCaret(readingOf("❯ fix")); });
    schedule(ambiguousReading("❯ fix"));
    const auto first = sessionOf(*manager).terminal.terminalCursorRetryTask().task.value();
    schedule(ambiguousReading("❯ fix"));
    EXPECT_FALSE(first->isCancelled()) << "the running retry stays";
    runtime.advance(35ms);
    EXPECT_EQ(cycles(), 1);
}

TEST_F(TerminalCursorRetryTest, TypingDuringTheWaitMakesTheRetryGiveUp) {
    onActor([&] { sessionOf(*manager).shown.noteCaret(readingOf("❯ fi")); });
    schedule(ambiguousReading("❯ fix"));
    runtime.advance(20ms);
    onActor([&] { sessionOf(*manager).shown.noteCaret(readingOf("❯ fixe")); });  // a newer cycle's reading
    runtime.advance(15ms);
    EXPECT_EQ(cycles(), 0);
    EXPECT_FALSE(sessionOf(*manager).terminal.terminalCursorRetryInput());
}

TEST_F(TerminalCursorRetryTest, ACancelledRetryLeavesItsMarker) {
    onActor([&] { sessionOf(*manager).shown.noteCaret(readingOf("❯ fi")); });
    schedule(ambiguousReading("❯ fix"));
    const auto retry = sessionOf(*manager).terminal.terminalCursorRetryTask().task.value();
    ASSERT_TRUE(retry);
    retry->cancel();
    runtime.advance(35ms);
    EXPECT_EQ(cycles(), 0);
    EXPECT_EQ(sessionOf(*manager).terminal.terminalCursorRetryInput(), "❯ fix");
    schedule(ambiguousReading("❯ fix"));
    const auto held = sessionOf(*manager).terminal.terminalCursorRetryTask().task.value();
    EXPECT_TRUE(held && held->isCancelled()) << "not again for the same input";
}

}  // namespace
}  // namespace quillet
