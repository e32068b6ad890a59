/*
 * Hosts the About pane in a simulated desktop and drives it through the view inspector. The
 * channel setting, the application delegate and the web host are global, so the fixture resets
 * them and a test sets what it needs before it hosts the pane. Effects are read where they land:
 * in the shared setting, in the simulated updater or in the desktop's list of opened addresses.
 */
#include "settings/panes/about_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_switch.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_updater.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/bundle.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_services_test_support.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// An application delegate reduced to its updater, the only part of it these tests use. The other
// commands do nothing, so a call to them would go unnoticed.
class Delegate final : public NSApplicationDelegate, public AppDelegateCommands {
public:
    void showSettings(std::optional<PaneIdentifier>) override {}
    void checkForUpdatesInBackground() override {}
    std::shared_ptr<Updater> softwareUpdater() const override { return updater; }
    // Null until installDelegate fills it; public so that tests can set the flag and read the
    // count of checks.
    std::shared_ptr<sim::SimUpdater> updater;
};

class AboutSettingsPaneTest : public sim::SimTest {
protected:
    // Starts from stable whatever ran before, since the setting is shared by the whole process.
    void SetUp() override { updateChannelSetting().setValue(UpdateChannel::stable); }
    // Undoes all three globals, also after a failed assertion. A delegate or web host left behind
    // would change what the next test sees.
    void TearDown() override {
        NSApplication::shared().setDelegate(nullptr);
        URLCommand::setWebHostForTesting(std::nullopt);
        updateChannelSetting().setValue(UpdateChannel::stable);
    }
    // The pane is wrapped and laid out at once, so the inspector finds its views as soon as this
    // returns. Work the pane defers needs a run of the queue on top.
    std::shared_ptr<NSHostingView> host(AboutSettingsPane pane) {
        auto h = std::make_shared<NSHostingView>(AnyView(std::move(pane)));
        // Given far more height than width, to leave room for the long list of credits.
        h->setFrame(CGRect(0, 0, 760, 2400));
        h->update();
        return h;
    }
    // Has to run before the code under test looks for an updater. The delegate is returned so that
    // the test can reach the same updater the pane talks to.
    static std::shared_ptr<Delegate> installDelegate() {
        auto delegate = std::make_shared<Delegate>();
        delegate->updater = std::make_shared<sim::SimUpdater>(nullptr, std::weak_ptr<UpdaterDelegate>());
        NSApplication::shared().setDelegate(delegate);
        return delegate;
    }
};

