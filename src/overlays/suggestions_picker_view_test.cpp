/*
 * Checks the suggestion bubble at three levels: the geometry as plain arithmetic, the view with
 * its drawing and background, and the controller and window around it. The geometry tests compare
 * static functions with numbers worked out by hand; endPoints and expectPoints reduce a path to
 * the points its outline passes through. The view tests run on the simulated platform, since they
 * measure text, draw into bitmaps and change the reported system version. They take the expected
 * intrinsic size from the geometry functions instead of repeating its sums. Overlay settings are
 * reset after each view test, so a level set in one does not reach the next.
 */
#include "overlays/suggestions_picker_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "overlays/overlay_text.h"
#include "overlays/overlays_test_support.h"
#include "platform/appkit/cg_context.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Geometry = SuggestionsPickerGeometry;
using Style = Geometry::Style;
using TailEdge = Geometry::TailEdge;

// Where each element of a path ends; an arc's joining line to where the path already is
// counts once.
std::vector<CGPoint> endPoints(const CGPath& path) {
    std::vector<CGPoint> points;
    for (const CGPathElement& e : path.elements()) {
        // The comparison is exact, so only a line of zero length is dropped. The emptiness test
        // comes before back(), which must not be called on an empty vector.
        if (e.type == CGPathElement::Type::addLineToPoint && !points.empty() && points.back() == e.points[0]) continue;
        switch (e.type) {
            case CGPathElement::Type::moveToPoint:
            case CGPathElement::Type::addLineToPoint:
                points.push_back(e.points[0]);
                break;
            case CGPathElement::Type::addQuadCurveToPoint:
                // A quadratic curve stores its control point first and its end second; a cubic
                // curve has two control points before its end at index 2.
                points.push_back(e.points[1]);
                break;
            case CGPathElement::Type::addCurveToPoint:
                points.push_back(e.points[2]);
                break;
            case CGPathElement::Type::closeSubpath:
                // Closing adds no point. The return to the start in the expected lists, such as
                // the last (18, 10), therefore comes from the final corner and not from the close.
                break;
        }
    }
    return points;
}

// Compares point by point in drawing order, so the same outline started elsewhere or run the other
// way round fails. The name tells apart the several paths checked by one test.
void expectPoints(const std::vector<CGPoint>& actual, const std::vector<CGPoint>& expected, const std::string& name) {
    // A differing count ends this helper before the loop could index past the shorter list. It
    // returns only from the helper; the calling test goes on to its next path.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << name << " point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << name << " point " << i;
    }
}

TEST(SuggestionsPickerGeometryTest, TheBodyLeavesTheShadowMarginAndTheTailsRoom) {
    const CGRect bounds(0, 0, 200, 60);
    // The width loses both margins, 200 - 20 = 180, and the height also loses the tail, 60 - 20 -
    // 8 = 32. A tail on top takes its room above the body, so y becomes 10 + 8 = 18 while the size
    // stays the same.
    EXPECT_EQ(Geometry::bodyRect(bounds, TailEdge::bottom, 8), CGRect(10, 10, 180, 32));
    EXPECT_EQ(Geometry::bodyRect(bounds, TailEdge::top, 8), CGRect(10, 18, 180, 32));
    EXPECT_EQ(Geometry::bodyRect(bounds, TailEdge::top, 12), CGRect(10, 22, 180, 28));
    EXPECT_EQ(Geometry::tailSize(Style::emoji), 12);
    EXPECT_EQ(Geometry::tailSize(Style::emojiVertical), 12);
    for (Style style : {Style::normal, Style::verticalList, Style::emojiList}) EXPECT_EQ(Geometry::tailSize(style), 8);
}

TEST(SuggestionsPickerGeometryTest, TheTailStaysClearOfTheCorners) {
    const CGRect wide(0, 0, 200, 60);
    const CGRect narrow(0, 0, 50, 60);
    struct Case {
        std::string name;
        CGRect bounds;
        CGFloat position;
        bool emoji;
        CGFloat expected;
    };
    // The wide body runs from x = 10 to 190, which allows an apex from 26 to 174 with 16 points of
    // clearance, or from 34 to 166 with 24. The narrow body runs from 10 to 40, where the limits
    // would cross (26 and 24), so the position is ignored and the middle, 25, is used. The emoji
    // case 60 points wide crosses in the same way at 34 and 26 and gives 30.
    const Case cases[] = {
        {"0 is the middle", wide, 0, false, 100},
        {"negative is the middle", wide, -5, false, 100},
        {"inside stays", wide, 60, false, 60},
        {"near the left is pulled to 16 points", wide, 15, false, 26},
        {"near the right is pulled to 16 points", wide, 185, false, 174},
        {"emoji styles keep 24 points", wide, 15, true, 34},
        {"emoji styles keep 24 points on the right", wide, 199, true, 166},
        {"a narrow bubble centres the tail", narrow, 3, false, 25},
        {"a narrow emoji bubble centres the tail", CGRect(0, 0, 60, 60), 50, true, 30},
    };
    for (const Case& c : cases) {
        // The tail size of 8 is used for the emoji cases too. It changes only the body's height
        // and, for a top tail, its y, neither of which matters for a horizontal position.
        const CGRect body = Geometry::bodyRect(c.bounds, TailEdge::bottom, 8);
        EXPECT_EQ(Geometry::tailCenterX(c.bounds, c.position, body, c.emoji), c.expected) << c.name;
    }
}

