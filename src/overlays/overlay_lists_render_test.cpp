// Renders of the suggestion lists for a person to look at (build/renders/overlays/), light and
// dark, classic and glass, each beside a caret drawn on a simulated field: a numbered
// three-row list, a typed-prefix list, a correction row, the picker in its three layouts with
// the tail left, centre and right, word alternatives, emoji rows with names and a message
// panel with two buttons. Each render also checks what must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "overlays/inline_suggestions_overlay.h"
#include "overlays/message_overlay_view_controller.h"
#include "overlays/overlays_test_support.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Look = testing::RenderLook;

// Each TEST_P below runs once per render look. The helpers share one path: field gives the caret
// rectangle, place or showPanel positions a window relative to it, and render captures a part of
// the simulated screen.
class OverlayListsRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    // The look is applied before a test body creates its windows, so they are built under it.
    OverlayListsRenderTest() { testing::applyRenderLook(sim, GetParam()); }
    // Done in the destructor so that the settings are reset even when a failed ASSERT leaves the
    // test body early.
    ~OverlayListsRenderTest() override { testing::resetOverlaySettings(); }

    // A focused field holding the text, its caret at the end; the caret rectangle, top-left.
    CGRect field(const std::string& text) {
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = {60, 60, 680, 420}});
        sim::SimElement& element = window.addTextField(
            {.frame = CGRect(80, 200, 640, 28), .text = text, .font = sim::SimFont{"DejaVu Sans", 15}});
        sim.desktop().activate(app);
        app.focus(element);
        return element.text()->caretRect();
    }
    // A window at a top-left rectangle, ordered in.
    void place(NSWindow& window, const CGRect& topLeft) {
        // The tests calculate with y growing downwards; AppKit windows count from the bottom of
        // the screen, hence the flip. The content view's frame is relative to the window, so it
        // takes the size with a zero origin.
        window.setFrame(NSScreen::flipped(topLeft), false);
        window.contentViewController()->view()->setFrame(CGRect(CGPoint::zero(), topLeft.size));
        // Shows the window without activating its application, so the simulated field's
        // application stays in front.
        window.orderFrontRegardless();
        runtime.runUntilIdle();
    }
    // The panel at the caret as the display routine places it: its caret x at the caret, the
    // visible panel 2 points under the caret rectangle.
    void showPanel(InlineSuggestionsOverlayWindow& window, CursorAnchoredInlinePanel& panel, CGSize size,
                   const CGRect& caret, bool rightToLeft = false) {
        // The anchor is the caret's x inside the panel, so subtracting it puts that point on the
        // caret: with the caret at 300 and an anchor of 20 the window starts at 280. Subtracting
        // the shadow inset lets the visible edge, not the window's, keep the gap: caret bottom
        // 228, gap 2 and an inset of 10 give a window top of 220 and a visible top of 230.
        const CGFloat anchor = rightToLeft ? panel.caretAnchorOffset() : panel.textLeadingInset();
        const CGRect frame(caret.maxX() - anchor, caret.maxY() + panel.cursorGap() - panel.shadowInset(), size.width,
                           size.height);
        place(window, frame);
        // Layout runs after place, because the window starts with a zero rectangle and only then
        // has its real size.
        window.overlayViewController->layoutActivePanel(CGRect(CGPoint::zero(), size));
        window.contentViewController()->view()->layoutSubtreeIfNeeded();
        panel.layout();
    }
    // The default part spans x 60 to 520 and y 120 to 320, which holds the field's left part and
    // the room under it. The look's suffix goes into the name, so one test body yields separately
    // named images.
    CGImage render(const std::string& name, const CGRect& topLeft = CGRect(60, 120, 460, 200)) {
        return testing::renderScreenPart(sim, "overlays", name + GetParam().suffix(), topLeft);
    }
    static bool shows(const CGImage& image, const std::string& text) { return testing::imageShows(image, text); }
};

