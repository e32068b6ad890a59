// The display routine on the manual runtime, with the real overlay manager and shortcut
// manager over a simulated text field: epochs, shortcuts, the alignment await, corrections,
// the word-alternatives hand-over, and a field that stays as typed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accessibility/ui_element_utilities.h"
#include "completion/acceptance/suggestion_display_settings.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/system/user_defaults.h"
#include "screencontext/cursor_line_alignment_cache.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;
using testing::tzsOf;
using namespace std::chrono_literals;

// The bundle identifier each request carries. The override key ("app:" plus this) and the
// right-to-left application set use the same constant, so a setting stored under it applies to the
// displays these tests start.
constexpr const char* kBundle = "com.apple.TextEdit";

// A test builds a request with request(), starts it with display(), drains the runtime and then
// looks at the windows, the registered shortcuts and the applied epoch. The shortcut monitor, the
// user defaults, the display settings and the alignment cache are shared by the whole process, so
// SetUp and TearDown clear what a test may have left in them.
class DisplayRoutineTest : public testing_support::KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        // Several tests assert that nothing is registered, so the shared monitor must start empty.
        ShortcutMonitor::shared().unregisterAll();
        // Tab accepts the whole suggestion.
        UserDefaults::standard().setObject(PropertyList(Shortcut(48, 0).archive()),
                                           ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        // The text is typed and the runtime drained before the snapshot below, which makes
        // typedText what the field really holds. TearDown compares the field against it.
        sim.desktop().keyboard().type("Hello wor");
        runtime.runUntilIdle();
        typedText = fieldText();
        manager = makeManager();
    }
    void TearDown() override {
        ShortcutMonitor::shared().unregisterAll();
        (void)UserDefaults::standard().removeObjectForKey(CompletionManagerPreferenceKeys::maxResultsToShow);
        // Only the settings listed here are put back. A test that changes another shared one, such
        // as the escape behavior or an application override, resets it in its own body.
        wordAlternativesModeSetting().reset();
        CompletionManager::latencyLogEnabledSetting().reset();
        SuggestionDisplaySettings::emojiSearchListEnabled().reset();
        SuggestionDisplaySettings::secondaryOverlayWhenNotAtLineEnd().reset();
        SuggestionDisplaySettings::secondaryOverlayForAllRightToLeftFields().reset();
        SuggestionDisplaySettings::secondaryOverlayRightToLeftApplications().reset();
        SuggestionDisplaySettings::maximumListFontSize().reset();
        CLAC::shared().removeAll();
        // The field was never written: what the user sees of ours is windows only.
        EXPECT_EQ(fieldText(), typedText);
        // Holds for the tests that press shortcuts too: accepting goes to the collaborators, so no
        // synthetic key may reach the desktop.
        EXPECT_TRUE(sim.desktop().postedEvents().empty());
        // The manager goes first and the runtime is drained after it, so work that is still queued
        // runs out while the base fixture is in place.
        manager.reset();
        runtime.runUntilIdle();
        KeyboardTest::TearDown();
    }

    // Also called from test bodies: a test that changes maxResultsToShow builds a new manager
    // afterwards, so the value is in the defaults before construction.
    std::shared_ptr<CompletionManager> makeManager() {
        return std::make_shared<CompletionManager>(ModelSpec{}, 4, collaborators.forManager());
    }
    // The accepts the shortcuts start go where a test points them.
    quillet::testing::SwitchableCollaborators collaborators;

    // A request for the typed line with the caret at the end of "Hello wor".
    CompletionManager::DisplayRequest request(std::uint64_t epoch, CompletionManager::CompletionResult result) {
        // The fields have to agree with one another. The three text fields hold the same line, and
        // the caret at (184, 152) lies inside the field frame, which spans x 120 to 680 and y 150
        // to 450. A test that wants a contradiction changes one field afterwards.
        CompletionManager::DisplayRequest r;
        r.manager = manager;
        r.displayEpoch = epoch;
        r.context.appProperties.bundleIdentifier = kBundle;
        r.cursorAttributes.textUpToCursorSanitized = typedText;
        r.cursorAttributes.textUpToCursorSanitizedLastLine = typedText;
        r.cursorAttributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(typedText);
        r.cursorAttributes.cursorRect = CGRect(184, 152, 2, 16);
        r.cursorAttributes.isAtEndOfLine = true;
        r.cursorAttributes.typingAttributes = CursorAttributes::TypingAttributes{NSFont::systemFont(20), std::nullopt};
        r.result = std::move(result);
        // Reads r.result, since the parameter was moved from on the line above. A result without
        // completions gives an empty TZS instead of a call to front() on an empty vector.
        r.completion = r.result.completions.empty() ? TZS{} : r.result.completions.front().tokenizedString;
        r.element = field->element();
        r.fieldFrame = CGRect(120, 150, 560, 300);
        return r;
    }

    // Starts the routine and does not wait for it, so a test must drain the runtime before it
    // checks anything. The task itself is dropped; outcomes are read from the manager and the
    // shared monitor.
    void display(CompletionManager::DisplayRequest r) {
        (void)Task<void>::spawn(mainQueue(), [r = std::move(r)]() mutable {
            // The lambda is mutable so that the request can be moved out of its capture, and it
            // returns the routine's own task instead of wrapping it in another coroutine.
            return CompletionManager::displayCompletionOnMainActor(std::move(r));
        });
    }

    // True when the list has entries and every one of them is registered. An empty list gives
    // false, so an index without shortcuts never counts as a registered row.
    static bool registered(const std::vector<std::pair<int, Shortcut>>& shortcuts) {
        bool any = !shortcuts.empty();
        for (const auto& pair : shortcuts) any = any && ShortcutMonitor::shared().isShortcutRegistered(pair.second);
        return any;
    }
    // Which numbered rows (0 to 9) have their shortcuts registered.
    std::vector<int> registeredRows() {
        // All ten indices are probed, not just the expected ones, so a surplus digit shows up as
        // well: {0, 1, 2} also says that 3 to 9 are free.
        std::vector<int> rows;
        for (int i = 0; i < 10; ++i) {
            if (registered(manager->shortcutManager->shortcutsForCompletionIndex(i))) rows.push_back(i);
        }
        return rows;
    }
    // Dereferences the window without a check, so call it only once a display has created that
    // window, for instance after asserting singleShown().
    SingleCompletionOverlayViewController& singleView() {
        return *manager->overlayManager->singleCompletionOverlayWindow->overlayViewController;
    }
    // The window pointer is empty until a display needs the window. This helper and the two after
    // it count a window that was never created as not shown; tests that must tell the two apart
    // check the pointer itself.
    bool singleShown() {
        const auto& window = manager->overlayManager->singleCompletionOverlayWindow;
        return window && window->isVisible();
    }
    bool inlineListShown() {
        const auto& window = manager->overlayManager->inlineSuggestionsOverlayWindow;
        return window && window->isVisible();
    }
    bool pickerShown() {
        const auto& window = manager->overlayManager->secondarySuggestionsOverlayWindow;
        return window && window->isVisible();
    }
    // Needs an existing inline list window, like singleView() for its own.
    InlineSuggestionsListView& inlineList() {
        return *manager->overlayManager->inlineSuggestionsOverlayWindow->overlayViewController->listView;
    }
    // The font the single-completion window draws its first character in.
    std::optional<NSFont> singleFont() {
        // Gives nullopt both when the view holds no string and when its first character has no
        // font attribute, so a caller has to assert the result before reading a size.
        const auto& text = singleView().attributedStringView->attributedString();
        if (!text) return std::nullopt;
        const auto* value = text->attribute(NSAttributedString::NSFontAttributeName, 0);
        const NSFont* font = value ? std::get_if<NSFont>(value) : nullptr;
        return font ? std::optional<NSFont>(*font) : std::nullopt;
    }
    // A finished measurement of the request's caret line, as the display will find it.
    void storeAlignment(const CompletionManager::DisplayRequest& r, std::optional<CGFloat> detectedFontSize) {
        // The cache key is made of the window, the font and the caret rectangle, so the request
        // passed in must have a font and a caret, equal to those of the request displayed later. A
        // failing ASSERT here leaves only this helper, not the test.
        const std::uint32_t window = UIElementUtilities::windowIDOfUIElement(field->element());
        ASSERT_NE(window, 0u);
        auto run = Task<std::optional<CursorLineAlignment::CLAR>>::spawn(
            mainQueue(), [detectedFontSize]() -> Task<std::optional<CursorLineAlignment::CLAR>> {
                CursorLineAlignment::CLAR measured;
                measured.detectedFontSize = detectedFontSize;
                co_return measured;
            });
        // The task is finished before it is stored, so a display that awaits it gets the value
        // without the clock having to move.
        runtime.runUntilIdle();
        CLAC::shared().store(
            CLAC::ACK::make(window, *r.cursorAttributes.typingAttributes->font, *r.cursorAttributes.cursorRect),
            CLAC::CAT{run, runtime.now(), 9});
    }
    // The display handed the reveal its geometry (a display first drops what an earlier one left).
    bool revealScheduled() const { return manager->pendingWordAlternatives.value().has_value(); }

    std::string typedText;
    std::shared_ptr<CompletionManager> manager;
};

