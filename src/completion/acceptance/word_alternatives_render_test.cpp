// Renders of the word-alternatives panel beside a simulated field's caret, for a person to look
// at (build/renders/word-alternatives/), in the four looks: the panel below and above the
// caret, a right-to-left field and the "No alternatives found." message. Each scene is the
// display routine placing a suggestion, then the reveal shortcut; each checks that its text
// shows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlays_test_support.h"
#include "platform/appkit/ns_screen.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Look = quillet::testing::RenderLook;
using Found = CompletionManager::WordAlternativesFound;
using quillet::testing::bytesOf;
using quillet::testing::resultFor;

// Runs every scene once for each look. The constructor applies the look, sets the mode and
// installs a lookup that returns answer. A scene then calls field(), which focuses a simulated
// text field, and after it showThenReveal(), which reads the text and caret from that field, so
// the order cannot change. render() captures the part of the screen where the panel is expected.
class WordAlternativesRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    WordAlternativesRenderTest() {
        quillet::testing::applyRenderLook(sim, GetParam());
        // In this mode a placement only stores its geometry and arms no pause timer, so the panel
        // can come only from the reveal() call in showThenReveal(). With the mode off, that call
        // would return before the lookup.
        WordAlternativesSettings::mode().setValue(WordAlternativesMode::onShortcut);
        // Reads answer when the lookup runs, not when it is installed, so a scene may change
        // answer at any point before the reveal.
        collaborators.wordAlternativesLookup = [this](CompletionManager&) -> Task<std::optional<Found>> {
            co_return answer;
        };
    }
    // The settings and the shared shortcut monitor outlive the fixture, so they are put back here
    // for the next test.
    ~WordAlternativesRenderTest() override {
        WordAlternativesSettings::mode().reset();
        ShortcutMonitor::shared().unregisterAll();
        quillet::testing::resetOverlaySettings();
    }

    // A focused one-line field holding text with the caret at its end.
    sim::SimElement& field(const CGRect& windowFrame, const CGRect& fieldFrame, const std::string& text) {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = windowFrame});
        sim::SimElement& element =
            window.addTextField({.frame = fieldFrame, .text = text, .font = sim::SimFont{"DejaVu Sans", 15}});
        sim.desktop().activate(app);
        app.focus(element);
        // Lets the work queued by activation and focus finish before showThenReveal() reads the
        // caret rectangle.
        runtime.runUntilIdle();
        return element;
    }

    // The display routine shows the suggestion, then the reveal shortcut asks for the words.
    void showThenReveal(sim::SimElement& element, const CGRect& fieldFrame, const std::string& suggestion,
                        bool isRTL = false) {
        const std::string text = element.text()->text();
        CompletionManager::DisplayRequest r;
        r.manager = manager;
        r.displayEpoch = 1;
        r.context.appProperties.bundleIdentifier = "com.apple.TextEdit";
        // The field has one line with the caret at its end, so the text up to the cursor and its
        // last line are the same string.
        r.cursorAttributes.textUpToCursorSanitized = text;
        r.cursorAttributes.textUpToCursorSanitizedLastLine = text;
        r.cursorAttributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(text);
        r.cursorAttributes.cursorRect = element.text()->caretRect();
        r.cursorAttributes.isAtEndOfLine = true;
        r.cursorAttributes.isRTL = isRTL;
        r.cursorAttributes.typingAttributes = CursorAttributes::TypingAttributes{NSFont::systemFont(15), std::nullopt};
        r.result = resultFor(text, {suggestion});
        // Taken from the result itself so that the two agree; resultFor is given one suggestion,
        // so front() is that one.
        r.completion = r.result.completions.front().tokenizedString;
        r.element = element.element();
        r.isSingleLineField = true;
        // Scene frames count y downwards from the top of the screen, while AppKit counts upwards
        // from the bottom.
        r.fieldFrame = NSScreen::flipped(fieldFrame);
        (void)Task<void>::spawn(mainQueue(), [r = std::move(r)]() mutable {
            return CompletionManager::displayCompletionOnMainActor(std::move(r));
        });
        runtime.runUntilIdle();
        // A reveal without stored geometry returns silently, so this stops first with a clear
        // message. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(manager->pendingWordAlternatives.value().has_value()) << "the display placed no geometry";
        // Only spawns the reveal on the main queue; the drain on the next line runs the lookup and
        // shows the words or the message.
        CompletionManager::makeAcceptShortcutActions(manager).reveal();
        runtime.runUntilIdle();
        ASSERT_TRUE(manager->overlayManager->inlineSuggestionsOverlayWindow &&
                    manager->overlayManager->inlineSuggestionsOverlayWindow->isVisible());
    }

    // The look's suffix keeps the images of one scene from overwriting each other.
    CGImage render(const std::string& name, const CGRect& topLeft) {
        return quillet::testing::renderScreenPart(sim, "word-alternatives", name + GetParam().suffix(), topLeft, 0);
    }
    static bool shows(const CGImage& image, const std::string& text) {
        return quillet::testing::imageShows(image, text);
    }

    // Declared before manager, whose initialiser calls forManager() on it.
    quillet::testing::SwitchableCollaborators collaborators;
    std::shared_ptr<CompletionManager> manager =
        std::make_shared<CompletionManager>(ModelSpec{}, 4, collaborators.forManager());
    std::optional<Found> answer = Found{{" world", " there", " everyone", " friends"}, std::nullopt};
};

