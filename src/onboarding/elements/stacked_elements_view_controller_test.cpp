/*
 * Tests onboarding pages and their elements, largely by laying a page out in a 400 by 300 window
 * and comparing frames, gravity areas and layer state. The fixture's host loads the page, puts its
 * root view into the window and fails on any constraint conflict. Entrance tests then call
 * viewDidAppear themselves and step the simulated clock, which lets them look at the fades halfway
 * through. The default insets leave a stack of 320 by 240, and the expected frames build on that.
 */
#include "onboarding/elements/stacked_elements_view_controller.h"

#include <gtest/gtest.h>

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_image_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"
#include "ui/not_clipping_view.h"

namespace quillet {
namespace {

using Gravity = NSStackView::Gravity;

// A fixed-size view as an element, with its own gravity and shared properties.
std::shared_ptr<const CustomViewElement> box(CGFloat width, CGFloat height, std::optional<Gravity> gravity,
                                             StackedElementSharedProperties shared = {}, bool notClipping = false) {
    auto view = std::make_shared<NSView>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A wish, so the stack may stretch it.
    const auto wish = view->widthAnchor().constraintEqualToConstant(width);
    // At 500 the width gives way to the required constraints for stretching and fixed widths, and
    // decides only where neither applies. A required one would clash with the 320 of the stack and
    // show up in host as an unsatisfied constraint.
    wish->setPriority(500);
    wish->setActive(true);
    view->heightAnchor().constraintEqualToConstant(height)->setActive(true);
    return std::make_shared<const CustomViewElement>(view, shared, gravity, notClipping);
}

// An element that makes no view.
class Absent final : public StackedElement {
public:
    StackedElementSharedProperties sharedProperties() const override { return {}; }
    std::shared_ptr<NSView> makeView() const override { return nullptr; }
    std::optional<Gravity> gravity() const override { return Gravity::top; }
};

// A page that keeps some elements at their own width.
class NarrowPage final : public StackedElementsViewController {
public:
    using StackedElementsViewController::StackedElementsViewController;
    // Compares addresses, so the pointer must be to the very object in the page's list. While it
    // is null, all elements are stretched.
    bool shouldStretchToFullWidth(const StackedElement& element) const override { return &element != narrow; }
    const StackedElement* narrow = nullptr;
};

// A page that builds only once it appears, fading its elements in.
class EntrancePage final : public StackedElementsViewController {
public:
    // Animations are on and the build at load is off, so the views come from the build that
    // viewDidAppear queues, the one with a start time.
    EntrancePage(StackedElements elements) : StackedElementsViewController(std::move(elements), true) {}
    bool buildsViewsOnLoad() const override { return false; }
};

class StackedElementsTest : public sim::SimTest {
protected:
    // The page's view in a window of 400 x 300, laid out.
    void host(StackedElementsViewController& page) {
        window = std::make_unique<NSWindow>(CGRect(0, 0, 400, 300), NSWindow::borderless);
        // Asking for the view loads it, and with it builds the elements, unless the page waits
        // until it appears.
        const auto& root = page.view();
        root->setFrame(CGRect(0, 0, 400, 300));
        window->setContentView(root);
        window->layoutIfNeeded();
        EXPECT_EQ(window->unsatisfiedConstraintCount(), 0);
    }
    // Lives longer than the page, which is a local of the test, so at the end the root view is
    // still there when its controller is gone.
    std::unique_ptr<NSWindow> window;
};

TEST_F(StackedElementsTest, ElementsJoinTheAreaBeforeThemAndKeepTheirInsets) {
    // B and D name no area, so B has to follow A into the top and D has to follow C into the
    // bottom.
    const auto a = box(50, 20, Gravity::top), b = box(50, 30, std::nullopt), c = box(50, 40, Gravity::bottom),
               d = box(50, 10, std::nullopt);
    StackedElementsViewController page({a, b, std::make_shared<Absent>(), c, d}, false);
    host(page);
    const auto& stack = *page.stackView();
    // The width is 400 less 40 on either side, the height 300 less 40 above and 20 below.
    EXPECT_EQ(stack.frame(), CGRect(40, 20, 320, 240)) << "40 above, left and right, 20 below";
    ASSERT_EQ(stack.arrangedSubviews().size(), 4u) << "the element without a view is left out";
    EXPECT_EQ(stack.views(Gravity::top), (std::vector<std::shared_ptr<NSView>>{a->view, b->view}));
    EXPECT_EQ(stack.views(Gravity::bottom), (std::vector<std::shared_ptr<NSView>>{c->view, d->view}));
    // Top down in y-up coordinates: A at the stack's top, D at its bottom.
    EXPECT_EQ(a->view->frame(), CGRect(0, 220, 320, 20)) << "stretched to the stack's width";
    // A fills 220 to 240, so B with its 30 points starts at 190. D fills 0 to 10 and C stands on
    // it up to 50, which leaves the free 140 points between the two areas.
    EXPECT_EQ(b->view->frame(), CGRect(0, 190, 320, 30));
    EXPECT_EQ(c->view->frame(), CGRect(0, 10, 320, 40));
    EXPECT_EQ(d->view->frame(), CGRect(0, 0, 320, 10));
    EXPECT_TRUE(page.viewsBuilt());
    EXPECT_TRUE(page.animationsComplete()) << "no entrance without animations";
}

TEST_F(StackedElementsTest, AFixedWidthIsNeverStretchedAndAPageMayKeepIntrinsicWidths) {
    const auto fixed = box(50, 20, Gravity::top, {StackedElementSharedProperties{120, std::nullopt, 0, 0}});
    const auto own = box(70, 20, std::nullopt);
    NarrowPage page({fixed, own}, false);
    page.narrow = own.get();
    host(page);
    // The required 120 beats both the box's own wish for 50 and the stretch to 320.
    EXPECT_EQ(fixed->view->frame().width(), 120);
    // Neither fixed nor stretched, this box falls back on its wish.
    EXPECT_EQ(own->view->frame().width(), 70);
}

TEST_F(StackedElementsTest, AnEntranceFadesEachViewInAtItsDelayAndAForwardPressCompletesIt) {
    // Counted from the start, the fades run from 0.4 to 1.0 s and from 1.0 to 1.5 s. The checks at
    // 0.7 and 1.1 s therefore catch first the one and then the other partway.
    const auto first =
        box(50, 20, Gravity::top, {StackedElementSharedProperties{std::nullopt, std::nullopt, 0.4, 0.6}});
    const auto last = box(50, 20, std::nullopt, {StackedElementSharedProperties{std::nullopt, std::nullopt, 1.0, 0.5}});
    EntrancePage page({first, last});
    host(page);
    EXPECT_FALSE(page.viewsBuilt());
    page.viewDidAppear();
    // Repeated before the queue has run, so this call meets the flag for a queued build and not
    // the one for finished views.
    page.viewDidAppear();
    runtime.runUntilIdle();
    ASSERT_TRUE(page.viewsBuilt());
    // Reads the presented value, because the layer's own opacity stays 0 for the whole fade.
    const auto opacity = [](const CustomViewElement& element) { return element.view->layer()->presentation().opacity; };
    EXPECT_EQ(opacity(*first), 0);
    EXPECT_EQ(opacity(*last), 0);
    runtime.advance(fromSeconds(0.7));
    EXPECT_GT(opacity(*first), 0);
    EXPECT_LT(opacity(*first), 1);
    EXPECT_EQ(opacity(*last), 0) << "its own delay, not after the first";
    // Now 1.1 s in: the first fade is over and must hold its end value, while the last is 0.1 s
    // into its 0.5 s.
    runtime.advance(fromSeconds(0.4));
    EXPECT_EQ(opacity(*first), 1);
    EXPECT_GT(opacity(*last), 0);
    EXPECT_FALSE(page.animationsComplete());

    EXPECT_FALSE(page.shouldGoForward()) << "the first press only completes the entrance";
    EXPECT_TRUE(page.animationsComplete());
    EXPECT_EQ(opacity(*first), 1);
    EXPECT_EQ(opacity(*last), 1);
    // An opacity of 1 is not enough: a fade left attached would go on covering the layer's own
    // value.
    EXPECT_TRUE(last->view->layer()->animationKeys().empty());
    EXPECT_TRUE(page.shouldGoForward());
}

TEST_F(StackedElementsTest, TheLastFadeEndsTheEntrance) {
    // A single element is also the last one, so its fade carries the delegate. It stops at 0.5 s,
    // and the clock is moved to 0.6 s.
    const auto only = box(50, 20, Gravity::top, {StackedElementSharedProperties{std::nullopt, std::nullopt, 0, 0.5}});
    EntrancePage page({only});
    host(page);
    page.viewDidAppear();
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.6));
    runtime.runUntilIdle();
    EXPECT_TRUE(page.animationsComplete());
    EXPECT_TRUE(page.shouldGoForward());
}

