/*
 * Drives the constraint layout through real views and windows and compares the frames it leaves
 * with frames worked out by hand. The fixture's window is 400×300 with an unflipped content view,
 * so a distance d from the top becomes y = 300 − d − height in the expectations. A typical test
 * adds views, activates constraints and runs a pass in one of two ways: at once through
 * layoutIfNeeded() or layoutSubtreeIfNeeded(), or at the end of the turn through
 * runtime.runUntilIdle(). It then changes a constant, a size or the tree and runs another pass on
 * the same window, so state kept between passes is exercised as well. The last test needs no
 * window and checks the rules for building a constraint.
 */
#include "platform/appkit/layout/layout_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using Priority = NSLayoutConstraint::Priority;
using Orientation = NSLayoutConstraint::Orientation;

// A view with a natural size, as a label or a button has; a height per width when `area` is set.
class SizedView : public NSView {
public:
    // With no size given, neither axis has an intrinsic metric, so the view adds no size wishes of
    // its own. Mask translation must be off: otherwise the initial zero frame would enter the
    // system as required constraints and beat the ones a test activates.
    explicit SizedView(CGSize size = {NSView::noIntrinsicMetric, NSView::noIntrinsicMetric}) : size_(size) {
        setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    CGSize intrinsicContentSize() const override { return size_; }
    // The height shrinks as the width grows, like wrapped text: an area of 1200 gives 12 at width
    // 100 and 4 at width 300. A zero or negative width falls back to the fixed height, which also
    // keeps the division away from zero.
    CGFloat intrinsicHeight(CGFloat width) const override {
        return area_ > 0 && width > 0 ? std::ceil(area_ / width) : size_.height;
    }
    // The invalidation is what tells the layout that the size changed; storing the new size alone
    // would leave the view unmarked.
    void setSize(CGSize size) {
        size_ = size;
        invalidateIntrinsicContentSize();
    }
    // Unlike setSize() this invalidates nothing, so it belongs before the first pass, or together
    // with another change that brings a pass.
    void setArea(CGFloat area) { area_ = area; }
    // Distance from the view's top edge down to its first baseline, whichever way the superview
    // counts y.
    CGFloat baseline = 0;
    CGFloat firstBaselineOffsetFromTop() const override { return baseline; }
    // Counted here separately from the view's own layoutCount(), so a test can compare the calls
    // that reached the override with the number the view reports.
    void layout() override { ++ownLayouts; }
    int ownLayouts = 0;

private:
    // Either component may be noIntrinsicMetric, which leaves that axis to the constraints and the
    // current frame.
    CGSize size_;
    CGFloat area_ = 0;
};

class LayoutEngineTest : public ::testing::Test {
protected:
    // Expected values throughout the tests are derived from this 400×300 size; changing it changes
    // nearly all of them.
    LayoutEngineTest() : window(CGRect(0, 0, 400, 300), NSWindow::borderless) {}

    std::shared_ptr<NSView> content() { return window.contentView(); }
    // Makes a view and appends it to the content view. Only SizedView turns mask translation off
    // by itself in its constructor; with another type the caller has to do so before constraining
    // the view, unless that type's constructor does.
    template <class V = SizedView, class... Args>
    std::shared_ptr<V> add(Args&&... args) {
        auto v = std::make_shared<V>(std::forward<Args>(args)...);
        content()->addSubview(v);
        return v;
    }
    // Holds all four edges at the same distance from the content view. The trailing and bottom
    // pairs are written from the container to the view, so one positive inset serves every side:
    // content.trailing = v.trailing + 10 puts the view's right edge at 390.
    void pin(const std::shared_ptr<NSView>& v, CGFloat inset, float priority = Priority::required) {
        auto c = content();
        // The pointers in this list die with the loop. Once active, the constraints are kept by
        // the views, which is why nothing is returned and why a test that wants to drop them looks
        // them up through constraints().
        for (const auto& k : {v->leadingAnchor().constraintEqualTo(c->leadingAnchor(), inset),
                              c->trailingAnchor().constraintEqualTo(v->trailingAnchor(), inset),
                              v->topAnchor().constraintEqualTo(c->topAnchor(), inset),
                              c->bottomAnchor().constraintEqualTo(v->bottomAnchor(), inset)}) {
            k->setPriority(priority);
            k->setActive(true);
        }
    }

    // Declared before the window so that it is constructed first and destroyed last; the window's
    // deferred layout runs on it.
    ManualRuntime runtime;
    NSWindow window;
};

TEST_F(LayoutEngineTest, PinnedEdgesFollowTheWindowAtTheEndOfTheTurn) {
    auto v = add();
    pin(v, 10);
    EXPECT_EQ(v->frame(), CGRect::zero());  // nothing before the turn ends
    // The pass waits for the end of the turn, and draining the runtime is what gets there. Width
    // is 400 − 2·10 = 380 and height 300 − 2·10 = 280.
    runtime.runUntilIdle();
    // Unflipped content view: the bottom inset is the frame's y.
    EXPECT_EQ(v->frame(), CGRect(10, 10, 380, 280));
    // Resizing alone must bring a new pass; no view is touched. The same insets now leave 200 − 20
    // = 180 by 100 − 20 = 80.
    window.setContentSize(CGSize{200, 100});
    runtime.runUntilIdle();
    EXPECT_EQ(v->frame(), CGRect(10, 10, 180, 80));
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
}

TEST_F(LayoutEngineTest, LayoutSubtreeIfNeededLaysOutAtOnceAndCountsTheLayouts) {
    auto v = add();
    v->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    v->heightAnchor().constraintEqualToConstant(20)->setActive(true);
    v->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 5)->setActive(true);
    v->topAnchor().constraintEqualTo(content()->topAnchor(), 7)->setActive(true);
    // Runs the pass synchronously, without the runtime. The top inset of 7 and height of 20 put
    // the frame's y at 273.
    content()->layoutSubtreeIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(5, 300 - 7 - 20, 50, 20));
    EXPECT_EQ(v->ownLayouts, 1);
    EXPECT_EQ(v->layoutCount(), 1u);
    EXPECT_FALSE(v->needsLayout());
    // Nothing changed: no further pass, no further layout().
    runtime.runUntilIdle();
    // Both routes are tried again with nothing marked, the deferred one first, and the count must
    // stay at 1.
    content()->layoutSubtreeIfNeeded();
    EXPECT_EQ(v->layoutCount(), 1u);
}