// Epochs order the displays: 8 is applied first, then 7 arrives late and must change neither the
// applied epoch nor the shortcuts.
TEST_F(DisplayRoutineTest, NewerEpochWinsAndAnOlderOneRegistersNothing) {
    display(request(8, resultFor("Hello wor", {"ld"})));
    runtime.runUntilIdle();
    EXPECT_EQ(manager->overlayManager->appliedDisplayEpoch, 8u);
    EXPECT_FALSE(manager->shortcutManager->registeredMainShortcuts().empty());

    // Clears what epoch 8 registered, so that anything found at the end could only come from epoch
    // 7.
    ShortcutMonitor::shared().unregisterAll();
    display(request(7, resultFor("Hello wor", {"k"})));
    runtime.runUntilIdle();
    EXPECT_EQ(manager->overlayManager->appliedDisplayEpoch, 8u);
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

TEST_F(DisplayRoutineTest, WithoutCaretRectangleOnlyTheAcceptShortcuts) {
    auto r = request(3, resultFor("Hello wor", {"ld"}));
    r.cursorAttributes.cursorRect.reset();
    // Word alternatives are switched on so that the missing reveal at the end is due to the
    // missing caret rectangle and not to the mode.
    wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause);
    display(std::move(r));
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->shortcutManager->registeredMainShortcuts().empty());
    EXPECT_TRUE(manager->shortcutManager->cancelShortcutRegistered());
    // Checks the pointers, not visibility: without a caret position the windows are not even
    // created.
    EXPECT_FALSE(manager->overlayManager->singleCompletionOverlayWindow);
    EXPECT_FALSE(manager->overlayManager->suggestionsOverlayWindow);
    EXPECT_FALSE(revealScheduled());
}