// The captured part runs from y 80 to 340, which leaves room under the field that ends at 146. It
// looks for "everyone" because that word is in neither the field nor the suggestion, so only the
// panel can show it.
TEST_P(WordAlternativesRenderTest, BelowTheCaret) {
    const CGRect frame(80, 120, 400, 26);
    sim::SimElement& element = field(CGRect(60, 80, 460, 110), frame, "Hello");
    showThenReveal(element, frame, " world, this is a suggestion");
    EXPECT_TRUE(shows(render("below-caret", CGRect(60, 80, 480, 260)), "everyone"));
}

// The field spans y 530 to 556 and the capture 340 to 590: 190 points above the field but only 34
// below it, so a list has room only above.
TEST_P(WordAlternativesRenderTest, AboveTheCaretNearTheBottom) {
    const CGRect frame(80, 530, 400, 26);
    sim::SimElement& element = field(CGRect(60, 490, 460, 100), frame, "Hello");
    showThenReveal(element, frame, " world, this is a suggestion");
    EXPECT_TRUE(shows(render("above-caret", CGRect(60, 340, 480, 250)), "friends"));
}

TEST_P(WordAlternativesRenderTest, RightToLeftField) {
    const CGRect frame(260, 120, 400, 26);
    sim::SimElement& element = field(CGRect(240, 80, 460, 110), frame, "\u05E9\u05DC\u05D5\u05DD");
    // Three words in place of the default four, so the count of 3 below also shows that this
    // answer reached the panel.
    answer = Found{{" \u05E2\u05D5\u05DC\u05DD", " \u05D7\u05D1\u05E8\u05D9\u05DD", " \u05DB\u05D5\u05DC\u05DD"},
                   std::nullopt};
    showThenReveal(element, frame, " \u05E2\u05D5\u05DC\u05DD", true);
    // The image is only for looking at; the check counts the view's words and does not search the
    // picture for Hebrew text.
    render("right-to-left", CGRect(80, 80, 640, 260));
    EXPECT_EQ(
        manager->overlayManager->inlineSuggestionsOverlayWindow->overlayViewController->wordAlternativesView->words()
            .size(),
        3U);
}

TEST_P(WordAlternativesRenderTest, NoAlternativesFound) {
    const CGRect frame(80, 120, 400, 26);
    sim::SimElement& element = field(CGRect(60, 80, 460, 110), frame, "Hello");
    // With no answer the reveal takes its message branch, and the check looks for a word of that
    // message.
    answer.reset();
    showThenReveal(element, frame, " world, this is a suggestion");
    EXPECT_TRUE(shows(render("no-alternatives", CGRect(60, 80, 480, 200)), "alternatives"));
}

INSTANTIATE_TEST_SUITE_P(Looks, WordAlternativesRenderTest, ::testing::ValuesIn(quillet::testing::kRenderLooks),
                         quillet::testing::renderLookName);

}  // namespace
}  // namespace quillet