TEST_F(LayoutEngineTest, FlippedSuperviewsCountYDown) {
    class Flipped : public NSView {
    public:
        bool isFlipped() const override { return true; }
    };
    auto box = add<Flipped>();
    // The box is not a SizedView, so translation is turned off by hand; its zero frame would
    // otherwise conflict with the pinned edges.
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    pin(box, 0);
    auto v = std::make_shared<SizedView>(CGSize{30, 10});
    box->addSubview(v);
    v->topAnchor().constraintEqualTo(box->topAnchor(), 4)->setActive(true);
    // Here the view comes first, so moving inward from the trailing edge takes a negative
    // constant: v.trailing = 400 − 6 = 394, and with width 30 its x is 364. Because the box is
    // flipped, y is simply the top distance, 4.
    v->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -6)->setActive(true);
    content()->layoutSubtreeIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(400 - 6 - 30, 4, 30, 10));
}

TEST_F(LayoutEngineTest, PrioritiesDecideAgainstEachOther) {
    // The two wishes, at least 300 and exactly 200, cannot both hold. When the wider one is
    // stronger the result is 300 and not more, because the weaker one still pulls the width as
    // close to 200 as it can get.
    struct Case {
        float wide;    // priority of width >= 300
        float narrow;  // priority of width == 200
        CGFloat expected;
    };
    // The pairs cover a required constraint against the strongest optional one, priorities one
    // step apart, and wide gaps, each in both directions so that activation order cannot be what
    // decides.
    for (const Case c : {Case{Priority::required, 999, 300}, Case{999, Priority::required, 200}, Case{750, 749, 300},
                         Case{749, 750, 200}, Case{900, 250, 300}, Case{250, 900, 200}}) {
        // A window per case keeps constraints and kept frames of one case out of the next.
        NSWindow w(CGRect(0, 0, 400, 300), NSWindow::borderless);
        auto v = std::make_shared<SizedView>();
        w.contentView()->addSubview(v);
        auto wide = v->widthAnchor().constraintGreaterThanOrEqualToConstant(300);
        auto narrow = v->widthAnchor().constraintEqualToConstant(200);
        wide->setPriority(c.wide);
        narrow->setPriority(c.narrow);
        NSLayoutConstraint::activate({wide, narrow});
        w.layoutIfNeeded();
        EXPECT_EQ(v->frame().width(), c.expected) << c.wide << " against " << c.narrow;
        // Losing by priority is not a failure: the count covers required constraints that were
        // left out, and an optional one that gives way does not add to it.
        EXPECT_EQ(w.unsatisfiedConstraintCount(), 0);
    }
}

// Two views in a row: leading — a — 8 — b — trailing. Too little room: the one that resists
// compression less gives way; too much room: the one that hugs less grows.
TEST_F(LayoutEngineTest, HuggingAndCompressionResistanceShareTheRoom) {
    // The views want 150 and 100 and share the container's width less the gap of 8. At 400 there
    // are 392 points, 142 more than wanted, and one view takes the whole surplus: 292 for a or 242
    // for b. At 200 there are 192, 58 too few, and one view takes the whole loss: 92 for a or 42
    // for b. At 258 both fit exactly, so the equal priorities of that row never have to decide
    // anything.
    struct Case {
        CGFloat containerWidth;
        float aHugging, aCompression, bHugging, bCompression;
        CGFloat aWidth, bWidth;
    };
    for (const Case c : {Case{400, 250, 750, 251, 750, 400 - 8 - 100, 100},  // a hugs less: a grows
                         Case{400, 251, 750, 250, 750, 150, 400 - 8 - 150},  // b hugs less: b grows
                         Case{200, 250, 750, 250, 749, 150, 200 - 8 - 150},  // b resists less: b shrinks
                         Case{200, 250, 749, 250, 750, 200 - 8 - 100, 100},  // a resists less
                         Case{258, 250, 750, 250, 750, 150, 100}}) {         // exactly enough
        NSWindow w(CGRect(0, 0, c.containerWidth, 50), NSWindow::borderless);
        auto a = std::make_shared<SizedView>(CGSize{150, 20});
        auto b = std::make_shared<SizedView>(CGSize{100, 20});
        auto root = w.contentView();
        root->addSubview(a);
        root->addSubview(b);
        a->setContentHuggingPriority(c.aHugging, Orientation::horizontal);
        a->setContentCompressionResistancePriority(c.aCompression, Orientation::horizontal);
        b->setContentHuggingPriority(c.bHugging, Orientation::horizontal);
        b->setContentCompressionResistancePriority(c.bCompression, Orientation::horizontal);
        // Nothing ties the bottom edges, so the height can come only from the intrinsic 20.
        NSLayoutConstraint::activate({a->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                      b->leadingAnchor().constraintEqualTo(a->trailingAnchor(), 8),
                                      b->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
                                      a->topAnchor().constraintEqualTo(root->topAnchor()),
                                      b->topAnchor().constraintEqualTo(root->topAnchor())});
        w.layoutIfNeeded();
        EXPECT_EQ(a->frame().width(), c.aWidth) << "container " << c.containerWidth;
        EXPECT_EQ(b->frame().width(), c.bWidth) << "container " << c.containerWidth;
        EXPECT_EQ(a->frame().height(), 20);  // the intrinsic height, hugged and resisted
    }
}

