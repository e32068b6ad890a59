#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_window.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/sim/sim_test.h"
#include "ui/appearance.h"
#include "ui/block_action_button.h"
#include "ui/link_style_button.h"
#include "ui/menu_explanation_view.h"
#include "ui/pinned_edges.h"

namespace quillet {
namespace {

class SmallControlsTest : public sim::SimTest {
protected:
    // A window at (100, 100) on the 900-point-high screen, holding the view at its top left.
    NSWindow& windowHolding(const std::shared_ptr<NSView>& view, CGSize size = {400, 200}) {
        window = std::make_unique<NSWindow>(CGRect(100, 100, size.width, size.height), NSWindow::borderless);
        window->contentView()->addSubview(view);
        View::pinToSuperviewEdges(*view, PinnedEdges::leading() | PinnedEdges::top(), {10, 10, 0, 0});
        window->orderFront(nullptr);
        runtime.runUntilIdle();
        return *window;
    }
    // The top-left screen point of a window point.
    static CGPoint onScreen(const NSWindow& w, CGPoint inWindow) {
        return CGPoint{w.frame().minX() + inWindow.x, 900 - (w.frame().minY() + inWindow.y)};
    }

    std::unique_ptr<NSWindow> window;
};

TEST_F(SmallControlsTest, ABlockActionButtonRunsItsClosureOnlyForItself) {
    std::vector<BlockActionButton*> calls;
    auto button = std::make_shared<BlockActionButton>("Dismiss", [&](BlockActionButton& b) { calls.push_back(&b); });
    EXPECT_EQ(button->title(), "Dismiss");
    EXPECT_EQ(button->bezelStyle(), NSButton::BezelStyle::push);
    EXPECT_EQ(button->buttonType(), NSButton::ButtonType::momentaryPushIn);
    EXPECT_EQ(button->frame(), CGRect::zero());

    NSButton other;
    struct Case {
        const char* name;
        const NSControl* sender;
        std::size_t calls;
    };
    for (const Case& c : {Case{"another control", &other, 0}, Case{"no sender", nullptr, 0},
                          Case{"the button itself", button.get(), 1}}) {
        calls.clear();
        button->_callAction(c.sender);
        EXPECT_EQ(calls.size(), c.calls) << c.name;
    }
    // Its action is the call with itself as sender: a click runs the closure with the button.
    calls.clear();
    NSWindow& w = windowHolding(button);
    const CGRect frame = testing::frameInWindow(*button);
    sim.desktop().mouse().click(onScreen(w, CGPoint{frame.midX(), frame.midY()}));
    ASSERT_EQ(calls.size(), 1u) << testing::dumpViewTree(w);
    EXPECT_EQ(calls[0], button.get());
    // Another control handing its own action the button's does not run it either.
    other.setAction(button->action());
    other.sendAction();
    EXPECT_EQ(calls.size(), 1u);

    // Without a handler a press does nothing.
    button->setActionHandler({});
    button->performClick();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SmallControlsTest, ALinkStyleButtonIsAPaddedLinkColouredTitleUnderThePointingHand) {
    auto link = std::make_shared<LinkStyleButton>();
    link->setTitle("Skip");
    EXPECT_EQ(link->title(), "Skip");
    EXPECT_EQ(link->bezelStyle(), NSButton::BezelStyle::badge);
    EXPECT_FALSE(link->isBordered());
    EXPECT_EQ(link->font(), NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular()));
    // The title's one attribute is the link colour.
    const NSAttributedString title = link->attributedTitle();
    ASSERT_EQ(title.runs().size(), 1u);
    EXPECT_EQ(title.runs()[0].attributes,
              (NSAttributedString::Attributes{
                  {NSAttributedString::NSForegroundColorAttributeName, Appearance::colors::link()}}));

    // 12 points wider and taller than a plain inline-bezel button with that title.
    NSButton plain;
    plain.setBezelStyle(NSButton::BezelStyle::badge);
    plain.setBordered(false);
    plain.setFont(link->font());
    plain.setTitle("Skip");
    const CGSize base = plain.intrinsicContentSize();
    ASSERT_GT(base.width, 0);
    EXPECT_EQ(link->padding(), (CGSize{12, 12}));
    EXPECT_EQ(link->intrinsicContentSize(), (CGSize{base.width + 12, base.height + 12}));

    // The pointing hand covers the whole button, corners included, and nothing beyond it.
    NSWindow& w = windowHolding(link);
    const CGRect frame = testing::frameInWindow(*link);
    EXPECT_EQ(frame.size, link->intrinsicContentSize()) << testing::dumpViewTree(w);
    for (const CGPoint p : {CGPoint{frame.minX() + 0.5, frame.minY() + 0.5}, CGPoint{frame.midX(), frame.midY()},
                            CGPoint{frame.maxX() - 0.5, frame.maxY() - 0.5}}) {
        EXPECT_EQ(testing::cursorAt(w, p), NSCursor::pointingHand()) << p.x << ", " << p.y;
    }
    EXPECT_FALSE(testing::cursorAt(w, CGPoint{frame.maxX() + 1, frame.midY()}));

    // Made with a frame, only the padding is its own.
    LinkStyleButton framed(CGRect(0, 0, 50, 20));
    EXPECT_EQ(framed.padding(), (CGSize{12, 12}));
    EXPECT_EQ(framed.bezelStyle(), NSButton().bezelStyle());
    EXPECT_TRUE(framed.isBordered());
}

TEST_F(SmallControlsTest, AMenuExplanationWrapsAndIsAtLeast300WideUnlessARequiredConstraintSaysOtherwise) {
    const std::string text =
        "Press Tab to take a suggestion. Turn this off to keep Tab for the application you type in, and take "
        "suggestions with the other shortcut instead.";
    struct Case {
        const char* name;
        CGFloat asked;  // the width another constraint asks for (a menu's, say)
        float priority;
        CGFloat width;
    };
    for (const Case& c : {Case{"asked narrower", 200, 750, 300}, Case{"just below required", 200, 998, 300},
                          Case{"forced narrower", 200, 1000, 200}, Case{"a wider menu", 360, 1000, 360}}) {
        auto view = MenuExplanationView::make(text);
        EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
        auto width = view->widthAnchor().constraintEqualToConstant(c.asked);
        width->setPriority(c.priority);
        width->setActive(true);
        NSWindow& w = windowHolding(view);
        EXPECT_EQ(view->frame().width(), c.width) << c.name << "\n" << testing::dumpViewTree(w);
        EXPECT_EQ(w.unsatisfiedConstraintCount(), 0) << c.name;
        // The label sits inside the insets and wraps the text onto several lines.
        const auto& label = *view->label();
        EXPECT_EQ(label.frame().minX(), 14) << c.name;
        EXPECT_EQ(label.frame().width(), c.width - 34) << c.name;
        EXPECT_EQ(view->frame().height(), label.frame().height() + 6) << c.name;
        const CGFloat line = label.textSize(0).height;
        EXPECT_GT(label.frame().height(), 2 * line) << c.name;
    }
    // The label's looks.
    auto view = MenuExplanationView::make("Explained");
    const auto& label = *view->label();
    EXPECT_EQ(label.stringValue(), "Explained");
    EXPECT_EQ(label.textColor(), NSColor::secondaryLabelColor());
    EXPECT_EQ(label.font(), NSFont::menuFont(NSFont::smallSystemFontSize()));
    EXPECT_EQ(label.lineBreakMode(), NSLineBreakMode::byWordWrapping);
    EXPECT_FALSE(label.allowsDefaultTighteningForTruncation());
}

}  // namespace
}  // namespace quillet
