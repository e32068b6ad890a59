#include "preferences/urlcommands/url_command.h"

#include <gtest/gtest.h>

#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/url_command_test_support.h"

namespace quillet {
namespace {

class URLCommandDispatchTest : public testing::URLCommandTest {
protected:
    void SetUp() override {
        URLCommandTest::SetUp();
        // The handler captures this; the base TearDown empties the slot, so it is not called after
        // the fixture is gone.
        URLCommand::installSetOverrideHandler([this](std::string_view text) {
            overrideOffers.emplace_back(text);
            return text.starts_with("quillet://setOverride");
        });
    }

    std::vector<std::string> overrideOffers;
};

TEST_F(URLCommandDispatchTest, RouteTable) {
    struct Case {
        std::string url;
        bool taken;
        std::vector<std::string> events;  // which command took it
        bool offeredToOverrides;
        std::size_t alerts;
    };
    const std::vector<Case> cases = {
        {"quillet://showPreferencePane/labs", true, {"ShowPreferencePaneURLCommand.handle"}, false, 0},
        {"quillet://contactSupport/x?y=1#z",
         true,
         {"ContactSupportURLCommand.handle", "AppDelegate.createSupportRequest"},
         false,
         0},
        {"quillet://startDiagnostics", true, {std::string(SDC::kEventName)}, false, 1},
        // Hosts are compared exactly.
        {"quillet://ContactSupport", false, {}, true, 0},
        {"quillet://contactsupport", false, {}, true, 0},
        {"quillet://performPreferenceAction", false, {}, true, 0},
        {"quillet://performPreferenceAction/other", false, {}, true, 0},
        // The string commands test prefixes of the whole string.
        {"quillet://setOverrideSomething/app:x/k/v", true, {}, true, 0},
        {"quillet://setOverride/app:x", true, {}, true, 0},
        {"quillet://setPreferenceXYZ/main/k/bool/true", true, {}, true, 1},
        {"https://quillet.example/setPreference/main/k/bool/true", true, {}, true, 1},
        {"http://quillet.example/setPreference/main/k/bool/true", false, {}, true, 0},
        {"https://quillet.example/contactSupport", false, {}, true, 0},
        {"mailto:someone@example.com", false, {}, true, 0},
        {"file:///tmp/x", false, {}, true, 0},
        {"relative/path", false, {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // All cases share one fixture, so without these three resets the events, offers and alerts
        // of earlier rows would count towards later ones.
        events.clear();
        overrideOffers.clear();
        modal.clearPresented();
        EXPECT_EQ(URLCommand::handle(url(c.url)), c.taken);
        EXPECT_EQ(eventNames(), c.events);
        EXPECT_EQ(overrideOffers, c.offeredToOverrides ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(modal.presented().size(), c.alerts);
    }
    // Nothing was confirmed on anyone's behalf.
    EXPECT_FALSE(store().storedObject("k"));
}

TEST_F(URLCommandDispatchTest, APaneWithoutTheDelegateGoesOnToTheOtherCommands) {
    // With no delegate the pane command declines, and the URL moves on to the override handler,
    // which records it and refuses it too.
    NSApplication::shared().setDelegate(nullptr);
    EXPECT_FALSE(URLCommand::handle(url("quillet://showPreferencePane/labs")));
    EXPECT_EQ(overrideOffers, std::vector<std::string>{"quillet://showPreferencePane/labs"});
}

TEST_F(URLCommandDispatchTest, WithoutTheOverridesCommandItsURLsAreNotTaken) {
    // Replaces the handler from SetUp with an empty one, which handleSetOverride treats as a
    // refusal without calling it.
    URLCommand::installSetOverrideHandler(nullptr);
    EXPECT_FALSE(URLCommand::handle(url("quillet://setOverride/app:x/k/v")));
}

}  // namespace
}  // namespace quillet