TEST_F(LayoutEngineTest, OfTwoConflictingRequiredConstraintsTheLaterIsDroppedAndCounted) {
    auto v = add();
    // The pins are activated before the two widths, and of required constraints that conflict the
    // earlier ones stand. Leading and trailing at 0 fix the width at 400, so 120 and 80 are both
    // left out.
    pin(v, 0);
    auto first = v->widthAnchor().constraintEqualToConstant(120);
    auto second = v->widthAnchor().constraintEqualToConstant(80);
    // The pinned edges hold the width at 400: both conflict with them.
    first->setActive(true);
    second->setActive(true);
    EXPECT_NO_THROW(window.layoutIfNeeded());
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 2);
    EXPECT_EQ(v->frame().width(), 400);
    // Without the edges, the earlier of the two wins.
    auto c = content();
    // Deactivating takes a constraint out of the view's list, so the loop walks a copy. Walking
    // the list itself would change it during the iteration.
    for (const auto& k : std::vector<std::shared_ptr<NSLayoutConstraint>>(c->constraints())) k->setActive(false);
    for (const auto& k : std::vector<std::shared_ptr<NSLayoutConstraint>>(v->constraints())) {
        // The two width constraints sit in this same list and have to survive; whatever else the
        // view holds belongs to the edges.
        if (k->firstAttribute() != NSLayoutConstraint::Attribute::width) k->setActive(false);
    }
    window.layoutIfNeeded();
    // With the edges gone 120 goes in first and holds, and 80 then contradicts it, so exactly one
    // is left out.
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 1);
    EXPECT_EQ(v->frame().width(), 120);
    // Taking the winner away lets the dropped one in on the next pass.
    first->setActive(false);
    window.layoutIfNeeded();
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    EXPECT_EQ(v->frame().width(), 80);
}

TEST_F(LayoutEngineTest, AnAmbiguousLayoutKeepsItsFrames) {
    auto v = add();
    // The view has no intrinsic size, so x, y and height rest on this frame alone. The pass
    // replaces the width, 55 by 70, and the left edge stays at 33.
    v->setFrame(CGRect(33, 44, 55, 66));
    // Only the width is decided; the place and height stay what they were.
    v->widthAnchor().constraintEqualToConstant(70)->setActive(true);
    window.layoutIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(33, 44, 70, 66));
    // A later move by hand is kept too.
    v->setFrameOrigin(CGPoint{1, 2});
    window.layoutIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(1, 2, 70, 66));
}

TEST_F(LayoutEngineTest, AutoresizingFramesTakePartAsConstraints) {
    // A translating bar that keeps its margins and stretches, and a view hung below it.
    auto bar = std::make_shared<NSView>(CGRect(10, 250, 380, 40));
    // The width and the bottom margin absorb a resize, while the left, right and top margins stay
    // fixed. The top margin is 300 − 250 − 40 = 10, so at 600×500 the bar's y is 500 − 10 − 40 =
    // 450 and its width 380 + 200 = 580.
    bar->setAutoresizingMask(NSView::widthSizable | NSView::minYMargin);
    content()->addSubview(bar);
    // It has a height but no natural width, so its width can come only from the bar's two edges.
    auto v = add(CGSize{NSView::noIntrinsicMetric, 30});
    NSLayoutConstraint::activate({v->topAnchor().constraintEqualTo(bar->bottomAnchor(), 5),
                                  v->leadingAnchor().constraintEqualTo(bar->leadingAnchor()),
                                  v->trailingAnchor().constraintEqualTo(bar->trailingAnchor())});
    window.layoutIfNeeded();
    EXPECT_EQ(v->frame(), CGRect(10, 300 - 10 - 40 - 5 - 30, 380, 30));
    window.setContentSize(CGSize{600, 500});
    window.layoutIfNeeded();
    EXPECT_EQ(bar->frame(), CGRect(10, 450, 580, 40));
    EXPECT_EQ(v->frame(), CGRect(10, 500 - 10 - 40 - 5 - 30, 580, 30));
    // A constraint against a translating view's frame cannot hold.
    bar->widthAnchor().constraintEqualToConstant(100)->setActive(true);
    window.layoutIfNeeded();
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 1);
    EXPECT_EQ(bar->frame().width(), 580);
}