TEST_F(DisplayRoutineTest, EscapeIsNoHotKeyWhenItPassesToTheApplication) {
    escapeBehaviorSetting().setValue(EscapeBehavior::passToApp);
    display(request(1, resultFor("Hello wor", {"ld"})));
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered());
    // The first condition is undone before the second is set, so each of the two settings is shown
    // to keep escape unregistered on its own. The second display takes a higher epoch because
    // epoch 1 is already applied.
    escapeBehaviorSetting().reset();
    SuggestionDisplaySettings::escapeShortcutEnabled().setValue(false);
    display(request(2, resultFor("Hello wor", {"ld"})));
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered());
    SuggestionDisplaySettings::escapeShortcutEnabled().reset();
}

TEST_F(DisplayRoutineTest, TableRegistersOneNumberPerShownRow) {
    UserDefaults::standard().setObject(PropertyList(std::int64_t{3}),
                                       CompletionManagerPreferenceKeys::maxResultsToShow);
    manager = makeManager();
    // Guards the row counts below: they mean something only if the new manager took the limit from
    // the defaults.
    ASSERT_EQ(manager->maxResultsToShow, 3);
    display(request(4, resultFor("Hello wor", {"ld", "", "k", "m"})));
    runtime.runUntilIdle();
    // Three rows, three numbers: the empty completion has neither a row nor a digit.
    EXPECT_EQ(registeredRows(), (std::vector<int>{0, 1, 2}));

    // The third row's digit is taken; the fourth digit is no hot key.
    const auto third = manager->shortcutManager->shortcutsForCompletionIndex(2).front().second;
    EXPECT_TRUE(ShortcutMonitor::shared().takeKey(third.keyCode(), third.modifierFlags()));
    const auto fourth = manager->shortcutManager->shortcutsForCompletionIndex(3).front().second;
    EXPECT_FALSE(ShortcutMonitor::shared().takeKey(fourth.keyCode(), fourth.modifierFlags()));
    // Lets the accept started by the third digit run to its end inside the test.
    runtime.runUntilIdle();
}

