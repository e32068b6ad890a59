#include "platform/appkit/ns_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/symbol_glyph_test_support.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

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

// A named image is a template exactly when the sidecar beside it says so; the bundle's
// status-item icons are.
TEST(NSImageTest, ANamedImageIsATemplateWhenItsSidecarSaysSo) {
    testing::TempDir resources;
    const std::filesystem::path images = resources.path() / "images";
    std::filesystem::create_directories(images);
    for (const char* name : {"declared@2x.png", "undeclared.png", "refused.png"})
        ASSERT_TRUE(redOverBlue().writePNG(images / name));
    std::ofstream(images / "declared.json") << R"({"template": true})";
    std::ofstream(images / "refused.json") << R"({"template": "yes"})";
    Bundle::setResourcePathForTesting(resources.path());
    const auto declared = NSImage::named("declared");
    const auto undeclared = NSImage::named("undeclared");
    const auto refused = NSImage::named("refused");
    Bundle::setResourcePathForTesting(std::nullopt);
    ASSERT_TRUE(declared && undeclared && refused);
    EXPECT_TRUE(declared->isTemplate());
    EXPECT_EQ(declared->size(), (CGSize{0.5, 1}));
    EXPECT_FALSE(undeclared->isTemplate());
    EXPECT_FALSE(refused->isTemplate());

    Bundle::setResourcePathForTesting(testing::buildFixturesDir().parent_path() / "resources");
    for (const char* name : {"StatusItemIcon", "StatusItemIconAlt"}) {
        const auto icon = NSImage::named(name);
        ASSERT_TRUE(icon) << name;
        EXPECT_TRUE(icon->isTemplate()) << name;
    }
    Bundle::setResourcePathForTesting(std::nullopt);
}

// A dynamic palette colour is resolved for each appearance: the symbol drawn in the dark takes
// the colour's dark value, as the menu and the views draw it under that appearance.
TEST(NSImageTest, APaletteColourIsResolvedForEachAppearance) {
    const NSImage lock = *NSImage::systemSymbol("lock");
    const NSColor grey = NSColor::secondaryLabelColor();
    ASSERT_TRUE(grey.isDynamic());
    const NSImage symbol = lock.withSymbolConfiguration(grey);
    const Bytes& light = symbol.cgImage(false).pixelData();
    const Bytes& dark = symbol.cgImage(true).pixelData();
    ASSERT_EQ(light.size(), dark.size());
    // The brightest covered pixel, its colour without the coverage: the dark appearance's grey
    // is the lighter one.
    const auto brightest = [](const Bytes& pixels) {
        int most = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i + 3] > 0) most = std::max<int>(most, pixels[i] * 255 / pixels[i + 3]);
        return most;
    };
    EXPECT_GT(brightest(dark), brightest(light) + 40);

    auto bitmap = CGContext::bitmap(16, 16, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*bitmap, false));
    NSAppearance::named(NSAppearanceNameDarkAqua)->performAsCurrentDrawingAppearance([&] {
        symbol.draw(CGRect(0, 0, 16, 16));
    });
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_EQ(brightest(bitmap->makeImage()->pixelData()), brightest(dark)) << "drawn in the dark, the dark bitmap";

    // A fixed colour has one bitmap for both.
    const NSImage fixed = lock.withSymbolConfiguration(NSColor::srgbRed(1, 0, 0, 1));
    EXPECT_EQ(fixed.cgImage(true), fixed.cgImage(false));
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

// Every symbol the program names has a glyph of its own, unlike every other at a glance.
TEST(NSImageTest, EverySymbolTheProgramNamesHasAGlyphOfItsOwn) {
    const char* names[] = {// Warnings and markers.
                           "exclamationmark.triangle.fill", "exclamationmark.circle.fill", "circle.fill",
                           "checkmark.circle.fill", "text.badge.xmark", "camera.metering.unknown", "clipboard", "lock",
                           "lock.fill", "tortoise", "exclamationmark.icloud", "icloud",
                           // The drawn keyboard.
                           "sun.min.fill", "sun.max.fill", "rectangle.3.group", "magnifyingglass", "mic.fill",
                           "moon.fill", "backward.fill", "playpause.fill", "forward.fill", "speaker.slash.fill",
                           "speaker.wave.1.fill", "speaker.wave.3.fill", "globe",
                           // The settings window.
                           "battery.25", "bolt.batteryblock", "powerplug.fill", "star.fill", "bolt.fill", "lock.shield",
                           "gearshape", "text.viewfinder", "wand.and.stars", "face.smiling", "command",
                           "slider.horizontal.3", "flask", "chart.bar", "info.circle", "questionmark.circle",
                           "gearshape.2", "plus.circle", "app.dashed", "chevron.down", "chevron.right"};
    std::vector<std::pair<std::string, NSImage>> seen;
    for (const char* name : names) {
        const auto symbol = NSImage::systemSymbol(name);
        ASSERT_TRUE(symbol) << name;
        for (const auto& [other, image] : seen) {
            EXPECT_GT(testing_support::glyphDifference(*symbol, image), 0.04) << name << " looks like " << other;
        }
        seen.emplace_back(name, *symbol);
    }
    // A sheet of them all, eight to a row in the order above, for a person to look at.
    const std::size_t side = 40, columns = 8, rows = (seen.size() + columns - 1) / columns;
    auto sheet =
        CGContext::bitmap(side * columns, side * rows, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(sheet);
    sheet->setFillColor(CGColor::gray(1, 1));
    sheet->fill(CGRect(0, 0, static_cast<CGFloat>(side * columns), static_cast<CGFloat>(side * rows)));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto x = static_cast<CGFloat>((i % columns) * side + 4);
        const auto y = static_cast<CGFloat>((rows - 1 - i / columns) * side + 4);
        sheet->draw(seen[i].second.cgImage(), CGRect(x, y, 32, 32));
    }
    EXPECT_TRUE(sheet->makeImage()->writePNG(testing::renderPath("platform_appkit_tests", "symbols")));
}

}  // namespace
}  // namespace quillet