TEST_F(LayoutEngineTest, HeightsAreAskedForTheSolvedWidth) {
    auto label = add();
    label->setArea(1200);  // 1200 square points of text
    label->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 20)->setActive(true);
    label->widthAnchor().constraintEqualToConstant(100)->setActive(true);
    label->topAnchor().constraintEqualTo(content()->topAnchor())->setActive(true);
    window.layoutIfNeeded();
    EXPECT_EQ(label->frame().height(), 12);
    // No pointer to the width constraint was kept, so it is found by its first attribute. Raising
    // its constant to 300 must also renew the height, although nothing on the vertical axis was
    // touched: 1200 / 300 = 4.
    for (const auto& k : std::vector<std::shared_ptr<NSLayoutConstraint>>(label->constraints())) {
        if (k->firstAttribute() == NSLayoutConstraint::Attribute::width) k->setConstant(300);
    }
    window.layoutIfNeeded();
    EXPECT_EQ(label->frame().width(), 300);
    EXPECT_EQ(label->frame().height(), 4);
}

TEST_F(LayoutEngineTest, ChangedIntrinsicSizesAndConstantsLayOutAgain) {
    auto v = add(CGSize{40, 10});
    auto left = v->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 0);
    NSLayoutConstraint::activate({left, v->topAnchor().constraintEqualTo(content()->topAnchor())});
    runtime.runUntilIdle();
    EXPECT_EQ(v->frame(), CGRect(0, 290, 40, 10));
    // Two kinds of change in one turn, an intrinsic size and a constant. The view is marked right
    // away, while its frame waits for the end of the turn; the top edge stays put, so y becomes
    // 300 − 12 = 288.
    v->setSize(CGSize{90, 12});
    left->setConstant(15);
    EXPECT_TRUE(v->needsLayout());
    runtime.runUntilIdle();
    EXPECT_EQ(v->frame(), CGRect(15, 288, 90, 12));
}

TEST_F(LayoutEngineTest, BaselinesAndCentresAlign) {
    auto a = add(CGSize{50, 30});
    auto b = add(CGSize{50, 16});
    // The views differ in height and in baseline, so aligning tops, bottoms or centres by mistake
    // would give a different y from aligning baselines.
    a->baseline = 24;
    b->baseline = 12;
    NSLayoutConstraint::activate({a->leadingAnchor().constraintEqualTo(content()->leadingAnchor()),
                                  a->topAnchor().constraintEqualTo(content()->topAnchor(), 100),
                                  b->firstBaselineAnchor().constraintEqualTo(a->firstBaselineAnchor()),
                                  b->centerXAnchor().constraintEqualTo(content()->centerXAnchor())});
    window.layoutIfNeeded();
    // a's baseline at 124 from the top; b's top 12 above it.
    EXPECT_EQ(b->frame(), CGRect(200 - 25, 300 - 112 - 16, 50, 16));
    // A dimension times a multiplier.
    auto c = add();
    // The multiplier applies before the constant: 50 · 1.5 + 5 = 80. A constant added first would
    // give 82.5.
    NSLayoutConstraint::activate({c->widthAnchor().constraintEqualTo(a->widthAnchor(), 1.5, 5)});
    window.layoutIfNeeded();
    EXPECT_EQ(c->frame().width(), 80);
}

TEST_F(LayoutEngineTest, FittingSizeIsTheSmallestTheConstraintsAllow) {
    // The box is in no window and has a zero frame, so the result can come only from its subtree.
    auto box = std::make_shared<NSView>();
    auto a = std::make_shared<SizedView>(CGSize{120, 20});
    auto b = std::make_shared<SizedView>(CGSize{60, 24});
    box->addSubview(a);
    box->addSubview(b);
    // The trailing relations are inequalities, so the wider child decides: 12 + 120 + 12 = 144,
    // against 84 for b. Vertically the chain is closed and adds up to 10 + 20 + 8 + 24 + 10 = 72.
    NSLayoutConstraint::activate({a->leadingAnchor().constraintEqualTo(box->leadingAnchor(), 12),
                                  box->trailingAnchor().constraintGreaterThanOrEqualTo(a->trailingAnchor(), 12),
                                  b->leadingAnchor().constraintEqualTo(box->leadingAnchor(), 12),
                                  box->trailingAnchor().constraintGreaterThanOrEqualTo(b->trailingAnchor(), 12),
                                  a->topAnchor().constraintEqualTo(box->topAnchor(), 10),
                                  b->topAnchor().constraintEqualTo(a->bottomAnchor(), 8),
                                  box->bottomAnchor().constraintEqualTo(b->bottomAnchor(), 10)});
    EXPECT_EQ(box->fittingSize(), (CGSize{144, 72}));
    // Fitting lays nothing out.
    EXPECT_EQ(a->frame(), CGRect::zero());
    // A frame is not a minimum: a view of 30×30 with no content and no constraints fits into
    // nothing.
    EXPECT_EQ(std::make_shared<NSView>(CGRect(0, 0, 30, 30))->fittingSize(), (CGSize{0, 0}));
}

