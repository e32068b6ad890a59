// Renders of the suggestions table, the smart-insert warning (with and without its button) and
// the text mirror in its three modes, for a person to look at (build/renders/overlays/), light
// and dark, classic and glass, over a simulated editor. Each render also checks what must hold.
#include <gtest/gtest.h>

#include <string>

#include "overlays/overlays_test_support.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_table_view_controller.h"
#include "overlays/text_mirror_attributed_string.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_server.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Look = testing::RenderLook;

// Each look runs every test on a fresh fixture: a simulated desktop with an editor window, over
// which the overlays are placed.
class OverlayWindowsRenderTest : public sim::SimTest, public ::testing::WithParamInterface<Look> {
protected:
    // The look is applied first, before an application or window exists. The field is then focused
    // and the runtime drained, so the tests start from a settled desktop.
    OverlayWindowsRenderTest() {
        testing::applyRenderLook(sim, GetParam());
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
        sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = {40, 40, 720, 520}});
        field = &window.addTextArea({.frame = CGRect(60, 300, 680, 200),
                                     .text = "Dear team,\nthe quarterly figures are in and",
                                     .font = sim::SimFont{"DejaVu Sans", 15}});
        sim.desktop().activate(app);
        app.focus(*field);
        runtime.runUntilIdle();
    }
    // Settings outlive a test: the mirror test sets its line count to 3, and without the reset the
    // next test would start with that value.
    ~OverlayWindowsRenderTest() override { testing::resetOverlaySettings(); }

    // A window at a top-left rectangle, ordered in and laid out.
    void place(NSWindow& window, const CGRect& topLeft) {
        // AppKit measures from the bottom left of the screen, the tests from the top left. The
        // constraint count is read last, after layout and the idle run, so that it speaks of the
        // final frame.
        window.setFrame(NSScreen::flipped(topLeft), false);
        window.orderFrontRegardless();
        window.layoutIfNeeded();
        runtime.runUntilIdle();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    }
    // The look's suffix goes into the name, so renders of different looks don't overwrite each
    // other.
    CGImage render(const std::string& name, const CGRect& topLeft) {
        return testing::renderScreenPart(sim, "overlays", name + GetParam().suffix(), topLeft);
    }
    static bool shows(const CGImage& image, const std::string& text) { return testing::imageShows(image, text); }

    // Not owned: it points at the element that the simulated window handed out by reference.
    sim::SimElement* field = nullptr;
};

// Three rows with three jobs: a selected one, a short one that must be readable whole, and one too
// long for the table.
TEST_P(OverlayWindowsRenderTest, SuggestionsTable) {
    const auto controller = SuggestionsTableViewController::make();
    SuggestionsOverlayWindow window(controller->view(), std::nullopt,
                                    SuggestionsOverlayWindow::AnimationBehavior::none);
    controller->suggestions = {"the quarterly figures are in and look better than expected", "the figures are in",
                               "a long suggestion that runs on and on past the width of the "
                               "table so that its middle is cut out to fit the row"};
    // The suggestions are a plain assignment, so the table is told to reload before the window is
    // laid out.
    controller->tableView()->reloadData();
    place(window, CGRect(80, 60, 432, 182));
    controller->tableView()->selectRow(0);
    // The part rendered is larger than the window: it starts 20 points before it and ends 28 after
    // it (540 against 512 across, 270 against 242 down).
    const CGImage image = render("suggestions-table", CGRect(60, 40, 480, 230));
    // This phrase belongs to the second row alone, since the first has "quarterly" in the middle
    // of it. No suggestion holds an ellipsis, so one in the image comes from the cutting.
    EXPECT_TRUE(shows(image, "the figures are in"));
    EXPECT_TRUE(shows(image, "\u2026")) << "the long row is cut in the middle";
}