TEST_F(StackedElementsTest, WrappersKeepTheirInnerViewAndItsClipping) {
    const auto plain = box(60, 20, Gravity::bottom, {StackedElementSharedProperties{80, 20, 0.2, 0.3}});
    const auto unclipped = box(60, 20, Gravity::top, {}, true);
    const auto absent = std::make_shared<Absent>();
    struct Row {
        std::shared_ptr<const StackedElement> element;
        bool makesView;
        bool notClipping;
    };
    // Clipping follows the inner view and not the kind of wrapper, so both wrappers appear with a
    // plain and with an unclipped inner view. Both also appear around an element that makes no
    // view, where they have to answer null.
    const std::vector<Row> rows = {
        {std::make_shared<AlignedElement>(plain, nullptr, AlignedElement::Alignment::center), true, false},
        {std::make_shared<AlignedElement>(unclipped, nullptr, AlignedElement::Alignment::trailing), true, true},
        {std::make_shared<InsetElement>(unclipped, NSEdgeInsets{}, nullptr), true, true},
        {std::make_shared<InsetElement>(plain, NSEdgeInsets{}, nullptr), true, false},
        {std::make_shared<AlignedElement>(absent, nullptr, AlignedElement::Alignment::leading), false, false},
        {std::make_shared<InsetElement>(absent, NSEdgeInsets{}, nullptr), false, false},
        {unclipped, true, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The rows share two stored views, and each call moves one of them into a new container.
        // That does no harm, as only the type of the returned view is checked.
        const auto view = rows[i].element->makeView();
        EXPECT_EQ(view != nullptr, rows[i].makesView) << "row " << i;
        if (view) {
            EXPECT_EQ(dynamic_cast<NotClippingView*>(view.get()) != nullptr, rows[i].notClipping) << "row " << i;
        }
    }
    const AlignedElement aligned(plain, nullptr, AlignedElement::Alignment::center);
    // The inner width of 80 is gone, while the height of 20, the delay of 0.2 and the duration of
    // 0.3 come through.
    EXPECT_EQ(aligned.sharedProperties(), (StackedElementSharedProperties{std::nullopt, 20, 0.2, 0.3}))
        << "no fixed width of its own";
    EXPECT_EQ(aligned.gravity(), Gravity::bottom);
    // An inset element passes everything on, the fixed width of 80 included.
    EXPECT_EQ(InsetElement(plain, {}, nullptr).sharedProperties(), plain->sharedProperties());
    EXPECT_FALSE(SpacerElement(24).gravity());

    // The centred inner view keeps its own width in the full-width container.
    StackedElementsViewController page(
        {std::make_shared<AlignedElement>(box(60, 20, Gravity::top), nullptr, AlignedElement::Alignment::center)},
        false);
    host(page);
    const auto& container = page.stackView()->arrangedSubviews().front();
    EXPECT_EQ(container->frame().width(), 320);
    // Centred in 320, a view of 60 has (320 - 60) / 2 = 130 on each side.
    EXPECT_EQ(container->subviews().front()->frame(), CGRect(130, 0, 60, 20));
}

// A two-frame image made in code.
NSImage animatedImage(std::size_t frames) {
    std::vector<CGImage> images;
    for (std::size_t i = 0; i < frames; ++i) {
        auto context = CGContext::bitmap(8, 8, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        // Gives every frame its own grey: 0, 0.5 and 1 for the three frames that are the largest
        // number used here.
        context->setFillColor(CGColor::gray(static_cast<CGFloat>(i) / 2, 1));
        context->fill(CGRect(0, 0, 8, 8));
        images.push_back(*context->makeImage());
    }
    return *NSImage::animated(std::move(images), CGSize{8, 8});
}

TEST_F(StackedElementsTest, OnlyAnAnimatedImageDrawsAShadow) {
    struct Row {
        std::size_t frames;
        bool drawsShadow;
        bool shadow;
    };
    // The shadow needs both the flag and a second frame: one frame with the flag fails on the
    // count, three without it fail on the flag.
    for (const Row row : {Row{1, true, false}, Row{2, true, true}, Row{3, false, false}}) {
        const ImageElement element(animatedImage(row.frames), row.drawsShadow, Gravity::top, {});
        const auto view = element.makeView();
        auto* imageView = dynamic_cast<NSImageView*>(view.get());
        // Ends the test on a wrong type, since the lines after it read through the pointer.
        ASSERT_TRUE(imageView);
        EXPECT_EQ(imageView->image()->frameCount(), row.frames);
        EXPECT_EQ(imageView->imageAlignment(), NSImageView::ImageAlignment::alignBottom);
        // The layer can be read in all three rows, because makeView turns it on whether or not a
        // shadow is drawn.
        EXPECT_EQ(view->layer()->shadowOpacity() > 0, row.shadow) << row.frames;
        if (row.shadow) {
            EXPECT_EQ(view->layer()->shadowRadius(), 10);
            EXPECT_EQ(view->layer()->shadowOffset(), (CGSize{0, -11}));
        }
    }
    // The frames play on the media clock.
    NSImageView player;
    player.setImage(animatedImage(2));
    const std::size_t now = player.currentFrameIndex();
    // One frame's length is enough to move a two-frame image to its other frame, whichever it was
    // showing.
    runtime.advance(fromSeconds(1 / NSImageView::kFramesPerSecond));
    EXPECT_NE(player.currentFrameIndex(), now);
    // Stopping goes back to the first frame and does not freeze the one on show.
    player.setAnimates(false);
    EXPECT_EQ(player.currentFrameIndex(), 0u);
}

TEST_F(StackedElementsTest, TextFactoriesAndASubstackAreElementsToo) {
    const auto title = TextElement::title("Hello **there**", Gravity::top);
    // The asterisks are markup and must not be left in the text.
    EXPECT_EQ(title->attributedText.string(), "Hello there");
    EXPECT_EQ(title->sharedProperties(), kTextElementProperties);
    EXPECT_TRUE(title->makeView());
    EXPECT_FALSE(TextElement::body("Body", std::nullopt)->gravity());

    NSEdgeInsets insets;
    insets.top = 5;
    // The two areas are independent: the box sits at the top of the nested stack, while the
    // substack as a whole goes to the bottom of the page around it.
    const auto substack = std::make_shared<SubstackElement>(StackedElements{box(40, 10, Gravity::top)}, Gravity::bottom,
                                                            SubstackElement::kDefaultProperties, insets);
    EXPECT_EQ(substack->stackInsets(), insets);
    EXPECT_EQ(substack->makeView(), substack->makeView()) << "its own root view";
    // The nested stack is filled only once makeView has loaded the controller's view, so this has
    // to come after the calls above.
    EXPECT_EQ(substack->stackView()->arrangedSubviews().size(), 1u);
    EXPECT_EQ(StackedElementsViewController::description(StackedElementsViewController::CompletionReason::goForward),
              "goForward");
}

TEST_F(StackedElementsTest, ATextLongerThanThePageIsWideWrapsInsteadOfRunningOut) {
    const auto body = TextElement::body(
        "Quillet suggests how your sentence could go on, right at the caret, in every application you write in.",
        Gravity::top);
    const auto spacer = std::make_shared<const SpacerElement>(10);
    StackedElementsViewController page({body, spacer}, false);
    host(page);
    const auto& text = page.stackView()->arrangedSubviews().front();
    // On one line the sentence would be wider than this; its low sideways resistance lets the
    // stack's 320 win.
    EXPECT_EQ(text->frame().width(), 320) << "no wider than the page";
    // A single line of 20 pt is nowhere near this tall, so the field has to grow in height as its
    // text wraps.
    EXPECT_GT(text->frame().height(), 60) << "several lines of 20 pt";
    // This field is never put on a page, so its intrinsic height is measured without a page width
    // to wrap at.
    const auto one = TextElement::body("Short.", Gravity::top)->makeView();
    EXPECT_LT(one->intrinsicContentSize().height, 40) << "a short text keeps one line";
}

}  // namespace
}  // namespace quillet