TEST_F(LayoutEngineTest, RemovingAViewTakesItsConstraintsWithTheTreeItLeft) {
    auto a = add(CGSize{50, 10});
    auto b = add(CGSize{50, 10});
    auto inner = std::make_shared<SizedView>(CGSize{20, 5});
    a->addSubview(inner);
    // The three constraints differ in what a's removal does to them: the first two cross the
    // boundary of the removed subtree, and the third has both ends inside it. Before the removal
    // b's x is 3 + 50 + 4 = 57.
    auto toRoot = a->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 3);
    auto between = b->leadingAnchor().constraintEqualTo(a->trailingAnchor(), 4);
    auto insideA = inner->leadingAnchor().constraintEqualTo(a->leadingAnchor(), 6);
    NSLayoutConstraint::activate({toRoot, between, insideA});
    window.layoutIfNeeded();
    EXPECT_EQ(b->frame().minX(), 57);
    a->removeFromSuperview();
    EXPECT_FALSE(toRoot->isActive());
    EXPECT_FALSE(between->isActive());  // held by b, which stayed
    EXPECT_TRUE(insideA->isActive());
    // Had the link from b to a survived the removal, it would compete with this one; b lands on 9
    // with nothing left out.
    b->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 9)->setActive(true);
    window.layoutIfNeeded();
    EXPECT_EQ(b->frame().minX(), 9);
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    // Back in the window, only what it kept takes part.
    content()->addSubview(a);
    window.layoutIfNeeded();
    EXPECT_EQ(b->frame().minX(), 9);
    EXPECT_EQ(inner->frame().minX(), 6);
}

// The crossing constraints a removal drops are found from the removed subtree: one held by a
// view that stays and naming a view deep inside goes; one held by a view of another tree stays.
TEST_F(LayoutEngineTest, ARemovalDropsConstraintsNamingItsDeepViewsFromTheTreeItLeftOnly) {
    auto a = add(CGSize{50, 10});
    auto b = add(CGSize{50, 10});
    auto middle = std::make_shared<SizedView>(CGSize{30, 8});
    auto deep = std::make_shared<SizedView>(CGSize{20, 5});
    a->addSubview(middle);
    middle->addSubview(deep);
    // Never added to the window, so it shares no ancestor with deep. A constraint between the two
    // can still be active, and a's removal must leave it alone.
    auto elsewhere = std::make_shared<SizedView>(CGSize{10, 10});
    std::shared_ptr<NSLayoutConstraint> fromGone;
    {
        // The holder is destroyed at the end of this block while the test's pointer keeps the
        // constraint itself alive. The later removal of deep's subtree thus meets a constraint
        // whose one end no longer exists.
        auto gone = std::make_shared<SizedView>(CGSize{10, 10});
        fromGone = gone->topAnchor().constraintEqualTo(deep->topAnchor());
        fromGone->setActive(true);
    }
    auto heldByB = b->topAnchor().constraintEqualTo(deep->bottomAnchor(), 2);
    auto heldByRoot = content()->bottomAnchor().constraintGreaterThanOrEqualTo(middle->bottomAnchor());
    auto fromOtherTree = elsewhere->widthAnchor().constraintEqualTo(deep->widthAnchor());
    auto deepToRoot = deep->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 1);
    auto withinDeep = deep->leadingAnchor().constraintEqualTo(middle->leadingAnchor(), 2);
    auto deepToA = deep->topAnchor().constraintEqualTo(a->topAnchor());
    NSLayoutConstraint::activate({heldByB, heldByRoot, fromOtherTree, deepToRoot, withinDeep, deepToA});
    a->removeFromSuperview();
    EXPECT_FALSE(heldByB->isActive());
    EXPECT_FALSE(heldByRoot->isActive());
    EXPECT_FALSE(deepToRoot->isActive());
    EXPECT_TRUE(fromOtherTree->isActive());
    EXPECT_TRUE(withinDeep->isActive());
    EXPECT_TRUE(deepToA->isActive());
    EXPECT_TRUE(fromGone->isActive());  // its holder is gone, so it was in no tree
    EXPECT_EQ(b->constraints().size(), 0u);
    // Moving a deactivated one's second item again finds nothing left to drop.
    content()->addSubview(a);
    a->removeFromSuperview();
    EXPECT_TRUE(fromOtherTree->isActive());
    EXPECT_TRUE(deepToA->isActive());
}

// Setting the subviews reorders those that stay without taking them out: their constraints to
// the rest of the window stay and the container hears of no removal; a view left out leaves
// as by removeFromSuperview, a new one comes in from wherever it was.
TEST_F(LayoutEngineTest, SettingTheSubviewsReordersTheViewsThatStayWithoutRemovingThem) {
    class Container : public NSView {
    public:
        // Records each removal the container is told about; the raw pointers stay valid because
        // the test holds the views.
        void willRemoveSubview(NSView& subview) override { removed.push_back(&subview); }
        std::vector<NSView*> removed;
    };
    auto box = add<Container>();
    auto a = std::make_shared<SizedView>(CGSize{10, 10});
    auto b = std::make_shared<SizedView>(CGSize{10, 10});
    auto c = std::make_shared<SizedView>(CGSize{10, 10});
    for (const auto& v : {a, b, c}) box->addSubview(v);
    auto other = add(CGSize{10, 10});
    auto moved = std::make_shared<SizedView>(CGSize{10, 10});
    other->addSubview(moved);
    // These constraints reach from a subview out past the box, so taking the subview out even for
    // a moment would switch them off. Their state therefore shows whether a reordering went
    // through a removal.
    auto aToRoot = a->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 3);
    auto cToRoot = content()->topAnchor().constraintEqualTo(c->topAnchor());
    auto bToRoot = b->leadingAnchor().constraintEqualTo(content()->leadingAnchor(), 5);
    NSLayoutConstraint::activate({aToRoot, cToRoot, bToRoot});

    // One call covers three cases: c and a stay and change places, b is left out, and moved comes
    // in from another superview.
    box->setSubviews({c, moved, a});
    ASSERT_EQ(box->subviews().size(), 3u);
    EXPECT_EQ(box->subviews()[0], c);
    EXPECT_EQ(box->subviews()[1], moved);
    EXPECT_EQ(box->subviews()[2], a);
    EXPECT_EQ(box->removed, (std::vector<NSView*>{b.get()}));
    EXPECT_TRUE(aToRoot->isActive());
    EXPECT_TRUE(cToRoot->isActive());
    EXPECT_FALSE(bToRoot->isActive());
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(moved->superview(), box.get());
    EXPECT_TRUE(other->subviews().empty());
    // A view cannot hold its own ancestor.
    box->setSubviews({a, content()});
    EXPECT_EQ(box->subviews(), (std::vector<std::shared_ptr<NSView>>{a}));
    EXPECT_TRUE(aToRoot->isActive());
}