TEST(SuggestionsPickerGeometryTest, TheBubblePathRunsRoundTheBodyWithItsTail) {
    const CGRect body(10, 10, 200, 40);
    // The walk starts after the top left corner and goes along the top, down the right side and
    // back along the bottom. A bottom tail is therefore met from right to left: 100 + 8, the apex
    // at 50 + 8 = 58, then 100 - 8.
    expectPoints(endPoints(Geometry::bubblePath(body, 0, 8, TailEdge::bottom, 100)),
                 {{18, 10},
                  {202, 10},
                  {210, 18},
                  {210, 42},
                  {202, 50},
                  {108, 50},
                  {100, 58},
                  {92, 50},
                  {18, 50},
                  {10, 42},
                  {10, 18},
                  {18, 10}},
                 "tail at the bottom");
    // On the top edge the tail is met from left to right, and its apex points up to 10 - 8 = 2,
    // since y grows downwards here.
    expectPoints(endPoints(Geometry::bubblePath(body, 0, 8, TailEdge::top, 40)),
                 {{18, 10},
                  {32, 10},
                  {40, 2},
                  {48, 10},
                  {202, 10},
                  {210, 18},
                  {210, 42},
                  {202, 50},
                  {18, 50},
                  {10, 42},
                  {10, 18},
                  {18, 10}},
                 "tail on top");
    // The border's outline: inset by a quarter point, the radius smaller by as much; the tail
    // keeps its size.
    expectPoints(endPoints(Geometry::bubblePath(body, 0.25, 12, TailEdge::bottom, 100)),
                 {{22, 10.25},
                  {198, 10.25},
                  {209.75, 22},
                  {209.75, 38},
                  {198, 49.75},
                  {112, 49.75},
                  {100, 61.75},
                  {88, 49.75},
                  {22, 49.75},
                  {10.25, 38},
                  {10.25, 22},
                  {22, 10.25}},
                 "inset");
    // Checked separately because endPoints leaves the closing element out.
    EXPECT_EQ(Geometry::bubblePath(body, 0, 8, TailEdge::bottom, 100).elements().back().type,
              CGPathElement::Type::closeSubpath);
}

TEST(SuggestionsPickerGeometryTest, IntrinsicSizesOfTheThreeLayouts) {
    // The width adds 9 points of padding and 10 of shadow margin on each side to the items, and
    // each standard item also takes 20 + 4 for its badge and gap. The standard height is the
    // 20-point badge, twice 7 of padding, 8 for the tail and twice 10 of margin, which makes 62. A
    // second item adds its own width and badge plus 17 between the two: 92 + 24 + 40 + 17 = 173.
    struct Case {
        std::string name;
        Style style;
        std::vector<CGFloat> widths;
        CGSize expected;
    };
    // Line heights of 15.2 (13 points) and 42.3 (36 points).
    const Case cases[] = {
        {"nothing", Style::normal, {}, {NSView::noIntrinsicMetric, 0}},
        // 18 + 24 + w + 20, no separator.
        {"one suggestion", Style::normal, {30}, {92, 62}},
        {"two suggestions and a separator", Style::normal, {30, 40}, {173, 62}},
        {"vertical list as normal", Style::verticalList, {30, 40}, {173, 62}},
        {"emoji list as normal", Style::emojiList, {30, 40}, {173, 62}},
        {"emoji", Style::emoji, {40, 40}, {136, 95}},
        {"emoji under their badges", Style::emojiVertical, {40, 40}, {140, 123}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Geometry::intrinsicSize(c.style, c.widths, 15.2, 42.3), c.expected) << c.name;
    }
    // A 13-point line taller than the badge sets the height.
    EXPECT_EQ(Geometry::intrinsicSize(Style::normal, {30}, 24.5, 42.3).height, 67);
}