TEST_P(OverlayWindowsRenderTest, SmartInsertWarning) {
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    // The title is one of the two in smartInsertMenuItemTitles, and the item is checked. The plain
    // application gets no menu bar at all, so there is nothing to switch off for it.
    editor.addMenuBar().addMenu("Edit").addMenuItem({.title = "Smart Copy/Paste", .checked = true});
    sim::SimApp& plain = sim.desktop().launch({.bundleIdentifier = "com.example.plain", .name = "Plain"});
    for (const bool withButton : {true, false}) {
        const auto controller = SmartInsertWarningViewController::make();
        controller->setTargetApplication(NSRunningApplication::runningApplication((withButton ? editor : plain).pid()));
        // The wrapping width must be set before fittingSize() is asked for, because the height of
        // the message depends on where its lines break.
        controller->messageOverlayViewController()->label()->setPreferredMaxLayoutWidth(320);
        NSWindow window(CGRect::zero(), NSWindow::fullSizeContentView);
        window.setBackgroundColor(NSColor::clearColor());
        window.setOpaque(false);
        window.setContentViewController(controller);
        const CGSize size = controller->view()->fittingSize();
        place(window, CGRect(80, 180, size.width, size.height));
        // A margin of 20 points on every side: the origin moves from (80, 180) to (60, 160) and
        // the size grows by 40.
        const CGImage image = render(withButton ? "smart-insert-warning" : "smart-insert-warning-no-button",
                                     CGRect(60, 160, size.width + 40, size.height + 40));
        EXPECT_TRUE(shows(image, "Don't Show Again"));
        // Compared with the flag rather than just expected, so a button shown for the plain
        // application fails as well.
        EXPECT_EQ(shows(image, "Disable Automatically"), withButton);
        // Both passes use the same origin, so this window leaves the screen before the next is
        // placed.
        window.orderOut(nullptr);
    }
}

TEST_P(OverlayWindowsRenderTest, TextMirrorInItsThreeModes) {
    struct Case {
        const char* name;
        std::string before, completion, after;
        TextMirrorView::TextDisplayMode mode;
    };
    // With three lines shown, the first text has two lines and fits. The second has five with the
    // cursor on the last, so it overflows near the end. The third has six with the cursor on the
    // second, so text remains beyond the view below it.
    const Case cases[] = {
        {"text-mirror-fits", "Dear team,\nthe quarterly figures are in and", " look better than expected", "",
         TextMirrorView::TextDisplayMode::noOverflow},
        {"text-mirror-near-end", "One\nTwo\nThree\nFour\nFive and then", " some more", "",
         TextMirrorView::TextDisplayMode::overflowNearEnd},
        {"text-mirror-middle", "One\nTwo", " and three", "\nFour\nFive\nSix\nSeven",
         TextMirrorView::TextDisplayMode::overflowMiddle},
    };
    // Five lines of text at most, three shown.
    OverlaySettings::mirroredLineCount().setValue(3);
    for (const Case& c : cases) {
        TextMirrorOverlayWindow window(CGRect::zero(), NSWindow::borderless);
        const auto& controller = window.mirrorViewController();
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = c.before;
        attributes.textAfterCursorSanitized = c.after;
        attributes.typingAttributes = CursorAttributes::TypingAttributes{NSFont::fontWithName("DejaVu Sans", 15), {}};
        // With no application to give text metrics advice about, the mirror is expected to show
        // its general explanation, whose link is the "Hide Message" looked for below.
        controller->updateTextMetricsInfo(std::nullopt, std::nullopt);
        const TextMirrorContent content = textMirrorContent(attributes, c.completion, 5);
        controller->mirrorView()->setText(content.text, content.cursorPosition);
        // Only the width is fixed here. The zero height is replaced by layoutToFitContent(), so
        // the frame is read after that call and not before.
        window.setContentSize(CGSize{420, 0});
        window.layoutToFitContent();
        const CGSize size = window.frame().size;
        place(window, CGRect(80, 120, 420, size.height));
        const CGImage image = render(c.name, CGRect(60, 100, 460, size.height + 40));
        // Read after placing, when the text has been laid out at its final size.
        EXPECT_EQ(controller->mirrorView()->currentDisplayMode(), c.mode) << c.name;
        EXPECT_TRUE(shows(image, "Hide Message")) << c.name;
        window.orderOut(nullptr);
    }
}

// The generator gives each look a readable test name, in place of an index.
INSTANTIATE_TEST_SUITE_P(Looks, OverlayWindowsRenderTest, ::testing::ValuesIn(testing::kRenderLooks),
                         testing::renderLookName);

}  // namespace
}  // namespace quillet