// A layout() that removes a later view of the pass: the pass goes on safely.
TEST_F(LayoutEngineTest, ALayoutThatRemovesViewsLeavesThePassSound) {
    class Pruning : public NSView {
    public:
        void layout() override {
            // After this call and the reset below, the test and the tree hold no strong pointer to
            // the victim, in the middle of a pass that still had to reach it.
            if (victim) victim->removeFromSuperview();
            victim.reset();
        }
        std::shared_ptr<NSView> victim;
    };
    auto pruning = std::make_shared<Pruning>();
    content()->addSubview(pruning);
    std::weak_ptr<NSView> gone;
    {
        auto victim = std::make_shared<SizedView>(CGSize{10, 10});
        content()->addSubview(victim);
        pruning->victim = victim;
        gone = victim;
    }
    window.layoutIfNeeded();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(content()->subviews().size(), 1u);
}

TEST_F(LayoutEngineTest, WhatALayoutCallAddsIsPlacedInTheSamePass) {
    // A view that, on its first layout, adds a subview pinned to it (as a popover controller
    // adds its background).
    class Growing : public NSView {
    public:
        void layout() override {
            // The view is laid out again because of the subview it adds. Without this guard every
            // call would add another one and ask for yet another round.
            if (added) return;
            added = std::make_shared<NSView>();
            addSubview(added);
            added->setTranslatesAutoresizingMaskIntoConstraints(false);
            NSLayoutConstraint::activate({added->leadingAnchor().constraintEqualTo(leadingAnchor(), 5),
                                          added->trailingAnchor().constraintEqualTo(trailingAnchor(), -5),
                                          added->topAnchor().constraintEqualTo(topAnchor(), 5),
                                          added->bottomAnchor().constraintEqualTo(bottomAnchor(), -5)});
        }
        std::shared_ptr<NSView> added;
    };
    auto growing = add<Growing>();
    // The view keeps translating its mask, so this frame is what the new subview is solved
    // against: 100 − 2·5 = 90 by 50 − 2·5 = 40, at (5, 5) in its coordinates.
    growing->setFrame(CGRect(10, 10, 100, 50));
    window.layoutIfNeeded();
    ASSERT_TRUE(growing->added);
    EXPECT_EQ(growing->added->frame(), CGRect(5, 5, 90, 40));
    EXPECT_EQ(growing->layoutCount(), 2u) << "once more for the change it made";

    // A view that asks again at every layout is laid out a bounded number of times.
    class Restless : public NSView {
    public:
        // Marks itself again each time, so the rounds can end only by a limit. The checks below
        // leave the exact number open: at least one repeat, at most eight calls.
        void layout() override { setNeedsLayout(true); }
    };
    auto restless = add<Restless>();
    window.layoutIfNeeded();
    EXPECT_GE(restless->layoutCount(), 2u);
    EXPECT_LE(restless->layoutCount(), 8u);
}

TEST_F(LayoutEngineTest, AFrameSetInLayoutIsSolvedInTheSamePass) {
    // A view that frames its own subview in layout(), as a panel insetting its content does.
    // The subview's layout() comes later in the same round and clears its mark, so the move
    // itself must bring the next round: the constrained child follows the new frame.
    class Framing : public NSView {
    public:
        // Reads the bounds the solve has just given this view. The inner view translates its mask,
        // so the frame set here becomes the required input of the next round's solve.
        void layout() override { inner->setFrame(bounds().insetBy(10, 10)); }
        std::shared_ptr<NSView> inner = std::make_shared<NSView>();
    };
    auto framing = add<Framing>();
    framing->setTranslatesAutoresizingMaskIntoConstraints(false);
    pin(framing, 0);
    framing->addSubview(framing->inner);
    auto child = std::make_shared<SizedView>();
    framing->inner->addSubview(child);
    NSLayoutConstraint::activate({child->leadingAnchor().constraintEqualTo(framing->inner->leadingAnchor()),
                                  child->trailingAnchor().constraintEqualTo(framing->inner->trailingAnchor()),
                                  child->topAnchor().constraintEqualTo(framing->inner->topAnchor()),
                                  child->bottomAnchor().constraintEqualTo(framing->inner->bottomAnchor())});
    runtime.runUntilIdle();
    EXPECT_EQ(framing->inner->frame(), CGRect(10, 10, 380, 280));
    EXPECT_EQ(child->frame(), CGRect(0, 0, 380, 280));
    // The shrink goes through both steps again: the framing view becomes 200×100, inner 180×80,
    // and the child must end on inner's new size, not the one before it.
    window.setContentSize(CGSize{200, 100});
    runtime.runUntilIdle();
    EXPECT_EQ(child->frame(), CGRect(0, 0, 180, 80));
}

