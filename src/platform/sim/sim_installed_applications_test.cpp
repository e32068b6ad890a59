// Installed applications as bundles on disk: how the simulated desktop writes them, and how
// Bundle(path:), the file manager's display name and the workspace's icons read them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"

namespace quillet::sim {
namespace {

class SimInstalledApplicationsTest : public SimTest {};

// A 4 by 4 image in one colour: four bytes a pixel, so 16 bytes a row and 64 in all, which has to
// match what `make` is told.
CGImage solidImage(std::uint8_t red) {
    Bytes pixels;
    for (int i = 0; i < 4 * 4; ++i) pixels.insert(pixels.end(), {red, 0, 0, 255});
    return *CGImage::make(4, 4, 16, std::move(pixels));
}

// Writes the same application once with an XML Info.plist and once with a binary one, and expects
// the reader to give the same answers for both.
TEST_F(SimInstalledApplicationsTest, BothInfoPlistFormsOpenAsBundlesWithTheirIdentifier) {
    for (const bool binary : {false, true}) {
        const std::string name = binary ? "Binary" : "Xml";
        const std::string folder = sim.desktop().installApplication(
            "com.example." + name, name, "7", SimDesktop::InstalledBundleShape{.binaryInfoPlist = binary});
        const auto bytes = readFile(std::filesystem::path(folder) / "Contents" / "Info.plist");
        ASSERT_TRUE(bytes);
        // A binary property list starts with "bplist". Comparing the result with `binary` checks
        // both directions: the XML form must not start that way.
        EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6) == "bplist", binary) << name;
        const auto bundle = Bundle::atPath(folder);
        ASSERT_TRUE(bundle) << name;
        EXPECT_EQ(bundle->bundleIdentifier(), "com.example." + name);
        EXPECT_EQ(bundle->infoDictionary().at("CFBundleVersion"), PropertyList("7"));
        EXPECT_EQ(bundle->bundlePath(), folder);
    }
}

// Separates two outcomes. A missing path, a plain file and a relative path give no bundle at all,
// while any existing folder opens as a bundle, whose identifier is empty when the Info.plist is
// absent, malformed, not a dictionary or holds a number there.
TEST_F(SimInstalledApplicationsTest, WhatIsNoBundleOrHasNoIdentifier) {
    const auto home = NSHomeDirectory();
    // Makes the folder with its Info.plist and returns the path, so that the table below can
    // create its cases in place.
    const auto write = [&](const std::string& name, const std::string& plist) {
        std::filesystem::create_directories(home / name / "Contents");
        std::ofstream(home / name / "Contents" / "Info.plist") << plist;
        return home / name;
    };
    std::filesystem::create_directories(home / "Bare.app");
    std::ofstream(home / "file.app") << "not a folder";
    EXPECT_FALSE(Bundle::atPath(home / "Missing.app"));
    EXPECT_FALSE(Bundle::atPath(home / "file.app"));
    EXPECT_FALSE(Bundle::atPath("relative/Bare.app"));
    struct Case {
        std::filesystem::path folder;
        const char* why;
    };
    const Case cases[] = {
        {home / "Bare.app", "no Info.plist"},
        {write("Broken.app", "<plist><dict><key>CFBundleIdentifier</key>"), "malformed"},
        {write("Array.app", "<plist version=\"1.0\"><array/></plist>"), "not a dictionary"},
        {write("Number.app",
               "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>3</integer></dict></plist>"),
         "not a text"},
    };
    for (const auto& c : cases) {
        const auto bundle = Bundle::atPath(c.folder);
        ASSERT_TRUE(bundle) << c.why;
        EXPECT_EQ(bundle->bundleIdentifier(), "") << c.why;
    }
}

// A slash at the end does not count as an empty component, brackets and asterisks come back
// unchanged, the extension stays, and the root gives "/" because it has no last component.
TEST_F(SimInstalledApplicationsTest, TheDisplayNameIsTheLastComponentAsStored) {
    const FileManager& files = FileManager::defaultManager();
    EXPECT_EQ(files.displayName("/Applications/Mail.app"), "Mail.app");
    EXPECT_EQ(files.displayName("/Applications/Mail.app/"), "Mail.app");
    EXPECT_EQ(files.displayName("/Applications/[Beta] *Mail*.app"), "[Beta] *Mail*.app");
    EXPECT_EQ(files.displayName("/"), "/");
}

// One application brings its own icon and the other none, so both ways of finding an icon run side
// by side.
TEST_F(SimInstalledApplicationsTest, TheWorkspaceKeepsOneIconPerBundleAndFallsBackToTheGenericGlyph) {
    const std::string red = sim.desktop().installApplication("com.example.Red", "Red", std::nullopt,
                                                             SimDesktop::InstalledBundleShape{.icon = solidImage(255)});
    const std::string plain = sim.desktop().installApplication("com.example.Plain", "Plain");
    NSWorkspace& workspace = NSWorkspace::shared();

    const NSImage icon = workspace.icon(red);
    // An image from the bundle has no symbol name, and its width of 4 is that of the installed
    // image.
    EXPECT_EQ(icon.symbolName(), std::nullopt);
    EXPECT_EQ(icon.cgImage().width(), 4u);
    EXPECT_EQ(workspace.icon(red), icon) << "the same image object each time";

    // The fallback is a named symbol and is kept as well. The last check shows that the equality
    // used here does tell two different images apart.
    const NSImage generic = workspace.icon(plain);
    EXPECT_EQ(generic.symbolName(), "app.dashed");
    EXPECT_EQ(workspace.icon(plain), generic);
    EXPECT_FALSE(generic == icon);
}

// Uninstalling has to remove both the workspace's entry and the folder on disk. Installing the
// same identifier again afterwards must make it findable, so nothing of the removal may stick.
TEST_F(SimInstalledApplicationsTest, AnUninstalledApplicationIsNoLongerFound) {
    const std::string folder = sim.desktop().installApplication("com.example.Gone", "Gone");
    ASSERT_EQ(NSWorkspace::shared().urlForApplication("com.example.Gone"), folder);
    sim.desktop().uninstallApplication("com.example.Gone");
    EXPECT_FALSE(NSWorkspace::shared().urlForApplication("com.example.Gone"));
    EXPECT_FALSE(std::filesystem::exists(folder));
    sim.desktop().uninstallApplication("com.example.Gone");  // twice is harmless
    sim.desktop().installApplication("com.example.Gone", "Gone");
    EXPECT_TRUE(NSWorkspace::shared().urlForApplication("com.example.Gone"));
}

}  // namespace
}  // namespace quillet::sim
