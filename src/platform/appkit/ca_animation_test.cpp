/*
 * Drives layers on a clock that moves only when a test advances it. A test adds an animation, a
 * group or a transition to a layer, steps the time, then compares what the layer presents with its
 * unchanged model value. Ends arrive as queued tasks, so stepping the clock also drains the queue
 * before the delegate's record and the held keys are read. Cross-fades and sliding frames are also
 * drawn into small bitmaps and checked by pixel.
 */
#include "platform/appkit/ca_animation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ca_transaction.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/appkit/ns_view.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

// Records the finished flag of every stop in the order heard, so one comparison checks both how
// often and how the animations stopped.
class Stops final : public CAAnimationDelegate {
public:
    void animationDidStop(const CAAnimation&, bool finished) override { stops.push_back(finished); }
    std::vector<bool> stops;
};

class CAAnimationTest : public ::testing::Test {
protected:
    // Takes a step from the present, not a time since the start. Draining the queue afterwards
    // lets end tasks that have come due erase their animations and call delegates before the next
    // check.
    void advance(double seconds) {
        runtime.advance(fromSeconds(seconds));
        runtime.runUntilIdle();
    }
    // Both ends are given, so the layer's own opacity never supplies a start value. They are
    // doubles because the layer animates opacity as a double.
    CABasicAnimation fade(double from, double to) const {
        CABasicAnimation animation("opacity");
        animation.fromValue = from;
        animation.toValue = to;
        animation.duration = 1;
        return animation;
    }
    ManualRuntime runtime;
};

// What an opacity animation from 0.2 to 1 over 1 s, beginning 1 s from now, shows at a time,
// by its fill mode and removal; the model value is 0.5.
TEST_F(CAAnimationTest, ThePresentationFollowsTheClockTheFillModeAndTheRemoval) {
    using Fill = CAAnimation::FillMode;
    struct Row {
        Fill fill;
        bool removed;
        std::vector<std::pair<double, float>> shown;  // (seconds from now, opacity)
    };
    // All rows agree at 1.5 s, half a second into the run: 0.2 + 0.8 × 0.5 = 0.6. They differ only
    // before the beginning at 1 s and after the end at 2 s.
    const std::vector<Row> rows = {
        {Fill::removed, true, {{0.5, 0.5f}, {1.5, 0.6f}, {2.5, 0.5f}}},
        {Fill::backwards, true, {{0.5, 0.2f}, {1.5, 0.6f}, {2.5, 0.5f}}},
        {Fill::forwards, false, {{0.5, 0.5f}, {1.5, 0.6f}, {2.5, 1.0f}}},
        {Fill::both, false, {{0.5, 0.2f}, {1.5, 0.6f}, {2.5, 1.0f}}},
        {Fill::forwards, true, {{0.5, 0.5f}, {1.5, 0.6f}, {2.5, 0.5f}}},  // removed at its end
    };
    for (const Row& row : rows) {
        const auto layer = std::make_shared<CALayer>();
        layer->setOpacity(0.5);
        CABasicAnimation animation = fade(0.2, 1);
        // A begin time above zero is kept as given; zero or less would be replaced by the time of
        // adding.
        animation.beginTime = CACurrentMediaTime() + 1;
        animation.fillMode = row.fill;
        animation.isRemovedOnCompletion = row.removed;
        layer->addAnimation(animation, "fade");
        double at = 0;
        for (const auto& [seconds, opacity] : row.shown) {
            // The row's times count from the adding, so only the difference to the last one is
            // stepped.
            advance(seconds - at);
            at = seconds;
            EXPECT_NEAR(layer->presentation().opacity, opacity, 1e-6)
                << static_cast<int>(row.fill) << " at " << seconds;
        }
        EXPECT_EQ(layer->opacity(), 0.5f) << "the model value stays";
        // An animation that is not removed on completion stays under its key after its end; that
        // is what lets its forward fill go on showing.
        EXPECT_EQ(layer->animationForKey("fade") != nullptr, !row.removed);
    }
}