TEST_F(LayoutEngineTest, ViewsNoConstraintNamesFollowTheirSuperviewByTheirMasks) {
    // Below a constrained box that grows from 380×280 to 580×480: a view that keeps its frame,
    // with a subview of its own, and one that stretches with the box (when the box resizes its
    // subviews), with a subview that keeps to its right edge. Without a flexible margin a view
    // keeps its distance from the top of its superview.
    class Flipped : public NSView {
    public:
        bool isFlipped() const override { return true; }
    };
    // The expected frames are those after the box has grown. In an unflipped box the kept view's
    // top distance is 280 − 20 − 30 = 230, so y becomes 480 − 230 − 30 = 220; in a flipped one y
    // already is the top distance and stays 20. When the box does not resize its subviews, stretch
    // keeps 380×280 and its top, which puts y at 200 or 0. The edge view moves from 330 to 530
    // only when stretch widens by 200.
    struct Row {
        bool flipped;
        bool autoresizes;
        CGRect kept, stretch, edge;
    };
    const Row rows[] = {
        {false, true, CGRect(5, 480 - 230 - 30, 50, 30), CGRect(0, 0, 580, 480), CGRect(530, 0, 50, 20)},
        {true, true, CGRect(5, 20, 50, 30), CGRect(0, 0, 580, 480), CGRect(530, 0, 50, 20)},
        {false, false, CGRect(5, 480 - 230 - 30, 50, 30), CGRect(0, 200, 380, 280), CGRect(330, 0, 50, 20)},
        {true, false, CGRect(5, 20, 50, 30), CGRect(0, 0, 380, 280), CGRect(330, 0, 50, 20)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.flipped ? "flipped" : "unflipped") + (row.autoresizes ? ", resizing" : ""));
        // The previous row left the window at 600×500, so the starting size is restored first.
        window.setContentSize(CGSize{400, 300});
        const std::shared_ptr<NSView> box = row.flipped ? std::make_shared<Flipped>() : std::make_shared<NSView>();
        box->setAutoresizesSubviews(row.autoresizes);
        content()->addSubview(box);
        box->setTranslatesAutoresizingMaskIntoConstraints(false);
        pin(box, 10);
        window.layoutIfNeeded();
        ASSERT_EQ(box->frame(), CGRect(10, 10, 380, 280));

        // The subviews join once the box has its 380×280, the size their frames are written
        // against.
        auto kept = std::make_shared<NSView>(CGRect(5, 20, 50, 30));
        auto inner = std::make_shared<NSView>(CGRect(2, 3, 10, 10));
        inner->setAutoresizingMask(NSView::widthSizable);  // its superview never changes size
        kept->addSubview(inner);
        auto stretch = std::make_shared<NSView>(CGRect(0, 0, 380, 280));
        stretch->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
        auto edge = std::make_shared<NSView>(CGRect(330, 0, 50, 20));
        edge->setAutoresizingMask(NSView::minXMargin | NSView::maxYMargin);
        stretch->addSubview(edge);
        box->addSubview(kept);
        box->addSubview(stretch);
        window.layoutIfNeeded();
        EXPECT_EQ(kept->frame(), CGRect(5, 20, 50, 30));
        EXPECT_EQ(stretch->frame(), CGRect(0, 0, 380, 280));

        window.setContentSize(CGSize{600, 500});
        window.layoutIfNeeded();
        ASSERT_EQ(box->frame(), CGRect(10, 10, 580, 480));
        EXPECT_EQ(kept->frame(), row.kept);
        EXPECT_EQ(inner->frame(), CGRect(2, 3, 10, 10));
        EXPECT_EQ(stretch->frame(), row.stretch);
        EXPECT_EQ(edge->frame(), row.edge);
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
        // Takes the box out together with its pins, so the next row starts with an empty content
        // view.
        box->removeFromSuperview();
    }
}

TEST_F(LayoutEngineTest, AViewAConstraintNamesIsSolvedBelowAViewThatFramesItsSubviews) {
    auto framer = add<NSView>();
    framer->setFrame(CGRect(0, 0, 200, 100));
    // With this off, the framer does not resize its subviews by their masks. The deep view below
    // it still has to give the constraints a correct position as soon as one names it.
    framer->setAutoresizesSubviews(false);
    auto group = std::make_shared<NSView>(CGRect(10, 10, 100, 50));
    framer->addSubview(group);
    auto deep = std::make_shared<NSView>(CGRect(20, 5, 30, 10));
    group->addSubview(deep);
    // This pass runs while no constraint names deep, so naming it afterwards must take effect even
    // though an earlier pass had no reason to consider it.
    window.layoutIfNeeded();
    EXPECT_EQ(deep->frame(), CGRect(20, 5, 30, 10));

    // Named by a constraint only after a pass that found nothing naming it.
    auto follower = add(CGSize{40, 10});
    const std::vector<std::shared_ptr<NSLayoutConstraint>> follow = {
        follower->leadingAnchor().constraintEqualTo(deep->trailingAnchor(), 4),
        follower->topAnchor().constraintEqualTo(deep->topAnchor())};
    NSLayoutConstraint::activate(follow);
    // The leading edge is deep's right edge plus the constant, 60 + 4 = 64. The tops align at 25,
    // so a height of 10 gives y = 15.
    window.layoutIfNeeded();
    // deep spans x 30…60 and y 15…25 of the unflipped content view.
    EXPECT_EQ(follower->frame(), CGRect(64, 15, 40, 10));
    // In content coordinates deep now spans x 50…80 and y 35…45, hence 80 + 4 = 84 and 45 − 10 =
    // 35 for the follower.
    deep->setFrameOrigin(CGPoint{40, 25});
    window.layoutIfNeeded();
    EXPECT_EQ(deep->frame(), CGRect(40, 25, 30, 10));
    EXPECT_EQ(follower->frame(), CGRect(84, 35, 40, 10));

    // No longer named: both keep where they are.
    NSLayoutConstraint::deactivate(follow);
    deep->setFrameOrigin(CGPoint{0, 0});
    window.layoutIfNeeded();
    EXPECT_EQ(deep->frame(), CGRect(0, 0, 30, 10));
    EXPECT_EQ(follower->frame(), CGRect(84, 35, 40, 10));
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
}

