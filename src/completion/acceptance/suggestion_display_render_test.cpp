// Renders of the display routine's surfaces beside a simulated field's caret, for a person to
// look at (build/renders/display/), in the four looks: the single completion near the right
// and bottom screen edges and on a second screen, the inline list of a mid-line caret, the
// picker of emoji, the table, a right-to-left field, a wrapped suggestion under a paragraph's
// indent and a correction with its strike line. Each render checks that its text shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "completion/acceptance/suggestion_display_settings.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/appkit/ns_screen.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Look = quillet::testing::RenderLook;
using quillet::testing::bytesOf;
using quillet::testing::resultFor;
// The second-screen test replaces the screen list and has to pass this scale for both screens
// itself.
constexpr CGFloat kScale = quillet::testing::kRenderScale;

// A test builds a field, describes it with request(), displays it with show() and then checks a
// render or a window. It runs once for each look.
class SuggestionDisplayRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    // The look is applied in the constructor, before a test body opens a window or shows an
    // overlay.
    SuggestionDisplayRenderTest() { quillet::testing::applyRenderLook(sim, GetParam()); }
    // Shortcuts, settings and user defaults are shared beyond one test, so they are undone here,
    // which also happens when a test stops at a failure. The emoji list setting and the result
    // limit are the ones EmojiPickerAndTable changes.
    ~SuggestionDisplayRenderTest() override {
        ShortcutMonitor::shared().unregisterAll();
        SuggestionDisplaySettings::emojiSuggestionListEnabled().reset();
        (void)UserDefaults::standard().removeObjectForKey(CompletionManagerPreferenceKeys::maxResultsToShow);
        quillet::testing::resetOverlaySettings();
    }

    // A focused field in a window at the top-left frame, holding text with the caret at the end.
    sim::SimElement& field(const CGRect& windowFrame, const CGRect& fieldFrame, const std::string& text,
                           bool multiLine) {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = windowFrame});
        sim::SimElement& element =
            multiLine
                ? window.addTextArea({.frame = fieldFrame, .text = text, .font = sim::SimFont{"DejaVu Sans", 15}})
                : window.addTextField({.frame = fieldFrame, .text = text, .font = sim::SimFont{"DejaVu Sans", 15}});
        // request() reads the caret rectangle from the element later, so activation and focus are
        // carried through here, with all queued work done, before the element is returned.
        sim.desktop().activate(app);
        app.focus(element);
        runtime.runUntilIdle();
        return element;
    }

    // Builds the request by hand from the element's text and caret, always as if the caret were at
    // the line's end and the line left to right. Tests for other situations change the returned
    // request before showing it. The result must have at least one completion, since the first one
    // is taken.
    CompletionManager::DisplayRequest request(sim::SimElement& element, const CGRect& fieldFrame,
                                              CompletionManager::CompletionResult result, bool singleLine) {
        const std::string text = element.text()->text();
        CompletionManager::DisplayRequest r;
        r.manager = manager;
        // Counts up from 1, so two requests in one test never share an epoch.
        r.displayEpoch = ++epoch;
        r.context.appProperties.bundleIdentifier = "com.apple.TextEdit";
        r.cursorAttributes.textUpToCursorSanitized = text;
        r.cursorAttributes.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(text);
        r.cursorAttributes.textUpToCursorSanitizedLastLineUTF8 =
            bytesOf(r.cursorAttributes.textUpToCursorSanitizedLastLine);
        r.cursorAttributes.cursorRect = element.text()->caretRect();
        r.cursorAttributes.isAtEndOfLine = true;
        r.cursorAttributes.typingAttributes = CursorAttributes::TypingAttributes{NSFont::systemFont(15), std::nullopt};
        r.result = std::move(result);
        // Read from r.result because the parameter has just been moved from.
        r.completion = r.result.completions.front().tokenizedString;
        r.element = element.element();
        r.isSingleLineField = singleLine;
        // Tests give frames measured from the top left, while the display expects the field's
        // frame in AppKit coordinates. The caret rectangle above goes in as the element reports
        // it.
        r.fieldFrame = NSScreen::flipped(fieldFrame);
        return r;
    }

    // Spawns the display on the main queue and runs the runtime until idle, so overlays can be
    // checked as soon as this returns. The lambda is mutable because it moves the captured request
    // onward.
    void show(CompletionManager::DisplayRequest r) {
        (void)Task<void>::spawn(mainQueue(), [r = std::move(r)]() mutable {
            return CompletionManager::displayCompletionOnMainActor(std::move(r));
        });
        runtime.runUntilIdle();
    }

    // The look's suffix keeps the renders of one test from overwriting each other. The rectangle
    // is relative to the chosen screen.
    CGImage render(const std::string& name, const CGRect& topLeft, std::size_t screen = 0) {
        return quillet::testing::renderScreenPart(sim, "display", name + GetParam().suffix(), topLeft, screen);
    }
    static bool shows(const CGImage& image, const std::string& text) {
        return quillet::testing::imageShows(image, text);
    }

    // Shared because each request holds it too. request() takes the current value, so a test that
    // replaces the manager must do so before building its request.
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    std::uint64_t epoch = 0;
};