TEST_P(OverlayListsRenderTest, InlineLists) {
    // The last word is the typed prefix of the second list.
    const CGRect caret = field("I will send it to");
    InlineSuggestionsOverlayWindow window(CGRect::zero(), NSWindow::borderless, false);
    auto& controller = *window.overlayViewController;
    // A view controller loads its view on first access; this discarded call makes that happen
    // before suggestions go in.
    controller.view();
    const NSFont font = NSFont::systemFont(15);

    // Without a typed prefix the suggestions bring their own leading space, as the field's text
    // ends right after "to".
    CGSize size = controller.showSuggestions({" Anna", " the whole team", " everyone"}, false, std::nullopt, font,
                                             false, std::nullopt);
    showPanel(window, *controller.listView, size, caret);
    CGImage image = render("inline-list-numbered");
    EXPECT_TRUE(shows(image, "the whole team"));
    // Neither the field nor the suggestions contain a digit, so a "2" in the image must come from
    // the row numbering.
    EXPECT_TRUE(shows(image, "2"));

    // With "to" as the typed prefix the items are only the remainders: tonight, today, tomorrow.
    // The check for "morrow" therefore holds whether or not the prefix is drawn in front.
    size = controller.showSuggestions({"night", "day", "morrow"}, false, "to", font, false, std::nullopt);
    showPanel(window, *controller.listView, size, caret);
    image = render("inline-list-typed-prefix");
    EXPECT_TRUE(shows(image, "morrow"));

    ADI correction;
    correction.strikethroughText = "to";
    correction.correctionText = "too";
    correction.continuationText = " late";
    size = controller.showSuggestions({}, true, std::nullopt, font, false, correction);
    showPanel(window, *controller.listView, size, caret);
    image = render("inline-list-correction");
    EXPECT_TRUE(shows(image, "late"));
}

TEST_P(OverlayListsRenderTest, PickerInThreeLayoutsWithTheTailAtEachSide) {
    const CGRect caret = field("Congratulations on the launch");
    using Style = SuggestionsPickerView::Style;
    const std::pair<Style, std::vector<std::string>> layouts[] = {
        {Style::normal, {"congrats", "well done", "bravo"}},
        {Style::emoji, {"🎉", "👏", "🚀"}},
        {Style::emojiVertical, {"🎉", "👏", "🚀"}},
    };
    // Position 0 is the centre case, not the left one; 1 and 10000 ask for the two ends. Where the
    // tail really landed is read back below through tailCenterX.
    const std::pair<const char*, CGFloat> tails[] = {{"left", 1}, {"centre", 0}, {"right", 10000}};
    for (const auto& [style, items] : layouts) {
        for (const auto& [side, position] : tails) {
            SecondarySuggestionsOverlayWindow window(CGRect::zero(), NSWindow::borderless, false);
            auto& picker = *window.overlayViewController->suggestionsPickerView;
            window.overlayViewController->view();
            const CGSize size = window.overlayViewController->setSuggestions(items, style);
            ASSERT_GT(size.width, 0);
            // The frame is set before the tail, so that tailCenterX answers for the final width.
            picker.setFrame(CGRect(CGPoint::zero(), size));
            picker.setTailEdge(SuggestionsPickerView::TailEdge::bottom);
            picker.setTailXPosition(position);
            picker.setHidden(false);
            // Shifting the window left by this offset brings the tail to the caret's x. Vertically
            // the tip counts as 10 points above the window's bottom: with the caret's top at 200
            // and a height of 60, the window spans 149 to 209 and the tip is at 199.
            const CGFloat tail = picker.tailCenterX();
            // The tail's tip one point above the caret.
            place(window, CGRect(caret.maxX() - tail, caret.minY() - 1 - (size.height - 10), size.width, size.height));
            picker.layout();
            const std::string name = std::string("picker-") +
                                     (style == Style::normal  ? "normal"
                                      : style == Style::emoji ? "emoji"
                                                              : "emoji-vertical") +
                                     "-tail-" + side;
            // Wide enough for the bubble on either side of the caret, inside the 800-point screen.
            const CGFloat left = std::max<CGFloat>(caret.maxX() - 360, 0);
            // With the caret at 300 the part starts at 0 and is 720 wide; at 500 it starts at 140
            // and is cut to 660, ending at the screen's edge.
            const CGImage image =
                render(name, CGRect(left, caret.minY() - 130, std::min<CGFloat>(720, 800 - left), 170));
            EXPECT_TRUE(shows(image, items[1])) << name;
            // Taken off the screen so that this picker does not appear in the next combination's
            // render.
            window.orderOut(nullptr);
        }
    }
}

