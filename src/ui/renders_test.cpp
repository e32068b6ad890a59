// Renders of the shared interface helpers, light and dark, to look at:
// build/renders/ui/{link_style_button,popover_background,menu_explanation,
// link_text_field}_{light,dark}.png.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"
#include "ui/appearance.h"
#include "ui/block_action_button.h"
#include "ui/light_markdown.h"
#include "ui/link_style_button.h"
#include "ui/menu_explanation_view.h"
#include "ui/pinned_edges.h"
#include "ui/popover_view_controller.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {
namespace {

using Views = std::initializer_list<std::shared_ptr<NSView>>;

// Panels go through render(), each as the content of its own window. The popover picture needs two
// windows at once, so the test cuts it out of a render of the whole screen instead.
class InterfaceHelperRenders : public sim::SimTest {
protected:
    // Lays the panel out at its fitting size in a window and writes the window's image.
    void render(const std::shared_ptr<NSView>& panel, const std::string& name, bool dark) {
        // Asked before there is a window, so a panel's own constraints must settle both its width
        // and its height. That is why each panel function fixes a width and ties its last view to
        // the bottom edge.
        const CGSize size = panel->fittingSize();
        NSWindow window(CGRect(200, 300, size.width, size.height), NSWindow::borderless);
        window.setBackgroundColor(NSColor::windowBackgroundColor());
        window.setContentView(panel);
        window.orderFront(nullptr);
        runtime.runUntilIdle();
        // Conflicting constraints would still give a picture, only a wrongly laid out one, so they
        // are counted here.
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0) << name << "\n" << testing::dumpViewTree(window);
        write(window, name, dark);
    }
    // The appearance becomes part of the file name: "link_text_field" with dark set is written as
    // link_text_field_dark. A missing image ends only this helper, and the remaining panels are
    // still rendered.
    void write(NSWindow& window, const std::string& name, bool dark) {
        const auto image = sim.desktop().windowServer().renderWindow(window);
        ASSERT_TRUE(image) << name;
        EXPECT_TRUE(image->writePNG(testing::renderPath("ui", name + (dark ? "_dark" : "_light"))));
    }
    static void constrained(const std::shared_ptr<NSView>& root, Views views) {
        for (const auto& v : views) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(v);
        }
    }
};

// A page footer: a closure button beside the link-style "Skip".
std::shared_ptr<NSView> linkStyleButtonPanel() {
    // The heights add up from the top: 18, the text, 16, the button, 16. Horizontally the footer
    // is built from the trailing edge: the closure button 20 points in, and "Skip" 8 points before
    // it.
    auto root = std::make_shared<NSView>();
    auto text = NSTextField::labelWithString("Try a suggestion: type a few words, then press Tab.");
    auto skip = std::make_shared<LinkStyleButton>();
    skip->setTitle("Skip");
    // The handler is empty because the button is only drawn here, never pressed.
    auto next = std::make_shared<BlockActionButton>("Continue", [](BlockActionButton&) {});
    for (const auto& v : Views{text, skip, next}) {
        // Left on, the autoresizing mask would add constraints of its own that fight the ones
        // below. Each view must also be in the root before those are activated, since they need a
        // common ancestor.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
    }
    // The text has only a least distance to the trailing edge, so it may be narrower than the 340
    // points left by a width of 380 with 20 on each side.
    NSLayoutConstraint::activate({
        text->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        text->topAnchor().constraintEqualTo(root->topAnchor(), 18),
        root->trailingAnchor().constraintGreaterThanOrEqualTo(text->trailingAnchor(), 20),
        next->topAnchor().constraintEqualTo(text->bottomAnchor(), 16),
        root->trailingAnchor().constraintEqualTo(next->trailingAnchor(), 20),
        next->leadingAnchor().constraintEqualTo(skip->trailingAnchor(), 8),
        skip->centerYAnchor().constraintEqualTo(next->centerYAnchor()),
        root->bottomAnchor().constraintEqualTo(next->bottomAnchor(), 16),
        root->widthAnchor().constraintEqualToConstant(380),
    });
    return root;
}

// A status menu's row with the explanation under it.
std::shared_ptr<NSView> menuExplanationPanel() {
    auto root = std::make_shared<NSView>();
    auto item = NSTextField::labelWithString("Complete with Tab");
    // Size 0 asks for the standard menu font size.
    item->setFont(NSFont::menuFont(0));
    auto explanation = MenuExplanationView::make(
        "Tab takes the suggestion shown. Turn this off to keep Tab for the application you type in.");
    // Only the label needs this, as MenuExplanationView::make returns a view that has it turned
    // off already.
    item->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(item);
    root->addSubview(explanation);
    NSLayoutConstraint::activate({
        item->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 14),
        item->topAnchor().constraintEqualTo(root->topAnchor(), 6),
        explanation->topAnchor().constraintEqualTo(item->bottomAnchor(), 2),
        root->bottomAnchor().constraintEqualTo(explanation->bottomAnchor(), 6),
    });
    View::pinToSuperviewEdges(*explanation, PinnedEdges::leading() | PinnedEdges::trailing());
    // 300 is also the width the explanation keeps to unless a required constraint says otherwise,
    // so the panel and its content agree.
    root->widthAnchor().constraintEqualToConstant(300)->setActive(true);
    return root;
}

