// Renders of the controls and a popover, light and dark, to look at:
// build/renders/platform_appkit_tests/controls_{light,dark}.png and popover_{light,dark}.png.
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// The base fixture supplies the simulated desktop (sim) and the runtime that the test drives by
// hand.
class ControlsRenderTest : public sim::SimTest {};

// Builds a panel whose size comes from its constraints alone: a fixed width of 340 and an unbroken
// chain of vertical gaps from top to bottom. That is what lets the caller ask for a fitting size
// before any window exists.
std::shared_ptr<NSView> controlsPanel() {
    auto root = std::make_shared<NSView>();
    auto title = NSTextField::labelWithString("Suggestions paused");
    title->setFont(NSFont::systemFont(15, NSFont::Weight::bold()));
    auto body = NSTextField::wrappingLabelWithString(
        "Suggestions are paused in this application. Turn them back on here, or choose which applications may "
        "show them.");
    auto check = NSButton::checkbox("Show in every application");
    check->setState(NSButton::StateValue::on);
    auto field = NSTextField::textFieldWithString("");
    field->setPlaceholderString("Application name");
    auto cancel = NSButton::withTitle("Not now");
    auto ok = NSButton::withTitle("Turn on");
    // A push-on, push-off button that is on gives the picture a button in its highlighted state
    // beside a plain one.
    ok->setButtonType(NSButton::ButtonType::pushOnPushOff);
    ok->setState(NSButton::StateValue::on);
    for (const std::shared_ptr<NSView>& v :
         std::initializer_list<std::shared_ptr<NSView>>{title, body, check, field, cancel, ok}) {
        // Without this, each view's frame would be turned into constraints of its own, which would
        // clash with the ones below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
    }
    // The body and the field span 340 - 16 - 16 = 308 points. The buttons are placed from the
    // right edge: "Turn on" ends 16 points in, and "Not now" ends 8 points before it. "Not now"
    // has no top constraint; it takes its height on the panel from the shared baseline. The last
    // vertical constraint ties the panel's bottom to the button row, and dropping it would leave
    // the height undetermined.
    NSLayoutConstraint::activate({
        title->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        title->topAnchor().constraintEqualTo(root->topAnchor(), 14),
        body->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
        root->trailingAnchor().constraintEqualTo(body->trailingAnchor(), 16),
        body->topAnchor().constraintEqualTo(title->bottomAnchor(), 6),
        check->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
        check->topAnchor().constraintEqualTo(body->bottomAnchor(), 10),
        field->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
        field->trailingAnchor().constraintEqualTo(body->trailingAnchor()),
        field->topAnchor().constraintEqualTo(check->bottomAnchor(), 10),
        root->trailingAnchor().constraintEqualTo(ok->trailingAnchor(), 16),
        ok->leadingAnchor().constraintEqualTo(cancel->trailingAnchor(), 8),
        ok->topAnchor().constraintEqualTo(field->bottomAnchor(), 14),
        cancel->firstBaselineAnchor().constraintEqualTo(ok->firstBaselineAnchor()),
        root->bottomAnchor().constraintEqualTo(ok->bottomAnchor(), 14),
        root->widthAnchor().constraintEqualToConstant(340),
    });
    return root;
}

TEST_F(ControlsRenderTest, ControlsAndAPopoverInBothAppearances) {
    for (const bool dark : {false, true}) {
        // Set before the views and the window are made, so that everything in this pass is laid
        // out and drawn in one look.
        sim.desktop().setDarkMode(dark);
        auto panel = controlsPanel();
        const CGSize size = panel->fittingSize();
        EXPECT_EQ(size.width, 340);
        // A lower bound only, because the exact height depends on how the body text wraps at 308
        // points. A panel whose vertical chain had collapsed would fall below it.
        ASSERT_GT(size.height, 120);
        NSWindow window(CGRect(200, 300, size.width, size.height), NSWindow::titled);
        window.setBackgroundColor(NSColor::windowBackgroundColor());
        window.setContentView(panel);
        window.orderFront(nullptr);
        // Lets the pending layout finish; the constraint count and the picture below are read
        // after it.
        runtime.runUntilIdle();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
        const auto image = sim.desktop().windowServer().renderWindow(window);
        ASSERT_TRUE(image);
        EXPECT_TRUE(
            image->writePNG(testing::renderPath("platform_appkit_tests", dark ? "controls_dark" : "controls_light")));

        auto content = std::make_shared<NSViewController>();
        auto label = NSTextField::wrappingLabelWithString("Completions come from a model on this machine.");
        // Caps the line width, as no constraint here fixes the popover's width. The content is
        // then at most about 220 + 14 + 14 = 248 points wide.
        label->setPreferredMaxLayoutWidth(220);
        auto learn = NSButton::withTitle("Learn More");
        learn->setBezelStyle(NSButton::BezelStyle::badge);
        for (const std::shared_ptr<NSView>& v : std::initializer_list<std::shared_ptr<NSView>>{label, learn}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            content->view()->addSubview(v);
        }
        const auto& root = content->view();
        // The label is pinned on both sides and so decides the width. The button is pinned only on
        // the right and keeps its natural width. Top, gap and bottom form a full vertical chain,
        // which gives the popover its height.
        NSLayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 14),
                                      root->trailingAnchor().constraintEqualTo(label->trailingAnchor(), 14),
                                      label->topAnchor().constraintEqualTo(root->topAnchor(), 12),
                                      learn->topAnchor().constraintEqualTo(label->bottomAnchor(), 8),
                                      root->trailingAnchor().constraintEqualTo(learn->trailingAnchor(), 14),
                                      root->bottomAnchor().constraintEqualTo(learn->bottomAnchor(), 12)});
        NSPopover popover;
        popover.setContentViewController(content);
        // Insetting a 340-point-wide view by 150 on each side leaves an anchor 40 points wide in
        // the middle. The popover is attached to that anchor's right edge.
        popover.show(window.contentView()->bounds().insetBy(150, 40), *window.contentView(), NSRectEdge::maxX);
        ASSERT_TRUE(popover.isShown());
        // The popover has a window of its own, so it is rendered separately and does not appear in
        // the panel's picture.
        const auto shown = sim.desktop().windowServer().renderWindow(*popover.popoverWindow());
        ASSERT_TRUE(shown);
        EXPECT_TRUE(
            shown->writePNG(testing::renderPath("platform_appkit_tests", dark ? "popover_dark" : "popover_light")));
        // Closed while the window it is anchored to still exists, so the dark pass starts with no
        // popover showing.
        popover.close();
    }
}

}  // namespace
}  // namespace quillet
