#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/system/user_defaults.h"

namespace quillet {
namespace {

// While no desktop is installed.
TEST(DefaultDesktopTest, OneRetinaScreenThePermissionAndNoOtherApplication) {
    const auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame(), CGRect(0, 0, 1440, 900));
    EXPECT_EQ(screens[0].visibleFrame(), CGRect(0, 0, 1440, 876));
    EXPECT_EQ(screens[0].backingScaleFactor(), 2);
    EXPECT_EQ(NSScreen::main(), screens[0]);

    EXPECT_TRUE(CGPreflightScreenCaptureAccess());
    EXPECT_TRUE(CGRequestScreenCaptureAccess());

    const auto own = NSRunningApplication::runningApplication(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->bundleIdentifier(), "app.quillet.Quillet");
    EXPECT_FALSE(NSRunningApplication::runningApplication(::getpid() + 1));
    EXPECT_EQ(NSRunningApplication::current()->processIdentifier(), ::getpid());
}

TEST(NSAppearanceTest, BestMatchPrefersItselfThenTheSameDarkness) {
    const std::vector<std::string> both = {NSAppearanceNameAqua, NSAppearanceNameDarkAqua};
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameDarkAqua)->bestMatch(both), NSAppearanceNameDarkAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAqua)->bestMatch(both), NSAppearanceNameAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameVibrantDark)->bestMatch(both), NSAppearanceNameDarkAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAccessibilityHighContrastAqua)->bestMatch(both),
              NSAppearanceNameAqua);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameDarkAqua)->bestMatch({NSAppearanceNameAqua}), std::nullopt);
    EXPECT_EQ(NSAppearance::named(NSAppearanceNameAqua)->bestMatch({"NSAppearanceNameNothing"}), std::nullopt);
    EXPECT_FALSE(NSAppearance::named("NSAppearanceNameNothing"));
}

TEST(NSScreenTest, FlippingUsesThePrimaryScreensHeightBothWays) {
    const CGRect appKit(100, 700, 300, 50);
    const CGRect topLeft = NSScreen::flipped(appKit);
    EXPECT_EQ(topLeft, CGRect(100, 150, 300, 50));
    EXPECT_EQ(NSScreen::flipped(topLeft), appKit);
    EXPECT_TRUE(NSScreen::flipped(CGRect::null()).isNull());
}

TEST(NSSpellCheckerTest, InlinePredictionIsOnUnlessTheGlobalDomainSaysFalse) {
    auto& global = UserDefaults::global();
    EXPECT_TRUE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    global.setObject(false, "NSAutomaticInlinePredictionEnabled");
    EXPECT_FALSE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    global.setObject(std::string("no"), "NSAutomaticInlinePredictionEnabled");  // not a Boolean
    EXPECT_TRUE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    global.removeObjectForKey("NSAutomaticInlinePredictionEnabled");
}

}  // namespace
}  // namespace quillet