TEST_F(DisplayRoutineTest, TableWithAnUnusableCaretHidesAndStillRegisters) {
    UserDefaults::standard().setObject(PropertyList(std::int64_t{3}),
                                       CompletionManagerPreferenceKeys::maxResultsToShow);
    manager = makeManager();
    auto r = request(4, resultFor("Hello wor", {"ld", "k"}));
    // A finite rectangle, but two billion points to the right, so it takes a range check and not
    // just a presence check to reject it.
    r.cursorAttributes.cursorRect = CGRect(2e9, 152, 2, 16);
    display(std::move(r));
    runtime.runUntilIdle();
    EXPECT_FALSE(manager->overlayManager->suggestionsOverlayWindow);
    // Two completions under a limit of three give two digits. Registration follows the rows, even
    // though no table window exists to show them.
    EXPECT_EQ(registeredRows(), (std::vector<int>{0, 1}));
}

TEST_F(DisplayRoutineTest, EmojiListsNumberEveryCompletionWithText) {
    // Runs with the list setting off and on. One manager serves both passes, so the epoch rises
    // from 5 to 6, and the monitor is cleared in between so that digits left from the first pass
    // cannot satisfy the second.
    for (const bool listed : {false, true}) {
        SuggestionDisplaySettings::emojiSearchListEnabled().setValue(listed);
        ShortcutMonitor::shared().unregisterAll();
        auto result = resultFor("Hello :smi", {"\U0001F600", "\U0001F603", "\U0001F604", "\U0001F601"});
        // The completion type is what makes this an emoji result; the request's context and caret
        // stay those of the typed line.
        result.completionRequest.completionType = EmojiCompletionType::emojiSearchFiltered(":smi");
        display(request(listed ? 6 : 5, std::move(result)));
        runtime.runUntilIdle();
        EXPECT_EQ(registeredRows(), (std::vector<int>{0, 1, 2, 3})) << listed;
    }
}

TEST_F(DisplayRoutineTest, WordAlternativesOnlyAtALineEndWithoutADigit) {
    wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause);
    CompletionManager::latencyLogEnabledSetting().setValue(true);
    testing_support::LogLines lines(LogLevel::info);
    // The trace line carries no text at all.
    const auto traceLines = [&] {
        const auto all = lines.containing("");
        return std::count(all.begin(), all.end(), std::string());
    };

    display(request(1, resultFor("Hello wor", {"ld"})));
    runtime.runUntilIdle();
    EXPECT_TRUE(revealScheduled());
    // The count is cumulative over the test. It is still 0 while the reveal is scheduled and 1
    // after the second display, so that one line belongs to the display that scheduled no reveal.
    EXPECT_EQ(traceLines(), 0);

    auto r = request(2, resultFor("Hello wor", {"0 times"}));
    // Only this field ends in a digit; the last-line fields still end in "wor". The expectation
    // therefore holds only if the digit check reads the full text up to the caret.
    r.cursorAttributes.textUpToCursorSanitized = "in 202";
    display(std::move(r));
    runtime.runUntilIdle();
    EXPECT_FALSE(revealScheduled()) << "a line ending in a digit gets no alternatives";
    EXPECT_EQ(traceLines(), 1);
}