TEST_F(CAAnimationTest, TheDelegateHearsTheEndOnTheClockOrAnEarlyRemoval) {
    const auto layer = std::make_shared<CALayer>();
    const auto delegate = std::make_shared<Stops>();
    CABasicAnimation animation = fade(0, 1);
    animation.delegate = delegate;
    layer->addAnimation(animation, "a");
    // Just short of the 1 s duration; the next step brings the total to 1.01 s.
    advance(0.99);
    EXPECT_TRUE(delegate->stops.empty());
    advance(0.02);
    EXPECT_EQ(delegate->stops, (std::vector<bool>{true}));

    // The layer holds its own copy and sets the begin time there, so the same object can be added
    // again and starts anew each time.
    layer->addAnimation(animation, "b");
    layer->addAnimation(animation, "b");  // replaces: the first did not finish
    layer->removeAllAnimations();
    // The end tasks of both stopped animations come due here. They look for ids the layer no
    // longer holds, so the delegate hears nothing more.
    advance(2);
    EXPECT_EQ(delegate->stops, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(layer->animationKeys().empty());
}

TEST_F(CAAnimationTest, AReplacementStartsWhereTheOldOneWasAndCurvesEaseAtTheEnds) {
    const auto layer = std::make_shared<CALayer>();
    layer->addAnimation(fade(0, 1), "fade");
    advance(0.5);
    // No start value is given, so the layer fills in what it shows at that moment, 0.5, before it
    // lets the old animation go.
    CABasicAnimation back("opacity");
    back.toValue = 0.0;
    back.duration = 1;
    layer->addAnimation(back, "fade");
    EXPECT_NEAR(layer->presentation().opacity, 0.5, 1e-6);

    CAMediaTimingFunction ease{CAMediaTimingFunction::Name::easeInEaseOut};
    EXPECT_EQ(ease.evaluate(0), 0);
    EXPECT_EQ(ease.evaluate(1), 1);
    EXPECT_NEAR(ease.evaluate(0.5), 0.5, 1e-6);
    // The curve lies below the straight line near its start and above it near its end, and crosses
    // it in the middle by symmetry.
    EXPECT_LT(ease.evaluate(0.1), 0.1);
    EXPECT_GT(ease.evaluate(0.9), 0.9);
}

TEST_F(CAAnimationTest, ShapesBlendTheirPathsAndColours) {
    const auto shape = std::make_shared<CAShapeLayer>();
    shape->setPath(CGPath::roundedRect(CGRect(0, 0, 8, 8), 4, 4));
    shape->setFillColor(CGColor::srgb(0, 0, 0, 1));
    CABasicAnimation path("path");
    path.toValue = CGPath::roundedRect(CGRect(16, 0, 20, 8), 4, 4);
    path.duration = 1;
    CABasicAnimation fill("fillColor");
    // A fill colour may be absent, so its animated value is an optional; a bare colour would be
    // another type than the layer's model value.
    fill.toValue = std::optional<CGColor>(CGColor::srgb(1, 1, 1, 1));
    fill.duration = 1;
    shape->addAnimation(path, "path");
    shape->addAnimation(fill, "fill");
    advance(0.5);
    const CALayer::Presentation shown = shape->presentation();
    // Half way, x goes from 0 to 16 and shows 8, and the width goes from 8 to 20 and shows 14.
    EXPECT_EQ(shown.path.boundingBox(), CGRect(8, 0, 14, 8));
    EXPECT_EQ(shown.fillColor, CGColor::srgb(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(shape->path(), CGPath::roundedRect(CGRect(0, 0, 8, 8), 4, 4)) << "the model path stays";

    // The layer does have a corner radius, but it reports no model value under this key path, and
    // adding returns before anything is held.
    CABasicAnimation unknown("cornerRadius");
    shape->addAnimation(unknown, "radius");
    EXPECT_FALSE(shape->animationForKey("radius")) << "nothing here animates under that path";
}

TEST_F(CAAnimationTest, AnAnimationGroupAnimatesOpacityImplicitlyAndCompletesAfterIt) {
    const auto layer = std::make_shared<CALayer>();
    int completions = 0;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            // Without this flag the group would leave the opacity change unanimated, as the second
            // half of the test shows.
            context.allowsImplicitAnimation = true;
            layer->setOpacity(0);
        },
        [&] { ++completions; });
    EXPECT_EQ(layer->opacity(), 0);
    EXPECT_EQ(layer->presentation().opacity, 1) << "starts where it was";
    // No duration is set, so the context's default applies. The checks at 0.125 s and 0.255 s lie
    // on either side of its end.
    advance(0.125);
    EXPECT_GT(layer->presentation().opacity, 0);
    EXPECT_LT(layer->presentation().opacity, 1);
    EXPECT_EQ(completions, 0);
    advance(0.13);
    EXPECT_EQ(layer->presentation().opacity, 0);
    EXPECT_EQ(completions, 1);

    // Without implicit animation the change shows at once; the completion runs on the next turn.
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext&) { layer->setOpacity(1); }, [&] { ++completions; });
    // Read before the queue is drained: the new value does not wait for the completion.
    EXPECT_EQ(layer->presentation().opacity, 1);
    runtime.runUntilIdle();
    EXPECT_EQ(completions, 2);
    EXPECT_FALSE(NSAnimationContext::current());
}