TEST_P(SuggestionDisplayRenderTest, SingleCompletionNearTheRightEdge) {
    const CGRect frame(480, 200, 300, 22);
    sim::SimElement& element = field(CGRect(440, 160, 350, 120), frame, "Meet me at the sta", false);
    show(request(element, frame, resultFor("Meet me at the sta", {"tion at noon"}), true));
    // Looks only for the start of the suggestion, so the check does not depend on how the rest is
    // laid out.
    EXPECT_TRUE(shows(render("single-right-edge", CGRect(440, 160, 360, 120)), "tion"));
}

TEST_P(SuggestionDisplayRenderTest, WrappedSuggestionNearTheBottomEdge) {
    const CGRect frame(80, 480, 400, 100);
    sim::SimElement& element = field(CGRect(60, 440, 460, 150), frame, "Dear team,\nthe report", true);
    auto r = request(element, frame,
                     resultFor("the report", {" is ready and I will send it to everyone before the meeting"}), false);
    // The paragraph's first character is put on the caret's own line at x 84, left of the caret.
    // The caret therefore follows the paragraph's start, and the rule that moves a suggestion into
    // a list for a caret before it does not apply.
    r.cursorAttributes.beginningOfParagraphRect = CGRect(84, r.cursorAttributes.cursorRect->minY(), 8, 18);
    show(std::move(r));
    EXPECT_TRUE(shows(render("wrapped-bottom-edge", CGRect(60, 440, 460, 160)), "ready"));
}

TEST_P(SuggestionDisplayRenderTest, InlineListForAMidLineCaret) {
    const CGRect frame(80, 200, 500, 100);
    sim::SimElement& element = field(CGRect(60, 160, 560, 200), frame, "See you tom", true);
    auto r = request(element, frame, resultFor("See you tom", {"orrow"}), false);
    // The simulated field really ends at the caret; the mid-line state and the text after it exist
    // only in the request.
    r.cursorAttributes.isAtEndOfLine = false;
    r.cursorAttributes.textAfterCursorSanitized = " then";
    show(std::move(r));
    EXPECT_TRUE(shows(render("inline-list-mid-line", CGRect(60, 160, 560, 200)), "orrow"));
}