// Epoch 8 is applied and then waits for a measurement. A hide with epoch 9 lands during that wait,
// so on resuming the display has to notice that it is outdated and stop before it draws or
// schedules anything.
TEST_F(DisplayRoutineTest, HideAppliedDuringTheAlignmentAwaitStopsTheDisplay) {
    wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause);
    auto r = request(8, resultFor("Hello wor", {"ld"}));
    const std::uint32_t window = UIElementUtilities::windowIDOfUIElement(field->element());
    ASSERT_NE(window, 0u);
    // A measurement in flight for the caret's line, finishing after a second.
    const NSFont font = *r.cursorAttributes.typingAttributes->font;
    auto run = Task<std::optional<CursorLineAlignment::CLAR>>::spawn(
        mainQueue(), []() -> Task<std::optional<CursorLineAlignment::CLAR>> {
            co_await sleepFor(1s);
            CursorLineAlignment::CLAR measured;
            // The measurement ends with usable values, so a failed measurement cannot be the
            // reason that no window appears.
            measured.offset = 2;
            measured.detectedFontSize = 18;
            co_return measured;
        });
    CLAC::shared().store(CLAC::ACK::make(window, font, *r.cursorAttributes.cursorRect),
                         CLAC::CAT{run, runtime.now(), 9});

    display(std::move(r));
    // Draining does not move the manual clock: the measurement keeps sleeping and the display
    // stays suspended on it. The check below shows that the epoch is applied before the wait, not
    // after it.
    runtime.runUntilIdle();
    EXPECT_EQ(manager->overlayManager->appliedDisplayEpoch, 8u);
    manager->overlayManager->hideSuggestionWindows(9);
    // Wakes the measurement; the drain that follows then resumes the display, which now finds
    // epoch 9 applied instead of its own 8.
    runtime.advance(1s);
    runtime.runUntilIdle();
    EXPECT_EQ(manager->overlayManager->appliedDisplayEpoch, 9u);
    EXPECT_FALSE(revealScheduled());
    EXPECT_FALSE(manager->overlayManager->singleCompletionOverlayWindow);
}

TEST_F(DisplayRoutineTest, OverriddenOffsetOfZeroAwaitsNoAlignment) {
    wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause);
    AppOverrides zero;
    // Zero is a set value, not an absent one. Code that tested the offset for being non-zero would
    // treat this as no override and go on to await the measurement.
    zero.verticalAlignmentOffset = 0.0;
    ASSERT_TRUE(AppOverridesStore::shared().setOverrides(std::string("app:") + kBundle, zero));
    auto r = request(2, resultFor("Hello wor", {"ld"}));
    const std::uint32_t window = UIElementUtilities::windowIDOfUIElement(field->element());
    // A measurement in flight that would hold the display for a second.
    auto run = Task<std::optional<CursorLineAlignment::CLAR>>::spawn(
        mainQueue(), []() -> Task<std::optional<CursorLineAlignment::CLAR>> {
            co_await sleepFor(1s);
            co_return CursorLineAlignment::CLAR{};
        });
    CLAC::shared().store(
        CLAC::ACK::make(window, *r.cursorAttributes.typingAttributes->font, *r.cursorAttributes.cursorRect),
        CLAC::CAT{run, runtime.now(), 9});
    display(std::move(r));
    runtime.runUntilIdle();
    // Done without the clock moving: the zero override is the offset, nothing is measured.
    EXPECT_TRUE(revealScheduled());
    // The overrides store is shared, so the entry is removed here; otherwise later displays for
    // the same bundle would find it.
    AppOverridesStore::shared().deleteOverrides(std::string("app:") + kBundle);
    // Lets the sleeping measurement finish before the fixture is taken down.
    runtime.advance(1s);
    runtime.runUntilIdle();
}

TEST_F(DisplayRoutineTest, CorrectionThatNoLongerFitsIsShownWithout) {
    // Captures from debug level up, so the check for leaked text covers the detailed lines as
    // well.
    testing_support::LogLines lines(LogLevel::debug);
    ACS::ACR correction;
    correction.originalWord = "wro";
    correction.correctedWord = "wor";
    correction.backspaceCount = 3;
    correction.lineBeforeWord = bytesOf("Goodbye ");  // the field's line no longer begins so
    display(request(1, resultFor("Hello wor", {"ld"}).withAutocorrect(correction)));
    runtime.runUntilIdle();
    EXPECT_EQ(lines.containing("correction no longer fits").size(), 1u);
    // No log line carries the field's or the suggestion's text.
    for (const auto& line : lines.containing("Display")) EXPECT_EQ(line.find("Hello"), std::string::npos) << line;
}

