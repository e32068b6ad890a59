/*
 * Checks the message panel at three depths: the accessors alone, the background chosen for each
 * system version, and a full layout in a window. The first two never load the view, which works
 * because the accessors make their views on demand. The last one loads it, sizes a window to fit
 * and measures the result in the root's coordinates.
 */
#include "overlays/message_overlay_view_controller.h"

#include <gtest/gtest.h>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Adds nothing to the simulator fixture, whose default system version has no glass; the first half
// of the background test relies on that.
class MessageOverlayViewControllerTest : public sim::SimTest {};

TEST_F(MessageOverlayViewControllerTest, TheMessageFromTextOrAttributedText) {
    MessageOverlayViewController plain("Enable accessibility in the document editor.");
    EXPECT_EQ(plain.label()->stringValue(), "Enable accessibility in the document editor.");
    const NSAttributedString bold("Bold words",
                                  {{NSAttributedString::NSFontAttributeName, NSFont::boldSystemFont(13)}});
    MessageOverlayViewController attributed(bold);
    // Only the characters are compared here, not the bold font.
    EXPECT_EQ(attributed.label()->attributedStringValue().string(), "Bold words");
    // Views are made once.
    EXPECT_EQ(plain.buttonStackView(), plain.buttonStackView());
    EXPECT_EQ(plain.buttonStackView()->spacing(), 8);
    EXPECT_EQ(plain.buttonStackView()->orientation(), NSView::Orientation::horizontal);
    EXPECT_EQ(plain.stackView()->orientation(), NSView::Orientation::vertical);
    EXPECT_EQ(plain.stackView()->alignment(), NSLayoutConstraint::Attribute::leading);
}

TEST_F(MessageOverlayViewControllerTest, TheBackgroundFollowsTheSystemVersion) {
    MessageOverlayViewController classic("a");
    // This first call settles the background, so it has to come before the version is raised.
    const auto material = std::dynamic_pointer_cast<NSVisualEffectView>(classic.backgroundView());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->material(), NSVisualEffectView::Material::windowBackground);
    EXPECT_EQ(material->state(), NSVisualEffectView::State::active);
    EXPECT_EQ(material->layer()->cornerRadius(), 8);

    sim.system().setOperatingSystemVersion({26, 0, 0});
    // A new controller is needed, as the first one keeps the background it has already made.
    MessageOverlayViewController glass("a");
    const auto view = std::dynamic_pointer_cast<NSGlassEffectView>(glass.backgroundView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->cornerRadius(), 8);
    EXPECT_TRUE(view->contentView());
}

TEST_F(MessageOverlayViewControllerTest, TheSolverLaysTheMessageOverTheButtons) {
    auto controller = std::make_shared<MessageOverlayViewController>(
        "Quillet inserts text by pasting in this application. Turn that off here?");
    // Without a maximum width the label would ask for its whole text on one line; 240 makes it
    // wrap, which the height check at the end depends on.
    controller->label()->setPreferredMaxLayoutWidth(240);
    auto first = NSButton::withTitle("Disable Automatically");
    auto second = NSButton::withTitle("Not Now");
    // The buttons go in before the view is loaded; loadView later places this same stack under the
    // label.
    controller->buttonStackView()->addArrangedSubview(first);
    controller->buttonStackView()->addArrangedSubview(second);
    // The first call to view() runs loadView.
    const auto& root = controller->view();
    EXPECT_FALSE(root->translatesAutoresizingMaskIntoConstraints());
    ASSERT_EQ(root->subviews().size(), 1u);
    EXPECT_EQ(root->subviews()[0], controller->backgroundView());
    EXPECT_EQ(controller->contentContainer()->superview(), controller->backgroundView().get());
    EXPECT_EQ(controller->stackView()->arrangedSubviews(),
              (std::vector<std::shared_ptr<NSView>>{controller->label(), controller->buttonStackView()}));

    const CGSize size = root->fittingSize();
    // The window gets exactly the fitting size, so no constraint has to give way when the content
    // is laid out.
    NSWindow window(CGRect(100, 100, size.width, size.height), NSWindow::borderless, false);
    window.setContentViewController(controller);
    // Frames are not settled until layout has run, so it comes before the measurements.
    window.layoutIfNeeded();
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    // The label and the buttons sit several levels down, so their bounds are converted to the root
    // to be compared with its edges.
    const CGRect label = controller->label()->convertTo(controller->label()->bounds(), root.get());
    const CGRect buttons =
        controller->buttonStackView()->convertTo(controller->buttonStackView()->bounds(), root.get());
    const CGRect bounds = root->bounds();
    // 16 points inside the panel on every side; the label as wide as the stack.
    EXPECT_NEAR(label.minX(), 16, 0.5);
    EXPECT_NEAR(bounds.maxX() - label.maxX(), 16, 0.5);
    EXPECT_NEAR(bounds.maxY() - label.maxY(), 16, 0.5);  // unflipped: the label is on top
    EXPECT_NEAR(buttons.minY(), 16, 0.5);
    // In unflipped coordinates the label's lower edge is its minY, so this is the gap below the
    // message: the stack's spacing of 8.
    EXPECT_NEAR(label.minY() - buttons.maxY(), 8, 0.5);
    EXPECT_NEAR(buttons.minX(), 16, 0.5);
    // The wrapped message keeps its height: more than one line.
    EXPECT_GT(label.height(), 20);
    const CGRect a = first->convertTo(first->bounds(), root.get());
    const CGRect b = second->convertTo(second->bounds(), root.get());
    // The same spacing, from the button row's own stack.
    EXPECT_NEAR(b.minX() - a.maxX(), 8, 0.5);
}

}  // namespace
}  // namespace quillet
