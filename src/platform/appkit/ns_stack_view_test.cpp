#include "platform/appkit/ns_stack_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using Alignment = NSStackView::Alignment;
using Distribution = NSStackView::Distribution;
using Orientation = NSView::Orientation;

// A view with a natural size and a baseline, as a label or a badge has.
class Box : public NSView {
public:
    explicit Box(CGSize size, CGFloat baseline = 0) : size_(size), baseline_(baseline) {}
    CGSize intrinsicContentSize() const override { return size_; }
    CGFloat firstBaselineOffsetFromTop() const override { return baseline_; }
    // The last baseline is the bottom edge.
    CGFloat lastBaselineOffsetFromBottom() const override { return 0; }

private:
    CGSize size_;
    CGFloat baseline_;
};

std::shared_ptr<Box> box(CGFloat width, CGFloat height, CGFloat baseline = 0) {
    return std::make_shared<Box>(CGSize{width, height}, baseline);
}

// A stack in a window, held at the content view's top-left corner and otherwise free to take
// its own size. Frames are read top down: y counted from the stack's top.
class NSStackViewTest : public ::testing::Test {
protected:
    NSStackViewTest() : window(CGRect(0, 0, 400, 300), NSWindow::borderless) {}

    std::shared_ptr<NSStackView> place(std::shared_ptr<NSStackView> stack) {
        window.contentView()->addSubview(stack);
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        NSLayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(window.contentView()->leadingAnchor()),
                                      stack->topAnchor().constraintEqualTo(window.contentView()->topAnchor())});
        return stack;
    }
    std::shared_ptr<NSStackView> stackOf(const std::vector<std::shared_ptr<NSView>>& views) {
        return place(NSStackView::stackViewWithViews(views));
    }
    // A subview's frame with y from its stack's top edge.
    static CGRect topDown(const NSView& view) {
        const CGRect f = view.frame();
        return CGRect(f.minX(), view.superview()->frame().height() - f.maxY(), f.width(), f.height());
    }
    void layout() {
        window.layoutIfNeeded();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    }

    ManualRuntime runtime;
    NSWindow window;
};

TEST_F(NSStackViewTest, StartsAsTheDefaultHorizontalStack) {
    NSStackView stack;
    EXPECT_EQ(stack.orientation(), Orientation::horizontal);
    EXPECT_EQ(stack.alignment(), Alignment::centerY);
    EXPECT_EQ(stack.distribution(), Distribution::gravityAreas);
    EXPECT_EQ(stack.spacing(), 8);
    EXPECT_EQ(stack.edgeInsets(), NSEdgeInsets{});
    EXPECT_TRUE(stack.detachesHiddenViews());
    EXPECT_EQ(stack.huggingPriority(Orientation::horizontal), 250);
    EXPECT_EQ(stack.clippingResistancePriority(Orientation::vertical), 1000);
    EXPECT_TRUE(stack.arrangedSubviews().empty());
}

