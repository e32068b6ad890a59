#include "platform/appkit/ns_image.h"

#include <gtest/gtest.h>

#include "platform/appkit/ns_graphics_context.h"

namespace quillet {
namespace {

// Two pixels high: a red top row over a blue bottom row.
CGImage redOverBlue() {
    Bytes pixels = {255, 0, 0, 255, 0, 0, 255, 255};
    return *CGImage::make(1, 2, 4, std::move(pixels));
}

TEST(NSImageTest, DrawsUprightInFlippedAndUnflippedContexts) {
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        auto bitmap = CGContext::bitmap(1, 2, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        if (flipped) {
            bitmap->translateBy(0, 2);
            bitmap->scaleBy(1, -1);
        }
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*bitmap, flipped));
        const NSImage image(redOverBlue(), CGSize{0, 0});
        EXPECT_EQ(image.size().height, 2);
        image.draw(CGRect(0, 0, 1, 2));
        NSGraphicsContext::restoreGraphicsState();
        const auto out = bitmap->makeImage();
        EXPECT_EQ(out->pixelData()[0], 255);  // top row red
        EXPECT_EQ(out->pixelData()[6], 255);  // bottom row blue
    }
    // Without a current context nothing happens.
    NSImage(redOverBlue(), CGSize{1, 2}).draw(CGRect(0, 0, 1, 2));
}

}  // namespace
}  // namespace quillet