TEST_P(SuggestionDisplayRenderTest, EmojiPickerAndTable) {
    const CGRect frame(80, 200, 500, 100);
    sim::SimElement& element = field(CGRect(60, 160, 560, 240), frame, "Great work :)", true);
    SuggestionDisplaySettings::emojiSuggestionListEnabled().setValue(false);
    auto emoji = resultFor("Great work :)", {"\U0001F600", "\U0001F389", "\U0001F44D"});
    // resultFor() is given plain strings, so the request has to be marked as an emoji request
    // here.
    emoji.completionRequest.completionType = EmojiCompletionType::anyEmoji();
    show(request(element, frame, std::move(emoji), false));
    render("emoji-picker", CGRect(60, 100, 560, 260));
    // The picker's render gets no text check, so the test asks for a visible window instead,
    // testing that it exists first.
    EXPECT_TRUE(manager->overlayManager->secondarySuggestionsOverlayWindow &&
                manager->overlayManager->secondarySuggestionsOverlayWindow->isVisible());

    UserDefaults::standard().setObject(PropertyList(std::int64_t{3}),
                                       CompletionManagerPreferenceKeys::maxResultsToShow);
    // The limit of three is stored before the new manager is made, so it is in place whenever the
    // manager reads it.
    manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    show(request(element, frame, resultFor("Great work :)", {" Thanks!", " See you soon.", " Well done."}), false));
    // Looks for the second completion, which a display of the first one alone would not show.
    EXPECT_TRUE(shows(render("table", CGRect(60, 100, 620, 300)), "See you soon"));
}

TEST_P(SuggestionDisplayRenderTest, RightToLeftField) {
    const CGRect frame(80, 200, 500, 30);
    const std::string text = "\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB";
    sim::SimElement& element = field(CGRect(60, 160, 560, 120), frame, text, false);
    auto r = request(element, frame, resultFor(text, {"\u05D5\u05DC\u05DD"}), true);
    // request() does not derive the direction from the text, so it has to be set here.
    r.cursorAttributes.isRTL = true;
    show(std::move(r));
    render("right-to-left", CGRect(60, 160, 560, 120));
    EXPECT_TRUE(manager->overlayManager->singleCompletionOverlayWindow &&
                manager->overlayManager->singleCompletionOverlayWindow->isVisible());
}

TEST_P(SuggestionDisplayRenderTest, CorrectionWithItsStrikeLine) {
    const CGRect frame(80, 200, 500, 30);
    sim::SimElement& element = field(CGRect(60, 160, 560, 120), frame, "I will recieve", false);
    ACS::ACR correction;
    correction.originalWord = "recieve";
    correction.correctedWord = "receive";
    // All seven letters of "recieve" are in the field, and lineBeforeWord followed by the original
    // word gives the field's whole text.
    correction.backspaceCount = 7;
    correction.lineBeforeWord = bytesOf("I will ");
    correction.correctedPrefix = "receive";
    show(request(element, frame, resultFor("I will recieve", {" it"}).withAutocorrect(correction), true));
    // "ei" occurs in "receive" but not in the typed "recieve", so finding it shows that the
    // correction was drawn and not just the field's text.
    EXPECT_TRUE(shows(render("autocorrection", CGRect(60, 160, 560, 120)), "ei"));
}

TEST_P(SuggestionDisplayRenderTest, SingleCompletionOnTheSecondScreen) {
    // The screens lie side by side, so x from 800 on belongs to the second. They are set before
    // field() opens its window at x 880.
    sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = kScale},
                              {.frame = {800, 0, 800, 600}, .backingScaleFactor = kScale}});
    const CGRect frame(900, 200, 400, 60);
    sim::SimElement& element = field(CGRect(880, 160, 460, 140), frame, "On the other screen we", true);
    show(request(element, frame, resultFor("On the other screen we", {" meet again"}), false));
    // The window's x of 880 becomes 80 in the second screen's own coordinates (880 - 800).
    EXPECT_TRUE(shows(render("second-screen", CGRect(80, 160, 460, 140), 1), "meet"));
}

INSTANTIATE_TEST_SUITE_P(Looks, SuggestionDisplayRenderTest, ::testing::ValuesIn(quillet::testing::kRenderLooks),
                         quillet::testing::renderLookName);

}  // namespace
}  // namespace quillet