TEST_F(NSStackViewTest, ViewsFollowEachOtherAtTheSpacingAndTheStackHugsThem) {
    const auto a = box(10, 20), b = box(30, 10), c = box(20, 14);
    const auto stack = stackOf({a, b, c});
    EXPECT_FALSE(a->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(stack->subviews().size(), 3u);
    stack->setSpacing(5);
    runtime.runUntilIdle();  // the pass the changes asked for
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    EXPECT_EQ(stack->frame(), CGRect(0, 280, 70, 20));
    EXPECT_EQ(topDown(*a), CGRect(0, 0, 10, 20));
    EXPECT_EQ(topDown(*b), CGRect(15, 5, 30, 10));  // centred across
    EXPECT_EQ(topDown(*c), CGRect(50, 3, 20, 14));

    // A custom spacing after one view; the edge insets around them all.
    stack->setCustomSpacing(1, *a);
    EXPECT_EQ(stack->customSpacing(*a), 1);
    EXPECT_EQ(stack->customSpacing(*b), NSStackView::useDefaultSpacing);
    stack->setEdgeInsets({2, 3, 4, 5});  // top, left, bottom, right
    layout();
    EXPECT_EQ(stack->frame().size, (CGSize{3 + 10 + 1 + 30 + 5 + 20 + 5, 2 + 20 + 4}));
    EXPECT_EQ(topDown(*a), CGRect(3, 2, 10, 20));
    EXPECT_EQ(topDown(*b), CGRect(14, 7, 30, 10));
    EXPECT_EQ(topDown(*c), CGRect(49, 5, 20, 14));
    // Back to the spacing.
    stack->setCustomSpacing(NSStackView::useDefaultSpacing, *a);
    layout();
    EXPECT_EQ(topDown(*b).minX(), 18);
}

TEST_F(NSStackViewTest, AlignmentPlacesEachViewAcross) {
    // Heights 20, 10 and 14 with baselines 15, 5 and 10 from their tops.
    struct Case {
        const char* name;
        Orientation orientation;
        Alignment alignment;
        std::vector<CGRect> frames;  // top down
        CGSize size;
    };
    const std::vector<Case> cases{
        {"top", Orientation::horizontal, Alignment::top, {{0, 0, 10, 20}, {12, 0, 30, 10}, {44, 0, 20, 14}}, {64, 20}},
        {"bottom",
         Orientation::horizontal,
         Alignment::bottom,
         {{0, 0, 10, 20}, {12, 10, 30, 10}, {44, 6, 20, 14}},
         {64, 20}},
        {"leading stands for top",
         Orientation::horizontal,
         Alignment::leading,
         {{0, 0, 10, 20}, {12, 0, 30, 10}, {44, 0, 20, 14}},
         {64, 20}},
        {"centre",
         Orientation::horizontal,
         Alignment::centerY,
         {{0, 0, 10, 20}, {12, 5, 30, 10}, {44, 3, 20, 14}},
         {64, 20}},
        // Baselines at 15 from the top: the tallest ascent reaches the top.
        {"first baseline",
         Orientation::horizontal,
         Alignment::firstBaseline,
         {{0, 0, 10, 20}, {12, 10, 30, 10}, {44, 5, 20, 14}},
         {64, 20}},
        {"last baseline (the bottoms of these boxes)",
         Orientation::horizontal,
         Alignment::lastBaseline,
         {{0, 0, 10, 20}, {12, 10, 30, 10}, {44, 6, 20, 14}},
         {64, 20}},
        {"leading in a column",
         Orientation::vertical,
         Alignment::leading,
         {{0, 0, 10, 20}, {0, 22, 30, 10}, {0, 34, 20, 14}},
         {30, 48}},
        {"trailing in a column",
         Orientation::vertical,
         Alignment::trailing,
         {{20, 0, 10, 20}, {0, 22, 30, 10}, {10, 34, 20, 14}},
         {30, 48}},
        {"centre in a column",
         Orientation::vertical,
         Alignment::centerX,
         {{10, 0, 10, 20}, {0, 22, 30, 10}, {5, 34, 20, 14}},
         {30, 48}},
        {"width fills a column",
         Orientation::vertical,
         Alignment::width,
         {{0, 0, 30, 20}, {0, 22, 30, 10}, {0, 34, 30, 14}},
         {30, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::shared_ptr<NSView>> views{box(10, 20, 15), box(30, 10, 5), box(20, 14, 10)};
        const auto stack = stackOf(views);
        stack->setOrientation(c.orientation);
        stack->setAlignment(c.alignment);
        stack->setSpacing(2);
        // The boxes give way to a filled width.
        for (const auto& view : views) view->setContentHuggingPriority(200, Orientation::horizontal);
        layout();
        EXPECT_EQ(stack->frame().size, c.size);
        for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(topDown(*views[i]), c.frames[i]) << "view " << i;
        stack->removeFromSuperview();
    }
}

TEST_F(NSStackViewTest, DistributionSharesAFixedLength) {
    // A stack 100 wide with views 10 and 30 wide and a spacing of 8: 52 points to share.
    struct Case {
        const char* name;
        Distribution distribution;
        float firstHugging;
        CGRect first;
        CGRect second;
    };
    const std::vector<Case> cases{
        // The view that hugs less takes the room.
        {"fill, the first gives", Distribution::fill, 200, {0, 0, 62, 10}, {70, 0, 30, 10}},
        {"fill, the second gives", Distribution::fill, 300, {0, 0, 10, 10}, {18, 0, 82, 10}},
        {"fill equally", Distribution::fillEqually, 250, {0, 0, 46, 10}, {54, 0, 46, 10}},
        // Packed from the leading edge, nobody stretched.
        {"gravity areas", Distribution::gravityAreas, 250, {0, 0, 10, 10}, {18, 0, 30, 10}},
        // The one gap takes the room; the views keep their widths.
        {"equal spacing", Distribution::equalSpacing, 250, {0, 0, 10, 10}, {70, 0, 30, 10}},
        {"fill proportionally lays out as fill",
         Distribution::fillProportionally,
         200,
         {0, 0, 62, 10},
         {70, 0, 30, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = box(10, 10), second = box(30, 10);
        const auto stack = stackOf({first, second});
        stack->setAlignment(Alignment::top);
        stack->setDistribution(c.distribution);
        first->setContentHuggingPriority(c.firstHugging, Orientation::horizontal);
        const auto width = stack->widthAnchor().constraintEqualToConstant(100);
        width->setActive(true);
        layout();
        EXPECT_EQ(stack->frame().width(), 100);
        EXPECT_EQ(topDown(*first), c.first);
        EXPECT_EQ(topDown(*second), c.second);
        stack->removeFromSuperview();
    }
}

TEST_F(NSStackViewTest, EqualSpacingMakesTheGapsEqualAndNeverBelowTheSpacing) {
    const auto a = box(10, 10), b = box(20, 10), c = box(30, 10);
    const auto stack = stackOf({a, b, c});
    stack->setAlignment(Alignment::top);
    stack->setDistribution(Distribution::equalSpacing);
    const auto width = stack->widthAnchor().constraintEqualToConstant(100);
    width->setActive(true);
    layout();
    EXPECT_EQ(topDown(*a), CGRect(0, 0, 10, 10));
    EXPECT_EQ(topDown(*b), CGRect(30, 0, 20, 10));
    EXPECT_EQ(topDown(*c), CGRect(70, 0, 30, 10));
    EXPECT_EQ(stack->arrangedSubviews().size(), 3u) << "the spacers are no arranged views";
    // Without room the gaps keep the spacing and the stack grows.
    width->setActive(false);
    layout();
    EXPECT_EQ(stack->frame().width(), 10 + 8 + 20 + 8 + 30);
    EXPECT_EQ(topDown(*c).minX(), 46);
    // Another distribution drops the spacers.
    stack->setDistribution(Distribution::fill);
    layout();
    EXPECT_EQ(stack->subviews().size(), 3u);
}

TEST_F(NSStackViewTest, FillEquallyGivesEveryViewTheWidestLength) {
    const auto a = box(10, 10), b = box(30, 10);
    const auto stack = stackOf({a, b});
    stack->setDistribution(Distribution::fillEqually);
    layout();
    EXPECT_EQ(stack->frame().width(), 30 + 8 + 30);
    EXPECT_EQ(a->frame().width(), 30);
    EXPECT_EQ(b->frame().width(), 30);
}

TEST_F(NSStackViewTest, ATooNarrowStackCompressesTheViewThatResistsLeast) {
    const auto a = box(40, 10), b = box(40, 10);
    const auto stack = stackOf({a, b});
    stack->setDistribution(Distribution::fill);
    stack->setSpacing(0);
    a->setContentCompressionResistancePriority(700, Orientation::horizontal);
    stack->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    layout();
    EXPECT_EQ(a->frame().width(), 10);
    EXPECT_EQ(b->frame().width(), 40);
}

TEST_F(NSStackViewTest, BelowTheViewsCompressionResistanceTheStackClipsThemInstead) {
    const auto a = box(40, 10), b = box(40, 10);
    const auto stack = stackOf({a, b});
    stack->setSpacing(0);
    stack->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    // Packed views squeeze in while the stack resists clipping them (required by default)...
    layout();
    EXPECT_EQ(a->frame().width() + b->frame().width(), 50);
    // ...and keep their widths past its edge once it resists less than they do.
    stack->setClippingResistancePriority(700, Orientation::horizontal);
    layout();
    EXPECT_EQ(a->frame().width(), 40);
    EXPECT_EQ(b->frame().width(), 40);
    EXPECT_EQ(topDown(*b).maxX(), 80);
    EXPECT_EQ(stack->frame().width(), 50);
}

TEST_F(NSStackViewTest, HiddenViewsDetachUnlessTheStackKeepsTheirPlace) {
    const auto a = box(10, 10), b = box(20, 30), c = box(30, 10);
    const auto stack = stackOf({a, b, c});
    stack->setSpacing(4);
    layout();
    EXPECT_EQ(stack->frame().size, (CGSize{68, 30}));

    // Hiding asks for a pass by itself; the gap and the height close.
    b->setHidden(true);
    runtime.runUntilIdle();
    EXPECT_EQ(stack->frame().size, (CGSize{44, 10}));
    EXPECT_EQ(topDown(*c).minX(), 14);
    EXPECT_EQ(stack->attachedArrangedSubviews().size(), 2u);
    EXPECT_EQ(stack->arrangedSubviews().size(), 3u);  // still arranged

    b->setHidden(false);
    runtime.runUntilIdle();
    EXPECT_EQ(stack->frame().size, (CGSize{68, 30}));
    EXPECT_EQ(topDown(*c).minX(), 38);

    // Kept in place: a hidden view still takes its room.
    stack->setDetachesHiddenViews(false);
    b->setHidden(true);
    runtime.runUntilIdle();
    EXPECT_EQ(stack->frame().size, (CGSize{68, 30}));
    EXPECT_EQ(topDown(*c).minX(), 38);
}

TEST_F(NSStackViewTest, ArrangedSubviewsComeGoAndMove) {
    const auto a = box(10, 10), b = box(20, 10), c = box(30, 10);
    const auto stack = stackOf({a, b});
    stack->setSpacing(0);
    const auto names = [&] {
        std::string out;
        for (const auto& v : stack->arrangedSubviews()) out += v == a ? "a" : v == b ? "b" : v == c ? "c" : "?";
        return out;
    };
    stack->insertArrangedSubview(c, 0);
    EXPECT_EQ(names(), "cab");
    stack->addArrangedSubview(c);  // arranged already: moved to the end
    EXPECT_EQ(names(), "abc");
    stack->insertArrangedSubview(c, 99);  // clamped
    EXPECT_EQ(names(), "abc");
    EXPECT_EQ(stack->subviews().size(), 3u);
    layout();
    EXPECT_EQ(topDown(*c).minX(), 30);

    // Out of the arrangement but still a subview: it no longer takes room.
    stack->removeArrangedSubview(*a);
    EXPECT_EQ(names(), "bc");
    EXPECT_EQ(a->superview(), stack.get());
    layout();
    EXPECT_EQ(topDown(*b).minX(), 0);
    EXPECT_EQ(stack->frame().width(), 50);

    // Leaving the stack takes a view out of the arrangement.
    b->removeFromSuperview();
    EXPECT_EQ(names(), "c");
    layout();
    EXPECT_EQ(topDown(*c).minX(), 0);
    EXPECT_EQ(stack->frame().width(), 30);

    // So does moving into another stack.
    const auto other = stackOf({});
    other->addArrangedSubview(c);
    EXPECT_EQ(names(), "");
    EXPECT_EQ(c->superview(), other.get());
    layout();
    EXPECT_EQ(stack->frame().size, CGSize::zero());
    EXPECT_EQ(other->frame().size, (CGSize{30, 10}));

    // A stack cannot arrange itself or an ancestor.
    other->addArrangedSubview(other);
    other->addArrangedSubview(window.contentView());
    EXPECT_EQ(other->arrangedSubviews().size(), 1u);
}

TEST_F(NSStackViewTest, AnEmptyStackShrinksToItsInsets) {
    const auto stack = std::make_shared<NSStackView>(CGRect(0, 0, 50, 50));
    place(stack);
    layout();
    EXPECT_EQ(stack->frame().size, CGSize::zero());
    stack->setEdgeInsets({1, 2, 3, 4});
    layout();
    EXPECT_EQ(stack->frame().size, (CGSize{6, 4}));
}

TEST_F(NSStackViewTest, FittingSizeOfALoneStackIsItsContent) {
    const auto stack = NSStackView::stackViewWithViews({box(10, 20), box(30, 10)});
    stack->setOrientation(Orientation::vertical);
    stack->setSpacing(1);
    EXPECT_EQ(stack->fittingSize(), (CGSize{30, 31}));
}

// The rows of a suggestion list: a column of rows, each a badge and a label lined up on the
// label's first baseline.
TEST_F(NSStackViewTest, RowsOfBadgesAndLabelsLineUpOnTheBaseline) {
    const auto column = std::make_shared<NSStackView>();
    column->setOrientation(Orientation::vertical);
    column->setAlignment(Alignment::leading);
    column->setDistribution(Distribution::fill);
    column->setSpacing(1);
    std::vector<std::shared_ptr<NSTextField>> labels;
    std::vector<std::shared_ptr<NSView>> badges;
    for (const char* text : {"hello", "help"}) {
        const auto row = std::make_shared<NSStackView>();
        row->setAlignment(Alignment::firstBaseline);
        row->setDistribution(Distribution::fill);
        row->setSpacing(5);
        const auto badge = box(14, 14, 14);  // its baseline is its bottom edge
        const auto label = NSTextField::labelWithString(text);
        row->addArrangedSubview(badge);
        row->addArrangedSubview(label);
        column->addArrangedSubview(row);
        labels.push_back(label);
        badges.push_back(badge);
    }
    place(column);
    layout();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        const CGRect label = topDown(*labels[i]);
        const CGRect badge = topDown(*badges[i]);
        EXPECT_NEAR(label.width(), labels[i]->intrinsicContentSize().width, 1e-5);
        EXPECT_NEAR(label.height(), labels[i]->intrinsicContentSize().height, 1e-5);
        EXPECT_EQ(label.minX(), 19);
        // The badge's bottom stands on the label's baseline.
        EXPECT_NEAR(badge.maxY(), label.minY() + labels[i]->firstBaselineOffsetFromTop(), 1e-5);
    }
    const CGRect first = topDown(*labels[0]->superview());
    const CGRect second = topDown(*labels[1]->superview());
    EXPECT_NEAR(second.minY(), first.maxY() + 1, 1e-5);
    EXPECT_NEAR(column->frame().height(), second.maxY(), 1e-5);
    EXPECT_NEAR(column->frame().width(), std::max(first.width(), second.width()), 1e-5);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// A vertical stack of a fixed height with views in its three gravity areas, in the order they
// were added; frames top down.
TEST(NSStackViewGravityTest, TheAreasPackFromTheTopAroundTheMiddleAndAgainstTheBottom) {
    ManualRuntime runtime;
    using Gravity = NSStackView::Gravity;
    struct Row {
        std::vector<std::pair<Gravity, CGFloat>> views;  // area and height, in the order added
        std::vector<CGFloat> tops;                       // of each view, in that order
    };
    const std::vector<Row> rows = {
        {{{Gravity::top, 20}, {Gravity::bottom, 30}, {Gravity::top, 10}}, {0, 170, 28}},
        {{{Gravity::center, 20}}, {90}},
        {{{Gravity::center, 20}, {Gravity::center, 20}}, {76, 104}},
        {{{Gravity::bottom, 10}, {Gravity::center, 40}, {Gravity::top, 10}}, {190, 80, 0}},
    };
    for (const Row& row : rows) {
        NSWindow window(CGRect(0, 0, 100, 200), NSWindow::borderless);
        const auto stack = std::make_shared<NSStackView>();
        stack->setOrientation(NSView::Orientation::vertical);
        stack->setSpacing(8);
        window.contentView()->addSubview(stack);
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        NSLayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(window.contentView()->leadingAnchor()),
                                      stack->trailingAnchor().constraintEqualTo(window.contentView()->trailingAnchor()),
                                      stack->topAnchor().constraintEqualTo(window.contentView()->topAnchor()),
                                      stack->bottomAnchor().constraintEqualTo(window.contentView()->bottomAnchor())});
        std::vector<std::shared_ptr<NSView>> views;
        for (const auto& [gravity, height] : row.views) {
            auto view = std::make_shared<Box>(CGSize{40, height});
            stack->addView(view, gravity);
            views.push_back(view);
        }
        window.layoutIfNeeded();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
        for (std::size_t i = 0; i < views.size(); ++i) {
            const CGRect f = views[i]->frame();
            EXPECT_EQ(200 - f.maxY(), row.tops[i]) << "view " << i;
            EXPECT_EQ(stack->gravityOf(*views[i]), row.views[i].first);
        }
        // The arranged views stay in area order.
        for (std::size_t i = 1; i < stack->arrangedSubviews().size(); ++i) {
            EXPECT_LE(static_cast<int>(stack->gravityOf(*stack->arrangedSubviews()[i - 1])),
                      static_cast<int>(stack->gravityOf(*stack->arrangedSubviews()[i])));
        }
    }
}

}  // namespace
}  // namespace quillet