TEST_P(OverlayListsRenderTest, WordAlternativesEmojiAndMessages) {
    const CGRect caret = field("See you at the me");
    InlineSuggestionsOverlayWindow window(CGRect::zero(), NSWindow::borderless, false);
    auto& controller = *window.overlayViewController;
    controller.view();
    auto& list = *controller.wordAlternativesView;

    // The words complete the typed "me": meeting, message, menu.
    list.setWords({"eting", "ssage", "nu"}, "me", NSFont::systemFont(15), false);
    // The words went straight to the view, past the controller, so the active panel is set by
    // hand; showPanel lays out whichever panel is active.
    controller.activePanel = controller.wordAlternativesView;
    showPanel(window, list, list.fittingSize(), caret);
    CGImage image = render("word-alternatives");
    EXPECT_TRUE(shows(image, "ssage"));

    list.setEmojiRows({{"😀", "grinning face", EmojiSuggestionRow::MatchRange{0, 4}},
                       {"😃", "grinning face with big eyes", EmojiSuggestionRow::MatchRange{0, 4}},
                       {"😄", "grinning face with smiling eyes and a name long enough to shorten",
                        EmojiSuggestionRow::MatchRange{25, 31}}});
    showPanel(window, list, list.fittingSize(), caret);
    image = render("emoji-rows");
    EXPECT_TRUE(shows(image, "grin"));
    // None of the names contains an ellipsis, so finding one shows that the long third name was
    // shortened.
    EXPECT_TRUE(shows(image, "\u2026"));

    // The message goes in through the controller but is placed with the same list view, which now
    // shows it instead of rows.
    const CGSize size = controller.showMessage("No alternatives found.", NSFont::systemFont(15));
    showPanel(window, list, size, caret);
    image = render("word-alternatives-message");
    EXPECT_TRUE(shows(image, "No alternatives found."));
}

TEST_P(OverlayListsRenderTest, MessagePanelWithTwoButtons) {
    const CGRect caret = field("Pasting into this field");
    auto controller = std::make_shared<MessageOverlayViewController>(
        "Quillet types into this field with pasted text. Turn that off for this application?");
    // The width limit and both buttons must be in place before fittingSize is asked, as the
    // label's wrapping and the button row decide the size.
    controller->label()->setPreferredMaxLayoutWidth(280);
    controller->buttonStackView()->addArrangedSubview(NSButton::withTitle("Disable Automatically"));
    controller->buttonStackView()->addArrangedSubview(NSButton::withTitle("Not Now"));
    const auto& view = controller->view();
    const CGSize size = view->fittingSize();
    ASSERT_GT(size.width, 280);
    NSWindow window(CGRect::zero(), NSWindow::borderless, false);
    // A clear, non-opaque window leaves only the panel's own shape visible over the field.
    window.setBackgroundColor(NSColor::clearColor());
    window.setOpaque(false);
    window.setContentViewController(controller);
    place(window, CGRect(caret.maxX() - 40, caret.maxY() + 8, size.width, size.height));
    // Layout has to run first, so that the count below speaks of constraints already solved at the
    // final size.
    window.layoutIfNeeded();
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    const CGImage image = render("message-panel", CGRect(caret.maxX() - 220, caret.minY() - 20, 560, 200));
    EXPECT_TRUE(shows(image, "Not Now"));
    EXPECT_TRUE(shows(image, "Disable Automatically"));
}

INSTANTIATE_TEST_SUITE_P(Looks, OverlayListsRenderTest, ::testing::ValuesIn(testing::kRenderLooks),
                         testing::renderLookName);

}  // namespace
}  // namespace quillet