class SuggestionsPickerViewTest : public sim::SimTest {
protected:
    // The settings are reached through static functions and outlive a test, so a changed value has
    // to be put back here. This body runs before the simulated platform of the base class is torn
    // down.
    ~SuggestionsPickerViewTest() override { testing::resetOverlaySettings(); }

    // Draws the picker once, as the window server would.
    static void display(NSView& view) {
        // The pixels are thrown away. What the callers need is the pass itself, which clears the
        // needsDisplay flags of the subviews.
        auto context = CGContext::bitmap(300, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        view.displayHierarchy(*context);
    }
};

TEST_F(SuggestionsPickerViewTest, SetSuggestionsAnswersTheMeasuredSize) {
    SecondarySuggestionsOverlayViewController controller;
    SuggestionsPickerView& picker = *controller.suggestionsPickerView;
    // The style passed with an empty list must not reach the picker either, hence the check that
    // it is still normal.
    EXPECT_EQ(controller.setSuggestions({}, Style::emoji), (CGSize{0, 0}));
    EXPECT_EQ(picker.style(), Style::normal);

    const std::vector<std::string> items = {"their", "there", "they're"};
    const CGSize size = controller.setSuggestions(items, Style::normal);
    const NSFont font = NSFont::systemFont(13);
    std::vector<CGFloat> widths;
    // Each width is rounded up on its own before the sum, as the picker does. Rounding only the
    // total could give a smaller size.
    for (const auto& item : items) widths.push_back(std::ceil(overlay_text::measure(item, font).width));
    EXPECT_EQ(size, Geometry::intrinsicSize(Style::normal, widths, overlay_text::lineHeight(font),
                                            overlay_text::lineHeight(NSFont::systemFont(36))));
    EXPECT_EQ(picker.suggestions(), items);
    // These two styles share the standard layout, so the size must not move. The loop also leaves
    // emojiList as the last style set, which the check after the empty list relies on.
    for (Style same : {Style::verticalList, Style::emojiList}) EXPECT_EQ(controller.setSuggestions(items, same), size);

    // An empty list leaves the picker as it was.
    EXPECT_EQ(controller.setSuggestions({}, Style::emoji), (CGSize{0, 0}));
    EXPECT_EQ(picker.suggestions(), items);
    EXPECT_EQ(picker.style(), Style::emojiList);
}

TEST_F(SuggestionsPickerViewTest, UnchangedSettersDrawNothingNew) {
    auto picker = SuggestionsPickerView::make(CGRect(0, 0, 200, 60));
    picker->setSuggestions({"a", "b"});
    display(*picker);
    // Without this the checks below would prove nothing: a flag still set from construction or
    // from the first list would look like a needless redraw.
    ASSERT_FALSE(picker->contentView->needsDisplay());
    ASSERT_FALSE(picker->borderView->needsDisplay());

    // The last three repeat the default values, which the picker has held since it was made.
    const std::vector<std::function<void()>> same = {
        [&] {
            picker->setSuggestions({"a", "b"});
        },
        [&] { picker->setStyle(Style::normal); },
        [&] { picker->setTailEdge(TailEdge::bottom); },
        [&] { picker->setTailXPosition(0); },
    };
    for (const auto& set : same) set();
    EXPECT_FALSE(picker->contentView->needsDisplay());
    EXPECT_FALSE(picker->borderView->needsDisplay());

    const std::vector<std::function<void()>> changed = {
        [&] {
            picker->setSuggestions({"a", "c"});
        },
        [&] { picker->setStyle(Style::emoji); },
        [&] { picker->setTailEdge(TailEdge::top); },
        [&] { picker->setTailXPosition(40); },
    };
    // The changes build on one another in the same picker. Drawing before each one clears both
    // flags, so a flag found set afterwards belongs to that change alone.
    for (const auto& set : changed) {
        display(*picker);
        set();
        EXPECT_TRUE(picker->contentView->needsDisplay());
        EXPECT_TRUE(picker->borderView->needsDisplay());
    }
}

TEST_F(SuggestionsPickerViewTest, BadgesNumberTheItemsInOrder) {
    for (Style style : {Style::normal, Style::emoji, Style::emojiVertical}) {
        auto picker = SuggestionsPickerView::make();
        picker->setStyle(style);
        picker->setSuggestions({"one", "two", "three"});
        // The picker was made with a zero frame, so it first gets the size it asks for. No window
        // drives it here, which is why layout is called by hand.
        picker->setFrame(CGRect(CGPoint::zero(), picker->intrinsicContentSize()));
        picker->layout();
        auto context = CGContext::bitmap(400, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        // Has to be switched on before drawing, because the test finds the badges by their
        // recorted strings and not by pixels. The items are words without digits, so an exact
        // match on "1" can only be a badge.
        context->setRecordsTextAnnotations(true);
        picker->displayHierarchy(*context);
        const CGImage image = *context->makeImage();
        // Each number lies left of its item's text and right of the one before.
        CGFloat lastX = -1;
        for (const char* n : {"1", "2", "3"}) {
            const auto found = std::find_if(image.textAnnotations().begin(), image.textAnnotations().end(),
                                            [&](const auto& a) { return a.string == n; });
            ASSERT_NE(found, image.textAnnotations().end()) << n;
            EXPECT_GT(found->rect.minX(), lastX) << n;
            lastX = found->rect.minX();
        }
    }
}

TEST_F(SuggestionsPickerViewTest, TheBackgroundFollowsTheSystemVersion) {
    for (bool glass : {false, true}) {
        // The version is set before the picker is made, so that building and laying it out both
        // happen under the same system.
        sim.system().setOperatingSystemVersion(glass ? OperatingSystemVersion{26, 0, 0}
                                                     : OperatingSystemVersion{15, 5, 0});
        auto picker = SuggestionsPickerView::make(CGRect(0, 0, 200, 60));
        picker->setSuggestions({"a"});
        picker->layout();
        EXPECT_FALSE(picker->wantsLayer());
        // Both backgrounds keep the shadow overlay as the last subview, even where it stays
        // hidden.
        EXPECT_EQ(picker->subviews().back(), picker->shadowOverlayView);
        if (glass) {
            ASSERT_TRUE(picker->glassEffectView);
            EXPECT_FALSE(picker->vibrantBackgroundView);
            EXPECT_EQ(picker->glassEffectView->contentView(), picker->contentView);
            EXPECT_EQ(picker->borderView->superview(), picker->glassEffectView.get());
            // The cast gives null for a missing mask as well as for another kind of layer, and the
            // assertion stops the test before the path is read.
            const auto mask = std::dynamic_pointer_cast<CAShapeLayer>(picker->glassEffectView->layer()->mask());
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->path(), picker->bubblePath(0));
            EXPECT_FALSE(picker->shadowOverlayView->isHidden());
            EXPECT_EQ(picker->shadowOverlayView->frame(), picker->bounds());
            // With glass the shadow is cast by the overlay's own sublayer, along the same outline
            // as the mask.
            EXPECT_EQ(picker->shadowOverlayView->shadowSublayer->shadowPath(), picker->bubblePath(0));
            EXPECT_FLOAT_EQ(picker->shadowOverlayView->shadowSublayer->shadowOpacity(), 0.15F);
            EXPECT_EQ(picker->shadowOverlayView->shadowSublayer->shadowOffset(), (CGSize{0, 2}));
        } else {
            ASSERT_TRUE(picker->vibrantBackgroundView);
            EXPECT_FALSE(picker->glassEffectView);
            EXPECT_EQ(picker->vibrantBackgroundView->material(), NSVisualEffectView::Material::hudWindow);
            EXPECT_EQ(picker->vibrantBackgroundView->state(), NSVisualEffectView::State::active);
            EXPECT_EQ(picker->contentView->superview(), picker->vibrantBackgroundView.get());
            const auto& layer = picker->vibrantBackgroundView->layer();
            // Without glass the background view's own layer casts the shadow, so the overlay must
            // be hidden or the bubble would get two. The offset's sign is the opposite of the one
            // used with glass.
            EXPECT_EQ(layer->shadowPath(), picker->bubblePath(0));
            EXPECT_EQ(layer->shadowOffset(), (CGSize{0, -2}));
            EXPECT_EQ(layer->shadowRadius(), 8);
            EXPECT_TRUE(picker->shadowOverlayView->isHidden());
        }
        EXPECT_EQ(picker->contentView->frame(), picker->bounds());
    }
}

TEST_F(SuggestionsPickerViewTest, TheWindowIsAClearClickThroughOverlay) {
    // Set before the window is built, so that the window is created with this level in place.
    OverlaySettings::overlayWindowLevel().setValue(31);
    SecondarySuggestionsOverlayWindow window(CGRect::zero(), NSWindow::borderless, false);
    testing::expectClearClickThroughOverlay(window, NSWindow::Level{31});
    const auto& root = window.overlayViewController->view();
    EXPECT_TRUE(root->isFlipped());
    ASSERT_EQ(root->subviews().size(), 1u);
    EXPECT_EQ(root->subviews()[0], window.overlayViewController->suggestionsPickerView);
    EXPECT_TRUE(root->subviews()[0]->isHidden());
}

}  // namespace
}  // namespace quillet