// A fade from red to blue over 1 s: a standalone layer and a view's backing layer alike show the
// old rendering giving way to the new one, whatever changed (colour and opacity here).
TEST_F(CAAnimationTest, AFadeTransitionCrossFadesThePreviousRenderingIntoTheNewOne) {
    struct Shown {
        std::uint8_t red, blue, alpha;
    };
    // Reads column 5 of row 5, near the middle and away from the edges. The bytes are red, green,
    // blue and alpha, with the colours premultiplied.
    const auto pixelOf = [](const CGImage& image) {
        const std::uint8_t* p = image.pixelData().data() + 5 * image.bytesPerRow() + 5 * image.bytesPerPixel();
        return Shown{p[0], p[2], p[3]};
    };
    for (const bool backing : {false, true}) {
        SCOPED_TRACE(backing ? "a view's backing layer" : "a standalone layer");
        auto view = std::make_shared<NSView>(CGRect(0, 0, 10, 10));
        std::shared_ptr<CALayer> layer;
        if (backing) {
            view->setWantsLayer(true);
            layer = view->layer();
        } else {
            layer = std::make_shared<CALayer>();
            layer->setFrame(CGRect(0, 0, 10, 10));
        }
        // Draws into a fresh bitmap each time, so that no earlier rendering shows through a
        // half-transparent one.
        const auto render = [&] {
            auto context = CGContext::bitmap(10, 10, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
            if (backing) {
                view->displayHierarchy(*context);
            } else {
                layer->render(*context, 1);
            }
            return pixelOf(*context->makeImage());
        };
        layer->setBackgroundColor(CGColor::srgb(1, 0, 0, 1));
        layer->setOpacity(0.5);
        const auto delegate = std::make_shared<Stops>();
        CATransition fade;
        fade.duration = 1;
        fade.delegate = delegate;
        // The old rendering is captured in this call, so the red and the half opacity must be set
        // before it and the new look after it.
        layer->addAnimation(fade, "fadeIn");
        layer->setBackgroundColor(CGColor::srgb(0, 0, 1, 1));
        layer->setOpacity(1);
        EXPECT_TRUE(layer->transitionForKey("fadeIn"));
        EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"fadeIn"});

        // At progress 0 only the captured picture is drawn. Premultiplied red at half opacity is
        // 255 × 0.5, about 128.
        const Shown start = render();
        EXPECT_NEAR(start.red, 128, 2) << "the old rendering, half opaque";
        EXPECT_EQ(start.blue, 0);
        advance(0.5);
        const Shown middle = render();
        // The old half-opaque red drawn at half strength, the new blue at half strength over it.
        EXPECT_NEAR(middle.red, 32, 3);
        // Blue at half strength adds 128. The red beneath was 128 × 0.5 = 64, and half of it shows
        // through: 32.
        EXPECT_NEAR(middle.blue, 128, 3);
        // The old picture has alpha 64 at half strength; the new one adds 128 and lets half of
        // that through: 128 + 32 = 160.
        EXPECT_NEAR(middle.alpha, 160, 3);
        // Reaches the full second, so the end task drops the transition and tells the delegate.
        advance(0.5);
        const Shown end = render();
        EXPECT_EQ(end.red, 0);
        EXPECT_EQ(end.blue, 255);
        EXPECT_EQ(delegate->stops, std::vector<bool>{true});
        EXPECT_FALSE(layer->transitionForKey("fadeIn")) << "gone at its end";
    }
}