// Left-to-right text moves to the list only mid-line and with the switch on. Right-to-left text
// follows the same rule, but also moves, even at a line end, when its application is in the set or
// every such field is to be listed.
TEST_F(DisplayRoutineTest, SuggestionMovesToTheInlineListOrStaysAtTheCaret) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC";
    struct Case {
        const char* name;
        bool rightToLeft;
        bool atEndOfLine;
        bool whenNotAtLineEnd;
        bool inApplicationSet;
        bool forAllRightToLeftFields;
        bool listed;
    };
    // The flags follow the order of the struct, and the last one is the expected outcome. The
    // seventh case, for example, is at the line end, where the mid-line switch has no say, so its
    // membership in the application set alone moves it to the list.
    const Case cases[] = {
        {"left-to-right at the line end", false, true, true, false, false, false},
        {"left-to-right mid-line", false, false, true, false, false, true},
        {"mid-line with the switch off", false, false, false, false, false, false},
        {"right-to-left at the line end", true, true, true, false, false, false},
        {"right-to-left mid-line", true, false, true, false, false, true},
        {"right-to-left mid-line with the switch off", true, false, false, false, false, false},
        {"right-to-left in the application set", true, true, true, true, false, true},
        {"right-to-left with every such field listed", true, true, true, false, true, true},
    };
    // One manager serves all the cases, so the epoch must keep rising or a later display would be
    // dropped as outdated.
    std::uint64_t epoch = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuggestionDisplaySettings::secondaryOverlayWhenNotAtLineEnd().setValue(c.whenNotAtLineEnd);
        SuggestionDisplaySettings::secondaryOverlayForAllRightToLeftFields().setValue(c.forAllRightToLeftFields);
        // Taken by reference: the insert below has to change the shared setting, not a copy of it.
        auto& applications = SuggestionDisplaySettings::secondaryOverlayRightToLeftApplications();
        applications.reset();
        if (c.inApplicationSet) applications.insert(kBundle);
        runtime.runUntilIdle();

        auto r = request(++epoch, resultFor("Hello wor", {"ld"}));
        r.cursorAttributes.isAtEndOfLine = c.atEndOfLine;
        // Text after the caret is added so that the request does not claim to be mid-line with
        // nothing following.
        if (!c.atEndOfLine) r.cursorAttributes.textAfterCursorSanitized = " there";
        if (c.rightToLeft) {
            r.cursorAttributes.isRTL = true;
            r.cursorAttributes.textUpToCursorSanitized = hebrew;
            r.cursorAttributes.textUpToCursorSanitizedLastLine = hebrew;
            r.cursorAttributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(hebrew);
            // Far from the field's left side, where a right-to-left line ends.
            r.cursorAttributes.cursorRect = CGRect(600, 152, 2, 16);
        }
        display(std::move(r));
        runtime.runUntilIdle();

        // The single-completion window is placed either way; with a list it draws no text.
        ASSERT_TRUE(singleShown());
        // The 2 is the length of "ld". With a list the window is still visible but has no content,
        // which is why visibility alone would not tell the cases apart.
        EXPECT_EQ(singleView().completionContentLength, c.listed ? 0 : 2);
        EXPECT_EQ(inlineListShown(), c.listed);
        EXPECT_FALSE(pickerShown());
        if (c.listed) {
            EXPECT_EQ(inlineList().suggestions, (std::vector<std::string>{"ld"}));
            EXPECT_EQ(inlineList().isRTL, c.rightToLeft);
        }
    }
}