TEST_F(LayoutEngineTest, ViewsASuperviewFramesInItsLayoutAreLaidOutInTheSamePass) {
    class Counting : public NSView {
    public:
        using NSView::NSView;
        void layout() override { ++ownLayouts; }
        int ownLayouts = 0;
    };
    // Frames its two halves itself, as a hosting view frames what it shows.
    class Halves : public NSView {
    public:
        Halves() {
            // Leaves the halves' frames to layout() alone; mask resizing would otherwise move them
            // as well when this view changes size.
            setAutoresizesSubviews(false);
            setTranslatesAutoresizingMaskIntoConstraints(false);
        }
        void layout() override {
            const CGRect b = bounds();
            left->setFrame(CGRect(0, 0, b.width() / 2, b.height()));
            right->setFrame(CGRect(b.width() / 2, 0, b.width() / 2, b.height()));
        }
        std::shared_ptr<Counting> left = std::make_shared<Counting>();
        std::shared_ptr<Counting> right = std::make_shared<Counting>();
    };
    auto halves = add<Halves>();
    halves->addSubview(halves->left);
    halves->addSubview(halves->right);
    auto cell = std::make_shared<Counting>(CGRect(1, 1, 5, 5));
    halves->right->addSubview(cell);
    pin(halves, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(halves->left->frame(), CGRect(0, 0, 200, 300));
    EXPECT_EQ(halves->right->frame(), CGRect(200, 0, 200, 300));
    // The first turn may take more than one round, so the test records the counts here and checks
    // only what the resize adds.
    const int leftLayouts = halves->left->ownLayouts, rightLayouts = halves->right->ownLayouts;
    const int cellLayouts = cell->ownLayouts;

    window.setContentSize(CGSize{200, 100});
    runtime.runUntilIdle();
    EXPECT_EQ(halves->left->frame(), CGRect(0, 0, 100, 100));
    EXPECT_EQ(halves->right->frame(), CGRect(100, 0, 100, 100));
    EXPECT_EQ(cell->frame(), CGRect(1, 1, 5, 5));
    // Exactly one more call each: the halves are framed from inside their superview's layout(),
    // and that must neither miss their own layout() nor run it twice.
    EXPECT_EQ(halves->left->ownLayouts, leftLayouts + 1);
    EXPECT_EQ(halves->right->ownLayouts, rightLayouts + 1);
    EXPECT_EQ(cell->ownLayouts, cellLayouts) << "its frame never changed";
}

TEST(NSLayoutConstraintTest, AxesAndKindsNeverMix) {
    ManualRuntime runtime;
    auto v = std::make_shared<NSView>();
    using A = NSLayoutConstraint::Attribute;
    using R = NSLayoutConstraint::Relation;
    // The rejected pairs are a width with a height, a horizontal edge with a vertical one, and an
    // edge with a dimension of the same axis. The last one is an edge with a constant and no
    // second item: a position needs something to be measured from, whereas a dimension, as in the
    // height made below, can stand on a constant alone.
    EXPECT_THROW(NSLayoutConstraint::make(v, A::width, R::equal, v, A::height, 1, 0), std::invalid_argument);
    EXPECT_THROW(NSLayoutConstraint::make(v, A::left, R::equal, v, A::top, 1, 0), std::invalid_argument);
    EXPECT_THROW(NSLayoutConstraint::make(v, A::left, R::equal, v, A::width, 1, 0), std::invalid_argument);
    EXPECT_THROW(NSLayoutConstraint::make(v, A::top, R::equal, nullptr, A::notAnAttribute, 1, 10),
                 std::invalid_argument);
    auto c = NSLayoutConstraint::make(v, A::height, R::greaterThanOrEqual, nullptr, A::notAnAttribute, 1, 10);
    EXPECT_FALSE(c->isActive());
    // Priorities are clamped to 1…1000 instead of being rejected: 5000 becomes 1000 and 0 becomes
    // 1.
    c->setPriority(5000);
    EXPECT_EQ(c->priority(), 1000);
    c->setPriority(0);
    EXPECT_EQ(c->priority(), 1);
    // With no second item the view itself holds the constraint, and its list follows the active
    // state: one entry while active, none after.
    c->setActive(true);
    EXPECT_EQ(v->constraints().size(), 1u);
    c->setActive(false);
    EXPECT_TRUE(v->constraints().empty());
}

}  // namespace
}  // namespace quillet
