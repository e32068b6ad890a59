#include "platform/appkit/ns_image.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(NSImageTest, SystemSymbolsAreKnownByNameAndTakeOnePaletteColour) {
    const char* names[] = {"exclamationmark.triangle.fill", "camera.metering.unknown", "text.badge.xmark", "clipboard",
                           "lock", "tortoise", "exclamationmark.icloud",
                           // The drawn keyboard's function row and globe key.
                           "sun.min.fill", "sun.max.fill", "rectangle.3.group", "magnifyingglass", "mic.fill",
                           "moon.fill", "backward.fill", "playpause.fill", "forward.fill", "speaker.slash.fill",
                           "speaker.wave.1.fill", "speaker.wave.3.fill", "globe"};
    std::vector<NSImage> symbols;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto symbol = NSImage::systemSymbol(name);
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->symbolName(), name);
        EXPECT_TRUE(symbol->isTemplate());
        EXPECT_EQ(symbol->size(), (CGSize{16, 16}));
        EXPECT_EQ(NSImage::systemSymbol(name), symbol) << "the same glyph each time";
        for (const auto& other : symbols) EXPECT_NE(symbol->cgImage().pixelData(), other.cgImage().pixelData());
        symbols.push_back(*symbol);
    }
    EXPECT_EQ(NSImage::systemSymbol("no.such.symbol"), std::nullopt);
    EXPECT_EQ(NSImage::systemSymbol(""), std::nullopt);

    const NSImage lock = *NSImage::systemSymbol("lock");
    const NSImage red = lock.withSymbolConfiguration(*NSColor::system("systemRed"));
    const NSImage orange = lock.withSymbolConfiguration(*NSColor::system("systemOrange"));
    EXPECT_EQ(red.symbolName(), "lock");
    EXPECT_TRUE(red.isTemplate());
    EXPECT_NE(red.cgImage().pixelData(), lock.cgImage().pixelData());
    EXPECT_NE(red.cgImage().pixelData(), orange.cgImage().pixelData());
    // The shape stays: the same pixels are covered.
    for (std::size_t i = 3; i < red.cgImage().pixelData().size(); i += 4) {
        ASSERT_EQ(red.cgImage().pixelData()[i] != 0, lock.cgImage().pixelData()[i] != 0) << i;
    }

    // A point size gives the glyph that size; the weight changes nothing. No symbol, no change.
    const NSImage large = lock.withSymbolConfiguration(15, NSFont::Weight::medium());
    EXPECT_EQ(large.size(), (CGSize{15, 15}));
    EXPECT_EQ(large.symbolName(), "lock");
    EXPECT_EQ(large.cgImage(), lock.cgImage());
    EXPECT_EQ(lock.withSymbolConfiguration(0, NSFont::Weight::medium()), lock);
    const NSImage plain(lock.cgImage(), CGSize{16, 16});
    EXPECT_EQ(plain.withSymbolConfiguration(30, NSFont::Weight::bold()), plain);
}

}  // namespace
}  // namespace quillet