// The suggestion at the caret uses the measured size if there is one, then the field's, then the
// default. The list takes that size capped at the maximum: a 20-point field measured at 24 draws
// the suggestion at 24 and the list at 16, while a measurement of 14 gives 14 for both.
TEST_F(DisplayRoutineTest, ListsNeverUseAFontLargerThanTheMaximum) {
    // value() throws when the face cannot be found, so the test needs this font on the machine. A
    // named face also lets the checks below tell the field's family from a fallback.
    const NSFont face = NSFont::fontWithName("DejaVu Sans", 20).value();
    struct Case {
        const char* name;
        std::optional<CGFloat> fieldSize;  // none: the field reports no font
        std::optional<double> maximum;     // none: the default
        std::optional<CGFloat> detectedSize;
        CGFloat singleSize;
        std::optional<CGFloat> listSize;
    };
    const CGFloat defaultSize = SingleCompletionOverlayViewController::defaultFont().pointSize();
    const Case cases[] = {
        {"a 20-point field", 20, std::nullopt, std::nullopt, 20, 16},
        {"a 12-point field", 12, std::nullopt, std::nullopt, 12, 12},
        {"a maximum of 18", 20, 18.0, std::nullopt, 20, 18},
        {"measured at 24 points", 20, std::nullopt, 24, 24, 16},
        {"measured at 14 points", 20, std::nullopt, 14, 14, 14},
        {"no field font", std::nullopt, std::nullopt, std::nullopt, defaultSize, std::nullopt},
    };
    std::uint64_t epoch = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.maximum) {
            SuggestionDisplaySettings::maximumListFontSize().setValue(*c.maximum);
        } else {
            SuggestionDisplaySettings::maximumListFontSize().reset();
        }
        runtime.runUntilIdle();
        // The two measured cases share window, font and caret, and so the same cache key. Without
        // this the 24-point measurement could still be there in the 14-point case, or in a case
        // that expects none.
        CLAC::shared().removeAll();
        // Every call takes a new epoch, including the one made only to store a measurement. The
        // fourth case thus uses 7 for the cache and 8 and 9 for its displays; gaps do no harm as
        // long as the numbers rise.
        const auto requestAt = [&](bool atEndOfLine) {
            auto r = request(++epoch, resultFor("Hello wor", {"ld"}));
            r.cursorAttributes.typingAttributes = CursorAttributes::TypingAttributes{
                c.fieldSize ? std::optional<NSFont>(face.withSize(*c.fieldSize)) : std::nullopt, std::nullopt};
            r.cursorAttributes.isAtEndOfLine = atEndOfLine;
            return r;
        };
        // Whether the caret is at the line end is not part of the cache key, so this one
        // measurement serves both displays below.
        if (c.detectedSize) storeAlignment(requestAt(true), c.detectedSize);

        // Mid-line: the list's font.
        display(requestAt(false));
        runtime.runUntilIdle();
        ASSERT_TRUE(inlineListShown());
        // A reference into the live view, so it is read before the next display can change the
        // list.
        const std::optional<NSFont>& listFont = inlineList().displayFont;
        ASSERT_EQ(listFont.has_value(), c.listSize.has_value());
        if (listFont) {
            EXPECT_EQ(listFont->pointSize(), *c.listSize);
            EXPECT_EQ(listFont->familyName(), face.familyName());
        }

        // At the line end: the suggestion's own font.
        display(requestAt(true));
        runtime.runUntilIdle();
        // The same manager showed the list a moment ago, so this also proves that a display at the
        // line end takes the old list away.
        ASSERT_FALSE(inlineListShown());
        const std::optional<NSFont> shown = singleFont();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pointSize(), c.singleSize);
        // Without a field font only the default size is checked, as there is no family to compare
        // with.
        if (c.fieldSize) {
            EXPECT_EQ(shown->familyName(), face.familyName());
        }
    }
}

