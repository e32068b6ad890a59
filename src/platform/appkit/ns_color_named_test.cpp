/*
 * Checks named colours first against the assets in the bundle, then against files the test writes
 * itself. The bundled ones must resolve differently in light and dark and follow the current
 * drawing appearance. The written ones sit in a temporary folder that the bundle is pointed at,
 * where one well-formed file must load and each malformed one must give no colour. The folder is
 * set through a static call on the bundle, so the test undoes it at the end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_color.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

TEST(NSColorNamedTest, TheBundledColoursHaveALightAndADarkValue) {
    for (const char* name : {"suggestionDefault", "autocorrectCorrectionGreen", "autocorrectStrikethroughRed"}) {
        const auto colour = NSColor::named(name);
        ASSERT_TRUE(colour) << name;
        EXPECT_TRUE(colour->isDynamic()) << name;
        EXPECT_NE(colour->resolved(false), colour->resolved(true)) << name;
    }
    // The green reads as green and the red as red on both appearances.
    for (bool dark : {false, true}) {
        const NSColor green = NSColor::named("autocorrectCorrectionGreen")->resolved(dark);
        // The margin asks for a clear tint: a near grey such as 0.50 against 0.45 would fail.
        EXPECT_GT(green.greenComponent(), green.redComponent() + 0.2);
        const NSColor red = NSColor::named("autocorrectStrikethroughRed")->resolved(dark);
        EXPECT_GT(red.redComponent(), red.greenComponent() + 0.4);
    }
    // Resolved under the current drawing appearance.
    const NSColor grey = *NSColor::named("suggestionDefault");
    CGFloat darkRed = 0;
    NSAppearance::named(NSAppearanceNameDarkAqua)->performAsCurrentDrawingAppearance([&] {
        darkRed = grey.redComponent();
    });
    EXPECT_DOUBLE_EQ(darkRed, grey.resolved(true).redComponent());
}

TEST(NSColorNamedTest, MissingOrUnreadableAssetsGiveNone) {
    testing::TempDir folder;
    // The lookup goes through a "colours" subfolder, so the files must sit in one.
    std::filesystem::create_directories(folder.path() / "colours");
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(folder.path() / "colours" / (std::string(name) + ".json")) << text;
    };
    write("good", R"({"light": {"red": 1, "green": 0, "blue": 0, "alpha": 1},
                      "dark": {"red": 0, "green": 0, "blue": 1, "alpha": 0.5}})");
    write("noDark", R"({"light": {"red": 1, "green": 0, "blue": 0, "alpha": 1}})");
    write("outOfRange", R"({"light": {"red": 2, "green": 0, "blue": 0, "alpha": 1},
                            "dark": {"red": 0, "green": 0, "blue": 1, "alpha": 1}})");
    write("text", R"({"light": {"red": "1", "green": 0, "blue": 0, "alpha": 1},
                      "dark": {"red": 0, "green": 0, "blue": 1, "alpha": 1}})");
    write("broken", "{\"light\": ");
    Bundle::setResourcePathForTesting(folder.path());
    const auto good = NSColor::named("good");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->resolved(true), NSColor::srgbRed(0, 0, 1, 0.5));
    // The last name leads back to the good file, which would parse, so the refusal has to come
    // from the bundle's lookup. The empty name is turned away before any lookup.
    for (const char* name : {"noDark", "outOfRange", "text", "broken", "absent", "", "../colours/good"}) {
        EXPECT_FALSE(NSColor::named(name)) << name;
    }
    Bundle::setResourcePathForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
