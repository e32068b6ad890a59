#include "platform/appkit/ca_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_view.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

// An image whose upper half is red and lower half blue.
CGImage redOverBlue(std::size_t width, std::size_t height) {
    Bytes pixels(width * height * 4, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (y * width + x) * 4;
            p[y < height / 2 ? 0 : 2] = 255;
            p[3] = 255;
        }
    }
    return *CGImage::make(width, height, width * 4, std::move(pixels));
}

CGContext canvas(std::size_t size, bool flipped) {
    auto context = CGContext::bitmap(size, size, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (flipped) {
        context->translateBy(0, static_cast<CGFloat>(size));
        context->scaleBy(1, -1);
    }
    return *context;
}

TEST(CALayerTest, ContentsGravityPlacesTheImage) {
    auto layer = std::make_shared<CALayer>();
    layer->setFrame({0, 0, 100, 100});
    EXPECT_EQ(layer->contentsRect(), std::nullopt);
    layer->setContents(redOverBlue(40, 20));
    layer->setContentsScale(2);  // 20 x 10 points where the size is kept
    layer->setContentsScale(0);  // refused
    using G = CALayerContentsGravity;
    struct Case {
        G gravity;
        CGRect rect;
    };
    const Case cases[] = {
        {G::resize, {0, 0, 100, 100}}, {G::resizeAspect, {0, 25, 100, 50}}, {G::resizeAspectFill, {-50, 0, 200, 100}},
        {G::center, {40, 45, 20, 10}}, {G::top, {40, 90, 20, 10}},          {G::bottom, {40, 0, 20, 10}},
        {G::left, {0, 45, 20, 10}},    {G::topRight, {80, 90, 20, 10}},     {G::bottomLeft, {0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        layer->setContentsGravity(c.gravity);
        EXPECT_EQ(layer->contentsRect(), c.rect) << static_cast<int>(c.gravity);
    }
}

TEST(CALayerTest, ContentsStandUprightWhicheverWayYRuns) {
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        auto layer = std::make_shared<CALayer>();
        layer->setFrame({0, 0, 20, 20});
        layer->setContents(redOverBlue(4, 4));
        CGContext context = canvas(20, flipped);
        layer->render(context, 1);
        const auto image = context.makeImage();
        // The bitmap's rows run down from the top: red above, blue below.
        EXPECT_EQ(pixel(*image, 10, 2)[0], 255);
        EXPECT_EQ(pixel(*image, 10, 17)[2], 255);
        EXPECT_EQ(pixel(*image, 10, 17)[0], 0);
    }
}

TEST(CALayerTest, TransformScalesAboutTheAnchorPoint) {
    auto layer = std::make_shared<CALayer>();
    layer->setFrame({40, 40, 20, 20});
    layer->setBackgroundColor(CGColor::srgb(0, 1, 0, 1));
    const auto covered = [&](std::size_t x, std::size_t y) {
        CGContext context = canvas(100, false);
        layer->render(context, 1);
        return pixel(*context.makeImage(), x, y)[3] > 0;
    };
    EXPECT_FALSE(covered(35, 50));
    layer->setTransform(CGAffineTransform::scale(2, 2));  // about the centre: 30 to 70
    EXPECT_TRUE(covered(35, 50));
    EXPECT_FALSE(covered(25, 50));
    EXPECT_EQ(layer->frame(), (CGRect{40, 40, 20, 20}));  // the frame stays
    layer->setAnchorPoint({0, 0});                        // about the lower-left corner: 40 to 80
    EXPECT_FALSE(covered(35, 50));
    EXPECT_TRUE(covered(75, 100 - 75));
    layer->setTransform(CGAffineTransform{1, 0, 0, 1, NAN, 0});  // refused
    EXPECT_TRUE(covered(75, 100 - 75));
    layer->setTransform(CGAffineTransform::translation(-40, 0));
    EXPECT_TRUE(covered(5, 50));
}

// A shadow of the shadow path, below and beside the layer, moved by the offset (y up).
TEST(CALayerTest, ShadowsFallOutsideTheirPathByTheOffset) {
    auto layer = std::make_shared<CALayer>();
    layer->setFrame({30, 40, 40, 20});
    const auto alphaAt = [&](std::size_t x, std::size_t y) {
        CGContext context = canvas(100, false);
        layer->render(context, 1);
        return static_cast<int>(pixel(*context.makeImage(), x, y)[3]);
    };
    layer->setShadowPath(CGPath::rect({0, 0, 40, 20}));
    layer->setShadowRadius(4);
    layer->setShadowOffset({0, -6});
    // Opacity 0 (the default): no shadow.
    EXPECT_EQ(alphaAt(50, 100 - 37), 0);
    layer->setShadowOpacity(1);
    // Under the path's lower edge (y 40), moved 6 down: dark there, lighter further, none far.
    EXPECT_GT(alphaAt(50, 100 - 37), 150);
    EXPECT_GT(alphaAt(50, 100 - 37), alphaAt(50, 100 - 32));
    EXPECT_EQ(alphaAt(50, 100 - 10), 0);
    EXPECT_EQ(alphaAt(50, 100 - 66), alphaAt(50, 100 - 67));
    // The colour and opacity carry through.
    layer->setShadowOpacity(0.5);
    const int half = alphaAt(50, 100 - 37);
    layer->setShadowOpacity(1);
    EXPECT_NEAR(half * 2, alphaAt(50, 100 - 37), 4);

    // A mask clips the shadow: an even-odd mask that leaves the path's inside out shows the
    // shadow only around it.
    auto mask = std::make_shared<CAShapeLayer>();
    mask->setFrame({-20, -20, 80, 60});
    CGMutablePath cut;
    cut.addRect({0, 0, 80, 60});
    cut.addRect({20, 20, 40, 20});
    mask->setPath(cut);
    mask->setFillRule(CGPathFillRule::evenOdd);
    layer->setMask(mask);
    EXPECT_EQ(alphaAt(50, 100 - 50), 0);  // inside the path
    EXPECT_GT(alphaAt(50, 100 - 37), 150);
}

TEST(CALayerTest, WithoutAPathTheShadowFollowsWhatTheLayerDraws) {
    auto layer = std::make_shared<CALayer>();
    layer->setFrame({30, 30, 40, 40});
    auto dot = std::make_shared<CALayer>();
    dot->setFrame({0, 0, 10, 10});
    dot->setBackgroundColor(CGColor::srgb(1, 0, 0, 1));
    layer->addSublayer(dot);
    layer->setShadowOpacity(1);
    layer->setShadowRadius(2);
    layer->setShadowOffset({10, 0});
    CGContext context = canvas(100, false);
    layer->render(context, 1);
    const auto image = context.makeImage();
    // Right of the red square (x 30 to 40, y 30 to 40 up): its shadow, black.
    const std::uint8_t* shadow = pixel(*image, 45, 100 - 35);
    EXPECT_GT(shadow[3], 150);
    EXPECT_EQ(shadow[0], 0);
    // Where the layer draws nothing, nothing.
    EXPECT_EQ(pixel(*image, 60, 100 - 60)[3], 0);
    EXPECT_EQ(pixel(*image, 35, 100 - 35)[0], 255);
}

// A rounded panel that clips its content to its bounds still casts its shadow outside them,
// and its shadow follows the clipped content, not what sticks out.
TEST(CALayerTest, MaskingToBoundsClipsTheContentButNotTheShadow) {
    auto panel = std::make_shared<CALayer>();
    panel->setFrame({30, 30, 40, 40});
    panel->setBackgroundColor(CGColor::srgb(1, 1, 1, 1));
    panel->setCornerRadius(6);
    panel->setMasksToBounds(true);
    auto overhang = std::make_shared<CALayer>();
    overhang->setFrame({30, 0, 30, 10});  // sticks out 20 points right of the panel
    overhang->setBackgroundColor(CGColor::srgb(1, 0, 0, 1));
    panel->addSublayer(overhang);
    panel->setShadowOpacity(1);
    panel->setShadowRadius(2);
    panel->setShadowOffset({0, -8});
    for (const bool withPath : {false, true}) {
        SCOPED_TRACE(withPath ? "shadow path" : "shadow of the content");
        if (withPath) panel->setShadowPath(CGPath::rect({0, 0, 40, 40}));
        CGContext context = canvas(100, false);
        panel->render(context, 1);
        const auto image = context.makeImage();
        EXPECT_GT(pixel(*image, 50, 100 - 25)[3], 150);  // below the panel: its shadow
        EXPECT_EQ(pixel(*image, 50, 100 - 50)[0], 255);  // the panel itself
        EXPECT_EQ(pixel(*image, 80, 100 - 35)[3], 0);    // the overhang, clipped
        EXPECT_EQ(pixel(*image, 80, 100 - 27)[3], 0);    // and no shadow of it
        EXPECT_EQ(pixel(*image, 30, 100 - 70)[3], 0);    // the rounded corner, cut off
    }
}

TEST(CALayerTest, AContinuousCornerCurveDrawsAsTheCircularOne) {
    auto layer = std::make_shared<CALayer>();
    layer->setFrame({10, 10, 60, 40});
    layer->setBackgroundColor(CGColor::srgb(0, 0, 1, 1));
    layer->setCornerRadius(12);
    const auto drawn = [&] {
        CGContext context = canvas(80, false);
        layer->render(context, 1);
        return context.makeImage()->pixelData();
    };
    EXPECT_EQ(layer->cornerCurve(), CALayerCornerCurve::circular);
    const Bytes circular = drawn();
    layer->setCornerCurve(CALayerCornerCurve::continuous);
    EXPECT_EQ(layer->cornerCurve(), CALayerCornerCurve::continuous);
    EXPECT_EQ(drawn(), circular);
}

TEST(CALayerTest, AViewsBackingLayerCastsItsShadowToo) {
    ManualRuntime runtime;  // views are the main thread's
    auto view = std::make_shared<NSView>(CGRect(30, 30, 40, 20));
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(CGColor::srgb(1, 1, 1, 1));
    view->layer()->setShadowPath(CGPath::roundedRect({0, 0, 40, 20}, 4, 4));
    view->layer()->setShadowOpacity(0.5);
    view->layer()->setShadowRadius(4);
    view->layer()->setShadowOffset({0, -1});
    auto root = std::make_shared<NSView>(CGRect(0, 0, 100, 100));
    root->addSubview(view);
    CGContext context = canvas(100, false);
    root->displayHierarchy(context);
    const auto image = context.makeImage();
    EXPECT_GT(pixel(*image, 50, 100 - 28)[3], 0);  // just below the view
    EXPECT_EQ(pixel(*image, 50, 100 - 40)[0], 255);
}

// A view that fills itself red, as text or any drawing would.
class RedView : public NSView {
public:
    using NSView::NSView;
    void draw(const CGRect&) override {
        CGContext& c = NSGraphicsContext::current()->cgContext();
        c.setFillColor(CGColor::srgb(1, 0, 0, 1));
        c.fill(bounds());
    }
};

TEST(CALayerTest, AGradientMaskFadesWhatTheViewDraws) {
    ManualRuntime runtime;
    struct Case {
        std::vector<CGFloat> alphas;
        std::vector<CGFloat> locations;
        // Alpha expected at y = 5, 50 and 95 (y up; the axis runs from y 0 to y 100).
        int bottom, middle, top;
    };
    const Case cases[] = {
        {{0, 1}, {}, 13, 128, 242},
        {{1, 1}, {}, 255, 255, 255},
        // Both edges fade, as a text whose middle is shown.
        {{0, 1, 1, 0}, {0.05, 0.3, 0.7, 0.95}, 0, 255, 0},
    };
    for (const Case& c : cases) {
        RedView view(CGRect(0, 0, 100, 100));
        view.setWantsLayer(true);
        auto mask = std::make_shared<CAGradientLayer>();
        mask->setFrame(view.bounds());
        for (CGFloat a : c.alphas) mask->colors.push_back(CGColor::srgb(1, 1, 1, a));
        mask->locations = c.locations;
        mask->startPoint = {0.5, 0};
        mask->endPoint = {0.5, 1};
        view.layer()->setMask(mask);
        CGContext context = canvas(100, false);
        view.displayHierarchy(context);
        const auto image = context.makeImage();
        EXPECT_NEAR(pixel(*image, 50, 100 - 5)[3], c.bottom, 8);
        EXPECT_NEAR(pixel(*image, 50, 100 - 50)[3], c.middle, 8);
        EXPECT_NEAR(pixel(*image, 50, 100 - 95)[3], c.top, 8);
    }
    // The fraction along the axis, held at the ends.
    CAGradientLayer gradient;
    gradient.colors = {CGColor::srgb(1, 1, 1, 0), CGColor::srgb(1, 1, 1, 1)};
    EXPECT_EQ(gradient.alphaAt(-1), 0);
    EXPECT_EQ(gradient.alphaAt(0.25), 0.25);
    EXPECT_EQ(gradient.alphaAt(2), 1);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// A white image whose alpha falls from 255 at the left to 0 at the right, in quarters.
CGImage quarters() {
    Bytes pixels(4 * 1 * 4);
    for (std::size_t x = 0; x < 4; ++x) {
        const auto a = static_cast<std::uint8_t>(255 - 85 * x);
        for (int i = 0; i < 4; ++i) pixels[x * 4 + i] = a;  // premultiplied white
    }
    return *CGImage::make(4, 1, 16, std::move(pixels), CGImageAlphaInfo::premultipliedLast);
}

TEST(CALayerTest, AMasksContentsImageKeepsWhatItsAlphaCovers) {
    ManualRuntime runtime;
    const struct {
        bool contents;
        bool background;
        int alphas[4];  // at x = 12, 37, 62 and 87
    } cases[] = {
        {true, false, {255, 170, 85, 0}},
        {false, false, {0, 0, 0, 0}},  // a mask that draws nothing hides everything
        {false, true, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        RedView view(CGRect(0, 0, 100, 100));
        view.setWantsLayer(true);
        auto mask = std::make_shared<CALayer>();
        mask->setFrame(view.bounds());
        if (c.contents) mask->setContents(quarters());
        if (c.background) mask->setBackgroundColor(CGColor::srgb(1, 1, 1, 1));
        view.layer()->setMask(mask);
        CGContext context = canvas(100, false);
        view.displayHierarchy(context);
        const auto image = context.makeImage();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(pixel(*image, 12 + 25 * static_cast<std::size_t>(i), 50)[3], c.alphas[i], 2)
                << c.contents << c.background << " at " << i;
        }
    }
}

// A layer-backed view that only draws: its glow follows its drawing, scaled with its layer.
TEST(CALayerTest, AViewsOwnDrawingCastsItsShadowAndTakesItsLayersScale) {
    ManualRuntime runtime;
    auto root = std::make_shared<NSView>(CGRect(0, 0, 100, 100));
    auto view = std::make_shared<RedView>(CGRect(40, 40, 20, 20));
    root->addSubview(view);
    view->setWantsLayer(true);
    view->layer()->setShadowOpacity(1);
    view->layer()->setShadowRadius(6);
    view->layer()->setShadowOffset({0, 0});
    CGContext context = canvas(100, false);
    root->displayHierarchy(context);
    auto image = context.makeImage();
    EXPECT_GT(pixel(*image, 50, 100 - 63)[3], 20) << "the glow just above the drawing";
    EXPECT_EQ(pixel(*image, 50, 100 - 75)[3], 0);

    // Scaled by 1.5 about its centre: the drawing now reaches 5 points further.
    view->layer()->setShadowOpacity(0);
    view->layer()->setTransform(CGAffineTransform::scale(1.5, 1.5));
    CGContext scaled = canvas(100, false);
    root->displayHierarchy(scaled);
    image = scaled.makeImage();
    EXPECT_EQ(pixel(*image, 50, 100 - 64)[0], 255);
    EXPECT_EQ(pixel(*image, 50, 100 - 66)[3], 0);
}

}  // namespace
}  // namespace quillet