// Onboarding text with links, one of them wrapping.
std::shared_ptr<NSView> linkTextFieldPanel() {
    auto root = std::make_shared<NSView>();
    auto field = std::make_shared<TextFieldWithLinkSupport>();
    field->setEditable(false);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    // Zero means no limit on the number of lines.
    field->setMaximumNumberOfLines(0);
    // A low priority lets the field be squeezed below the width of its text on one line. The
    // panel's 340 points less 20 on each side then leave 300, and the text wraps.
    field->setContentCompressionResistancePriority(250, NSLayoutConstraint::Orientation::horizontal);
    // The markup covers strong text, ordinary links, and a link whose own text is emphasised.
    field->setAttributedStringValue(fromLightMarkdown(
        {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(13)},
         {NSAttributedString::NSForegroundColorAttributeName, NSColor::labelColor()}},
        "Suggestions are made **on this computer** and never leave it. Read the [Privacy Policy](privacy) and the "
        "[Terms of Service for suggestions](terms), or [*Learn More*](learn-more)."));
    root->addSubview(field);
    View::pinToSuperviewEdges(*field, PinnedEdges::all(), {16, 20, 16, 20});
    root->widthAnchor().constraintEqualToConstant(340)->setActive(true);
    return root;
}

// The validation-error popover of a form: the interface's background colour behind its text.
class ValidationPopover : public PopoverViewController {
public:
    // Both settings are made at construction, so they are in place before the view is loaded or
    // the popover shown.
    ValidationPopover() {
        setPopoverBackgroundColor(Appearance::colors::background());
        setEnableVibrancyOnBigSur(false);
    }
    // No frame and no preferred content size are set, so the size follows from the constraints:
    // text wrapped at 220 points with 14 on either side is at most 248 wide.
    void loadView() override {
        auto root = std::make_shared<NSView>();
        auto label = NSTextField::wrappingLabelWithString("Enter an email address such as name@example.com.");
        label->setPreferredMaxLayoutWidth(220);
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(label);
        View::pinToSuperviewEdges(*label, PinnedEdges::all(), {10, 14, 10, 14});
        setView(root);
    }
};

TEST_F(InterfaceHelperRenders, InBothAppearances) {
    for (const bool dark : {false, true}) {
        // Set before the round creates its views and windows, so that they are all made under the
        // appearance being rendered.
        sim.desktop().setDarkMode(dark);
        render(linkStyleButtonPanel(), "link_style_button", dark);
        render(menuExplanationPanel(), "menu_explanation", dark);
        render(linkTextFieldPanel(), "link_text_field", dark);

        NSWindow form(CGRect(300, 400, 360, 120), NSWindow::titled);
        form.setBackgroundColor(NSColor::windowBackgroundColor());
        auto email = NSTextField::textFieldWithString("name@");
        email->setFrame(CGRect(20, 40, 320, 24));
        form.contentView()->addSubview(email);
        form.orderFront(nullptr);
        // Declared after the form, so it is destroyed before the window it points at.
        NSPopover popover;
        popover.setContentViewController(std::make_shared<ValidationPopover>());
        // The rectangle is in the coordinates of the view passed with it, so the field's bounds
        // place the popover against the whole field.
        popover.show(email->bounds(), *email, NSRectEdge::minY);
        runtime.runUntilIdle();
        ASSERT_TRUE(popover.isShown());
        // Checks that the background colour took effect before a picture of it is written.
        ASSERT_EQ(testing::findViews<SolidBackgroundView>(*popover.frameView()).size(), 1u);
        // On the screen, with the form it belongs to.
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(form.screen());
        const CGRect whole = form.screen()->frame();
        const CGFloat height = whole.height();
        const CGFloat scale = CGFloat(screen->width()) / whole.width();
        // The negative inset widens the area by 16 points on each side, leaving a margin around
        // the form and its popover.
        const CGRect area = form.frame().unionWith(popover.popoverWindow()->frame()).insetBy(-16, -16);
        // Window frames count y from the bottom of the screen in points, the image from the top in
        // pixels. On a screen 900 points high at scale 2, an area from y 300 to 500 starts at row
        // (900 - 500) * 2 = 800 and is 400 rows high. This takes the screen's origin to be (0, 0).
        const auto part = screen->cropping(
            CGRect(area.minX() * scale, (height - area.maxY()) * scale, area.width() * scale, area.height() * scale));
        ASSERT_TRUE(part);
        EXPECT_TRUE(
            part->writePNG(testing::renderPath("ui", dark ? "popover_background_dark" : "popover_background_light")));
        popover.close();
    }
}

}  // namespace
}  // namespace quillet
