/*
 * Pins down what the platform layer answers without a desktop installed, and how it opens URLs,
 * matches appearances, flips screen rectangles and reads the inline prediction setting. The URL
 * test builds a search path from temporary folders and inspects the launches recorded by a
 * simulated launcher. Some tests change process-wide state, the PATH variable and the global
 * defaults, and put it back so that later tests see the usual values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/net/url.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/system/user_defaults.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// While no desktop is installed.
TEST(DefaultDesktopTest, OneRetinaScreenThePermissionAndNoOtherApplication) {
    const auto screens = NSScreen::screens();
    // An assertion that stops the test, since the lines below index the first screen.
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame(), CGRect(0, 0, 1440, 900));
    // The origin is at the bottom left, so a height of 876 instead of 900 leaves out a strip of 24
    // points at the top.
    EXPECT_EQ(screens[0].visibleFrame(), CGRect(0, 0, 1440, 876));
    EXPECT_EQ(screens[0].backingScaleFactor(), 2);
    EXPECT_EQ(NSScreen::main(), screens[0]);

    EXPECT_TRUE(CGPreflightScreenCaptureAccess());
    EXPECT_TRUE(CGRequestScreenCaptureAccess());

    const auto own = NSRunningApplication::runningApplication(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->bundleIdentifier(), "app.quillet.Quillet");
    // The next process number stands for any process other than this one.
    EXPECT_FALSE(NSRunningApplication::runningApplication(::getpid() + 1));
    EXPECT_EQ(NSRunningApplication::current()->processIdentifier(), ::getpid());
}

// PATH as a test sets it, put back afterwards.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("PATH")) previous_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        // An unset PATH is told apart from an empty one and is removed again, not set to an empty
        // string.
        if (previous_) {
            ::setenv("PATH", previous_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    std::optional<std::string> previous_;
};

TEST(DefaultDesktopTest, OpeningAURLHandsItToXdgOpenAsItsOneArgument) {
    testing::TempDir folder;
    const auto bin = folder.path() / "bin";
    std::filesystem::create_directories(bin);
    // The temporary stream closes at the end of the statement, so the script is complete before
    // its mode is changed.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // An entry that is not executable, a relative entry and an empty one are passed over.
    const auto other = folder.path() / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "xdg-open") << "not a program\n";
    ::chmod((other / "xdg-open").c_str(), 0644);

    sim::SimProcessLauncher launcher;
    const auto url = URL::string("mailto:help@example.com?subject=Quillet%200.1%20support%20request");
    ASSERT_TRUE(url);
    {
        // The entries are the folder with the non-executable file, an empty one, a relative one
        // and finally the right one, so a search that stopped early would miss the expected path.
        const ScopedPath path(other.string() + "::relative:" + bin.string());
        EXPECT_TRUE(NSWorkspace::shared().openURL(*url));
        ASSERT_EQ(launcher.launched().size(), 1u);
        EXPECT_EQ(launcher.launched()[0].executable, bin / "xdg-open");
        EXPECT_EQ(launcher.launched()[0].arguments, std::vector<std::string>{url->absoluteString()});

        // The program is found this time but starting it fails, which must reach the caller as
        // false.
        launcher.failNextLaunch(ENOENT);
        EXPECT_FALSE(NSWorkspace::shared().openURL(*url));
    }
    {
        // Only the non-executable file is left on the path, so there is nothing to launch.
        const ScopedPath path(other.string());
        EXPECT_FALSE(NSWorkspace::shared().openURL(*url));
    }
    // Still the one launch from the first call: neither the failed start nor the fruitless search
    // added another.
    EXPECT_EQ(launcher.launched().size(), 1u);
}

TEST(NSAppearanceTest, BestMatchPrefersItselfThenTheSameDarkness) {
    const std::vector<std::string> both = {NSAppearanceNameAqua, NSAppearanceNameDarkAqua};
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameDarkAqua)->bestMatch(both), NSAppearanceNameDarkAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAqua)->bestMatch(both), NSAppearanceNameAqua);
    // Vibrant dark is not in the list, so the dark entry is chosen for its darkness.
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameVibrantDark)->bestMatch(both), NSAppearanceNameDarkAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAccessibilityHighContrastAqua)->bestMatch(both),
              NSAppearanceNameAqua);
    // With only a light name on offer a dark appearance gets no match rather than the nearest one.
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameDarkAqua)->bestMatch({NSAppearanceNameAqua}), std::nullopt);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAqua)->bestMatch({"NSAppearanceNameNothing"}), std::nullopt);
    EXPECT_FALSE(NSAppearance::named("NSAppearanceNameNothing"));
}

TEST(NSScreenTest, FlippingUsesThePrimaryScreensHeightBothWays) {
    const CGRect appKit(100, 700, 300, 50);
    const CGRect topLeft = NSScreen::flipped(appKit);
    // On the screen 900 high the new y is 900 - 700 - 50 = 150, and flipping again gives 900 - 150
    // - 50 = 700.
    EXPECT_EQ(topLeft, CGRect(100, 150, 300, 50));
    EXPECT_EQ(NSScreen::flipped(topLeft), appKit);
    EXPECT_TRUE(NSScreen::flipped(CGRect::null()).isNull());
}

TEST(NSSpellCheckerTest, InlinePredictionIsOnUnlessTheGlobalDomainSaysFalse) {
    auto& global = UserDefaults::global();
    EXPECT_TRUE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    global.setObject(false, "NSAutomaticInlinePredictionEnabled");
    EXPECT_FALSE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    // A value of the wrong type counts as no setting, so the default of on applies.
    global.setObject(std::string("no"), "NSAutomaticInlinePredictionEnabled");  // not a Boolean
    EXPECT_TRUE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    // The expectations above do not end the test when they fail, so this removal still runs.
    global.removeObjectForKey("NSAutomaticInlinePredictionEnabled");
}

}  // namespace
}  // namespace quillet