TEST_F(CAAnimationTest, ATransitionAddedUnderATakenKeyFadesFromWhatWasShownAndTheOldOneStops) {
    const auto layer = std::make_shared<CALayer>();
    layer->setFrame(CGRect(0, 0, 4, 4));
    layer->setBackgroundColor(CGColor::srgb(1, 0, 0, 1));
    const auto delegate = std::make_shared<Stops>();
    CATransition fade;
    fade.duration = 1;
    fade.delegate = delegate;
    layer->addAnimation(fade, "fade");
    // Set after the capture, so the new rendering is blank and whatever is drawn from here on
    // comes from the fading old picture.
    layer->setOpacity(0);
    advance(0.5);
    // The second capture happens while the first fade is half done: the red at half strength gives
    // an alpha near 128, and the blank new rendering adds nothing.
    layer->addAnimation(fade, "fade");
    EXPECT_EQ(delegate->stops, std::vector<bool>{false});
    const auto shown = layer->runningTransition();
    ASSERT_TRUE(shown && shown->before);
    const std::uint8_t* p = shown->before->pixelData().data();
    EXPECT_NEAR(p[3], 128, 3) << "the half-faded rendering, not the red at full strength";
    // The replacement begins at the time of adding, so its own fade has not moved yet.
    EXPECT_EQ(shown->progress, 0);

    // The local transition has the same name as the fixture's method and hides it, hence the
    // explicit this.
    CABasicAnimation opacity = this->fade(0, 1);
    // Animations and transitions share one set of keys: holding either kind first stops whatever
    // has the key, and the delegate hears that as unfinished.
    layer->addAnimation(opacity, "fade");
    EXPECT_FALSE(layer->transitionForKey("fade")) << "an animation under the key takes its place";
    EXPECT_EQ(delegate->stops, (std::vector<bool>{false, false}));
    layer->removeAllAnimations();
    EXPECT_FALSE(layer->runningTransition());
}
// A standalone layer's frame slides inside an animated transaction and jumps without one, with
// actions disabled, or for a view's own layer.
TEST_F(CAAnimationTest, AStandaloneLayersFrameSlidesInAnAnimatedTransactionOnly) {
    const auto layer = std::make_shared<CALayer>();
    layer->setFrame(CGRect(0, 0, 10, 10));
    EXPECT_FALSE(layer->animationForKey("frame")) << "outside a transaction";
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Moves the layer to x = 100 at once, which becomes the start of the slide below.
    layer->setFrame(CGRect(100, 0, 10, 10));
    CATransaction::commit();
    EXPECT_FALSE(layer->animationForKey("frame")) << "actions disabled";

    bool done = false;
    CATransaction::begin();
    CATransaction::setAnimationDuration(1);
    CATransaction::setCompletionBlock([&] { done = true; });
    layer->setFrame(CGRect(200, 100, 30, 10));
    CATransaction::commit();
    EXPECT_EQ(layer->frame(), CGRect(200, 100, 30, 10)) << "the model value at once";
    advance(0.5);
    // Only bounds are checked, since the transaction's curve is not a straight line and the frame
    // is not exactly half way at 0.5 s.
    const CGRect half = layer->presentation().frame;
    EXPECT_GT(half.minX(), 100);
    EXPECT_LT(half.minX(), 200);
    EXPECT_GT(half.width(), 10);
    EXPECT_LT(half.width(), 30);
    // Drawn where it is shown: the left half of a 400-wide bitmap holds it at 0.5 s.
    layer->setBackgroundColor(CGColor::srgb(1, 0, 0, 1));
    auto context = CGContext::bitmap(400, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    layer->render(*context, 1);
    const auto image = context->makeImage();
    const auto alphaAt = [&](std::size_t x, std::size_t y) {
        return image->pixelData()[y * image->bytesPerRow() + x * image->bytesPerPixel() + 3];
    };
    // The bitmap's rows count from the top while y runs up from the bottom: y = 105 is row 95.
    const auto row = [](CGFloat y) { return static_cast<std::size_t>(200 - y); };
    EXPECT_EQ(alphaAt(static_cast<std::size_t>(half.midX()), row(half.midY())), 255);
    // The point (215, 105) is the middle of the final frame, which spans 200 to 230 by 100 to 110,
    // so a layer drawn at its model frame would cover it.
    EXPECT_EQ(alphaAt(215, row(105)), 0) << "not yet at its end";
    // Brings the total to 1.1 s, past the 1 s slide, so the completion block has run too.
    advance(0.6);
    EXPECT_TRUE(done);
    EXPECT_EQ(layer->presentation().frame, CGRect(200, 100, 30, 10));

    auto view = std::make_shared<NSView>(CGRect(0, 0, 10, 10));
    view->setWantsLayer(true);
    CATransaction::begin();
    CATransaction::setAnimationDuration(1);
    // The transaction is animated just as above, so only the layer's belonging to a view makes the
    // difference.
    view->setFrame(CGRect(0, 0, 50, 50));
    CATransaction::commit();
    EXPECT_FALSE(view->layer()->animationForKey("frame")) << "a view places its own layer";
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Sets no duration: a child whose duration is not above zero spans its whole group.
CABasicAnimation change(const char* keyPath, double from, double to) {
    CABasicAnimation animation(keyPath);
    animation.fromValue = from;
    animation.toValue = to;
    return animation;
}

// The key path must be one the layer has a number for. An unknown path gives an empty optional,
// and a frame or colour holds another type than the double read here.
double shown(const CALayer& layer, std::string_view keyPath) {
    return std::get<double>(*layer.presentationValue(keyPath));
}

// A group of a glow and a scale over 1 s, reversing: its children follow the group's clock.
TEST_F(CAAnimationTest, AGroupRunsItsChildrenOnItsOwnClockReversingAndRepeating) {
    // Reversing makes a pass of 1 s take 2 s. At 1.5 s the scale is half way back, 1.5. With two
    // repeats, 2.25 s is 0.25 s into the second pass, 1.25, and the group ends at 4 s. Endless,
    // 1001 s is 500 passes and 1 s, the turning point, 2.0. A count of 0 runs one pass.
    const struct {
        float repeatCount;
        std::vector<std::pair<double, double>> scale;  // (seconds from now, transform.scale)
        bool ends;
    } rows[] = {
        {0, {{0.25, 1.25}, {1.0, 2.0}, {1.5, 1.5}, {1.999, 1.001}, {2.5, 1.0}}, true},
        {2, {{0.25, 1.25}, {2.25, 1.25}, {3.5, 1.5}, {4.5, 1.0}}, true},
        {HUGE_VALF, {{0.25, 1.25}, {1.5, 1.5}, {100.25, 1.25}, {1001.0, 2.0}}, false},
    };
    for (const auto& row : rows) {
        const auto layer = std::make_shared<CALayer>();
        auto stops = std::make_shared<Stops>();
        CAAnimationGroup group;
        // The layer reports no model value for the last path, so that child is left out of the
        // held copy while the other two stay.
        group.animations = {change("transform.scale", 1, 2), change("shadowOpacity", 0, 1), change("bounds", 0, 1)};
        group.duration = 1;
        group.autoreverses = true;
        group.repeatCount = row.repeatCount;
        group.delegate = stops;
        const double start = CACurrentMediaTime();
        layer->addAnimation(group, "pulse");
        const auto held = layer->animationGroupForKey("pulse");
        ASSERT_TRUE(held);
        EXPECT_EQ(held->animations.size(), 2u) << "a path the layer does not animate is dropped";
        EXPECT_FALSE(layer->animationForKey("pulse")) << "no basic animation under that key";
        for (const auto& [at, scale] : row.scale) {
            // Steps to a time counted from the start, so that rounding in the single steps does
            // not add up over a thousand seconds.
            advance(start + at - CACurrentMediaTime());
            EXPECT_NEAR(shown(*layer, "transform.scale"), scale, 1e-9) << row.repeatCount << " at " << at;
            // The rows reach exactly 1 only after the group is over, when the shadow shows the
            // model value. Until then the glow runs from 0 to 1 as the scale runs from 1 to 2.
            if (scale != 1.0) {
                EXPECT_NEAR(shown(*layer, "shadowOpacity"), scale - 1, 1e-9);
            }
        }
        // An endless group queues no end task, so its delegate hears nothing and its key stays.
        EXPECT_EQ(stops->stops, row.ends ? std::vector<bool>{true} : std::vector<bool>{}) << row.repeatCount;
        EXPECT_EQ(layer->animationKeys().empty(), row.ends);
        EXPECT_EQ(layer->presentation().scale, row.ends ? 1 : shown(*layer, "transform.scale"));
    }
}

// A group's curve shapes its time; each child's own begin and duration take a span of it.
TEST_F(CAAnimationTest, ChildrenTakeTheirSpanOfTheGroupAndItsCurve) {
    const auto layer = std::make_shared<CALayer>();
    // Differs from the child's start value of 0, so the check before its span can tell the
    // animation from the model.
    layer->setShadowRadius(3);
    CAAnimationGroup group;
    CABasicAnimation late = change("shadowRadius", 0, 10);
    // Inside a group the begin time counts from the group's start: this child runs in the second
    // half of the group's time.
    late.beginTime = 0.5;
    late.duration = 0.5;
    group.animations = {late, change("opacity", 0, 1)};
    group.duration = 1;
    group.timingFunction.name = CAMediaTimingFunction::Name::easeInEaseOut;
    group.fillMode = CAAnimation::FillMode::forwards;
    // Together with the forward fill this keeps the end value on show after the group is over.
    group.isRemovedOnCompletion = false;
    layer->addAnimation(group, "g");
    advance(0.25);
    const double eased = CAMediaTimingFunction{CAMediaTimingFunction::Name::easeInEaseOut}.evaluate(0.25);
    EXPECT_NEAR(shown(*layer, "opacity"), eased, 1e-9);
    EXPECT_EQ(shown(*layer, "shadowRadius"), 0) << "before its span: its start value";
    advance(0.5);
    const double at = CAMediaTimingFunction{CAMediaTimingFunction::Name::easeInEaseOut}.evaluate(0.75);
    // The curve bends the group's time first, and the child's span is measured on the bent time.
    // If that is 0.87, the radius is 10 × 0.37 / 0.5 = 7.4.
    EXPECT_NEAR(shown(*layer, "shadowRadius"), 10 * (at - 0.5) / 0.5, 1e-9);
    advance(1);
    EXPECT_EQ(shown(*layer, "shadowRadius"), 10) << "held at its end";
    EXPECT_EQ(layer->presentation().shadowRadius, 10);
}

}  // namespace
}  // namespace quillet