TEST_F(DisplayRoutineTest, EachListedRowAcceptsItsOwnCompletion) {
    struct Accepted {
        std::int64_t index = -1;
        bool preferDisplayed = true;
        std::string text;  // the accepted completion's, in the result accept was given
    };
    std::vector<Accepted> accepted;
    // Stands in for the real accept and records what each key press asked for. It refers to the
    // local vector, so every accept must have run before the test body ends; the loops below drain
    // the runtime after each key.
    collaborators.accept = [&accepted](CompletionManager&, std::int64_t index, bool preferDisplayed, bool, std::int64_t,
                                       bool, std::optional<CompletionManager::CompletionResult> result) -> Task<void> {
        Accepted seen{index, preferDisplayed, {}};
        // The sign is tested before the cast, because a negative index would turn into a huge
        // unsigned one. An index outside the result leaves the text empty, and the comparison at
        // the end then fails instead of reading out of bounds.
        if (result && index >= 0 && static_cast<std::size_t>(index) < result->completions.size())
            seen.text = result->completions[static_cast<std::size_t>(index)].tokenizedString.text().value_or("");
        accepted.push_back(seen);
        co_return;
    };

    // The three ways of showing numbered rows: the table for ordinary completions, and for emoji
    // either rows or the picker, chosen by emojiSearchListEnabled.
    enum class Surface { table, emojiRows, emojiPicker };
    struct Case {
        const char* name;
        Surface surface;
        std::vector<std::string> completions;
    };
    const Case cases[] = {
        {"table", Surface::table, {"ld", "", "k", "m"}},
        {"emoji rows", Surface::emojiRows, {"\U0001F600", "", "\U0001F603", "\U0001F604"}},
        {"emoji picker", Surface::emojiPicker, {"\U0001F600", "", "\U0001F603", "\U0001F604"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutMonitor::shared().unregisterAll();
        if (c.surface == Surface::table) {
            UserDefaults::standard().setObject(PropertyList(std::int64_t{3}),
                                               CompletionManagerPreferenceKeys::maxResultsToShow);
        } else {
            (void)UserDefaults::standard().removeObjectForKey(CompletionManagerPreferenceKeys::maxResultsToShow);
        }
        SuggestionDisplaySettings::emojiSearchListEnabled().setValue(c.surface == Surface::emojiRows);
        // Built after the preference is set or removed. Each case has its own manager and can
        // start again at epoch 1.
        manager = makeManager();
        runtime.runUntilIdle();

        auto result = resultFor("Hello :smi", c.completions);
        if (c.surface != Surface::table)
            result.completionRequest.completionType = EmojiCompletionType::emojiSearchFiltered(":smi");
        display(request(1, std::move(result)));
        runtime.runUntilIdle();
        ASSERT_EQ(registeredRows(), (std::vector<int>{0, 1, 2}));

        // Row by row: the empty second completion has no row, so rows 1 and 2 are completions 2 and 3.
        accepted.clear();
        // Draining after each key keeps the recorded accepts in row order, which the index
        // comparison below depends on.
        for (int row = 0; row < 3; ++row) {
            const Shortcut key = manager->shortcutManager->shortcutsForCompletionIndex(row).front().second;
            EXPECT_TRUE(ShortcutMonitor::shared().takeKey(key.keyCode(), key.modifierFlags())) << row;
            runtime.runUntilIdle();
        }
        // Must be an ASSERT, since the loop below indexes the vector up to 2.
        ASSERT_EQ(accepted.size(), 3u);
        // Accept is given positions in the full result, not row numbers. In the table case row 1
        // shows "k", which is completion 2; in a list with the empty entry removed, position 2
        // would be "m", so the text check also catches a filtered result being handed over.
        const std::int64_t indices[] = {0, 2, 3};
        for (std::size_t row = 0; row < 3; ++row) {
            EXPECT_EQ(accepted[row].index, indices[row]) << row;
            EXPECT_FALSE(accepted[row].preferDisplayed) << row;
            EXPECT_EQ(accepted[row].text, c.completions[static_cast<std::size_t>(indices[row])]) << row;
        }
    }
}

TEST_F(DisplayRoutineTest, GoneManagerShowsNothing) {
    auto r = request(5, resultFor("Hello wor", {"ld"}));
    // Holds the overlay manager beyond the life of its owner, so that its epoch can still be read
    // at the end.
    const std::shared_ptr<CompletionOverlayManager> overlay = manager->overlayManager;
    // The request was built while the manager existed. The test depends on the request not keeping
    // it alive, so that the routine finds it gone.
    manager.reset();
    display(std::move(r));
    runtime.runUntilIdle();
    // Zero means that no display was ever applied: the routine gave up before claiming epoch 5.
    EXPECT_EQ(overlay->appliedDisplayEpoch, 0u);
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    manager = makeManager();
}

}  // namespace
}  // namespace quillet