// Tries each kind of value that the version key might hold; only the text comes through, and
// numbers and Booleans are not converted.
TEST(AboutVersionTest, OnlyATextVersionIsShown) {
    struct Case {
        const char* name;
        std::optional<PropertyList> value;
        const char* shown;
    };
    const Case cases[] = {
        {"a text", PropertyList("2.4.1"), "2.4.1"},
        {"missing", std::nullopt, "Unknown"},
        {"a number", PropertyList(std::int64_t{3}), "Unknown"},
        {"a real", PropertyList(2.4), "Unknown"},
        {"a Boolean", PropertyList(true), "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutSettingsPane::versionText(c.value), c.shown) << c.name;
}

TEST_F(AboutSettingsPaneTest, TheHeaderShowsTheBundlesVersion) {
    auto h = host(AboutSettingsPane(testing::settingsServices(), false, ""));
    // Computed the same way as in the pane, because the version depends on the bundle the tests
    // run from. With no version there, both sides read "Quillet Unknown".
    const std::string expected =
        "Quillet " +
        AboutSettingsPane::versionText(Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString"));
    EXPECT_NO_THROW(ViewInspector(*h).find(expected)) << ViewInspector(*h).dump();
}

// The third row is the telling one: stable is stored, yet the locked picker shows the beta choice,
// so the override happens on reading.
TEST_F(AboutSettingsPaneTest, APreReleaseBuildStaysOnBetaAndLocksThePicker) {
    struct Case {
        bool preRelease;
        UpdateChannel stored;
        const char* shown;
        bool enabled;
    };
    const Case cases[] = {
        {false, UpdateChannel::stable, "Stable only", true},
        {false, UpdateChannel::beta, "Include betas", true},
        {true, UpdateChannel::stable, "Include betas", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pre-release " << c.preRelease);
        // Stored before the pane is hosted, so the very first layout already has to show the right
        // choice.
        updateChannelSetting().setValue(c.stored);
        auto h = host(AboutSettingsPane(testing::settingsServices(), c.preRelease, ""));
        ViewInspector inspector(*h);
        const auto picker = inspector.picker("Update channel");
        EXPECT_EQ(static_cast<NSPopUpButton&>(picker.view()).titleOfSelectedItem(), c.shown);
        EXPECT_EQ(picker.record().enabled, c.enabled);
        const std::string lock = "This build is a beta itself, so it stays on the beta channel.";
        // Checked in both directions: the sentence has to be there in a pre-release build and has
        // to be absent otherwise.
        EXPECT_EQ(AboutSettingsPane::channelDescription(c.preRelease).ends_with(lock), c.preRelease);
        EXPECT_NO_THROW(inspector.find(AboutSettingsPane::channelDescription(c.preRelease)));
    }
    // A release build's choice is stored.
    updateChannelSetting().setValue(UpdateChannel::stable);
    auto h = host(AboutSettingsPane(testing::settingsServices(), false, ""));
    // Selects by position; index 1 is the second channel, beta. The expectation reads the shared
    // setting, not the picker, to prove that the choice was stored.
    ViewInspector(*h).picker("Update channel").select(1);
    EXPECT_EQ(updateChannelSetting().value(), UpdateChannel::beta);
}

// Follows the flag both ways: from the updater to the switch when the pane appears, and from the
// switch to the updater on each change.
TEST_F(AboutSettingsPaneTest, TheToggleReadsBackFromTheUpdaterAndCheckNowReachesIt) {
    // Inspects afresh on each call, so the switch read is the one that stands after the latest
    // rebuild.
    const auto isOn = [](NSHostingView& h) {
        return static_cast<NSSwitch&>(ViewInspector(h).toggle("Check for updates automatically").view()).isOn();
    };
    {
        // No updater: the toggle reads on, and nothing is reached.
        auto h = host(AboutSettingsPane(testing::settingsServices(), false, ""));
        // Lets the appearance handler run first; the switch could otherwise be read before the
        // updater had its say.
        runtime.runUntilIdle();
        EXPECT_TRUE(isOn(*h));
        ViewInspector inspector(*h);
        // Both controls are used without an updater to show that their handlers cope with a null
        // one.
        inspector.toggle("Check for updates automatically").set(false);
        inspector.button("Check Now").tap();
        runtime.runUntilIdle();
    }
    const auto delegate = installDelegate();
    // Set to false because the pane's own state starts as true: a switch that shows off can only
    // have taken it from the updater.
    delegate->updater->setAutomaticallyChecksForUpdates(false);
    {
        auto h = host(AboutSettingsPane(testing::settingsServices(), false, ""));
        runtime.runUntilIdle();
        EXPECT_FALSE(isOn(*h)) << "read when the pane appears";
        EXPECT_FALSE(delegate->updater->automaticallyChecksForUpdates()) << "showing the pane changes nothing";
        ViewInspector(*h).toggle("Check for updates automatically").set(true);
        runtime.runUntilIdle();
        EXPECT_TRUE(delegate->updater->automaticallyChecksForUpdates());
        // Switched on and then off again, so that a handler writing only the first change, or a
        // constant, would be caught.
        ViewInspector(*h).toggle("Check for updates automatically").set(false);
        runtime.runUntilIdle();
        EXPECT_FALSE(delegate->updater->automaticallyChecksForUpdates()) << "every change is written";
        ViewInspector(*h).button("Check Now").tap();
        // Expected without running the queue, so the tap has to reach the updater directly.
        // Exactly one check also shows that moving the toggle started none.
        EXPECT_EQ(delegate->updater->userChecks, 1);
    }
    // Changed elsewhere while the pane was away: reopening reads it back.
    delegate->updater->setAutomaticallyChecksForUpdates(true);
    // A newly hosted pane has fresh state, so the flag has to be read again and cannot be left
    // over from the pane above.
    auto reopened = host(AboutSettingsPane(testing::settingsServices(), false, ""));
    runtime.runUntilIdle();
    EXPECT_TRUE(isOn(*reopened));
}

TEST_F(AboutSettingsPaneTest, TheAcknowledgementsCreditWhatTheBuildShips) {
    const auto& libraries = thirdPartyLibraries();
    // Comes before any indexing, since a shorter list would be read out of bounds below.
    ASSERT_GE(libraries.size(), 8u);
    const char* firstFour[] = {"llama.cpp", "Zstandard", "SQLCipher", "Protocol Buffers"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(libraries[i].name, firstFour[i]);
    EXPECT_EQ(libraries[libraries.size() - 2].name, "Google Gemma");
    EXPECT_EQ(libraries.back().name, "Google Gemma 4");
    for (const auto& library : libraries) {
        EXPECT_TRUE(library.url.starts_with("https://")) << library.name;
        // Tools used only for tests and benchmarks, and fonts that are not bundled, must not be
        // credited.
        for (const char* notShipped : {"cpp-httplib", "GoogleTest", "Google Benchmark", "Inter", "Roboto"}) {
            EXPECT_NE(library.name, notShipped);
        }
    }

    auto h = host(AboutSettingsPane(testing::settingsServices(), false, ""));
    ViewInspector inspector(*h);
    for (const auto& library : libraries) {
        if (library.copyright) {
            // The inspector throws when it finds nothing, so the absence of an exception is the
            // proof that the notice is shown.
            EXPECT_NO_THROW(inspector.find(*library.copyright)) << library.name;
        }
    }
    // A row without a copyright shows its name alone.
    EXPECT_FALSE(libraries[12].copyright.has_value());
    inspector.button(libraries[12].name).tap();
    inspector.button("llama.cpp").tap();
    ASSERT_EQ(sim.desktop().openedURLs().size(), 2u);
    EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), libraries[12].url);
    EXPECT_EQ(sim.desktop().openedURLs()[1].absoluteString(), "https://github.com/ggml-org/llama.cpp");
}

// Each of the two links depends on its own setting; the rows switch both together.
TEST_F(AboutSettingsPaneTest, TheOtherAppAndTheWebsiteNeedTheirSettings) {
    struct Case {
        const char* otherApp;
        std::optional<std::string> webHost;
    };
    const Case cases[] = {{"", ""}, {"https://hourwick.example/", "quillet.example"}};
    for (const auto& c : cases) {
        // Set before hosting, because the pane asks for the host while it builds its header.
        URLCommand::setWebHostForTesting(c.webHost);
        auto h = host(AboutSettingsPane(testing::settingsServices(), false, c.otherApp));
        ViewInspector inspector(*h);
        const bool otherApp = *c.otherApp != '\0';
        // All links and buttons are gone through instead of looking one up by name, since a
        // missing one is a valid result here and the lookup would throw.
        bool sawLink = false, sawWebsite = false;
        for (const auto* r : inspector.findAll("Link")) sawLink |= r->text == "Hourwick";
        for (const auto* r : inspector.findAll("Button")) sawWebsite |= r->text == "Visit Website";
        EXPECT_EQ(sawLink, otherApp);
        EXPECT_EQ(sawWebsite, !c.webHost->empty());
        if (otherApp) {
            // The other app's address is opened exactly as given, while the web site's is put
            // together from the bare host, with scheme and final slash added.
            inspector.link("Hourwick").click();
            inspector.button("Visit Website").tap();
            ASSERT_EQ(sim.desktop().openedURLs().size(), 2u);
            EXPECT_EQ(sim.desktop().openedURLs()[0].absoluteString(), "https://hourwick.example/");
            EXPECT_EQ(sim.desktop().openedURLs()[1].absoluteString(), "https://quillet.example/");
        }
    }
}

}  // namespace
}  // namespace quillet
