/*
 * These tests host the General pane on a simulated desktop, work its switches, pickers and buttons
 * by their visible labels, and then check what reached the settings behind them. A typical test
 * puts the stored state in place, builds the pane, acts through a ViewInspector, runs the main
 * queue until it is idle, and only then reads the result. The run in between matters because
 * changes to the store reach the pane through refreshes queued there. Much of the state is shared
 * by the whole process, so the fixture clears it before and after each test, and tests that
 * install their own services put the earlier ones back.
 */
#include "settings/panes/general_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/max_completion_length.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "analytics/analytics_wrapper.h"
#include "app/heartbeat_wiring.h"
#include "app/start_telemetry.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_switch.h"
#include "platform/net/url.h"
#include "platform/sim/sim_desktop.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/system/crash_reporter.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/panes/model_pane_test_support.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_manager.h"
#include "storage/overrides/app_overrides.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

// The labels are how the tests find the switches, so they have to match the pane's wording to the
// letter.
constexpr const char* kEnabledByDefault = "Enable completions by default";
constexpr const char* kMidLine = "Complete inside existing text";
constexpr const char* kSharing = "Share anonymous usage statistics and crash reports";

// Reads the shared manager's store, not the pane. An empty result means there is no default entry
// at all, which the tests keep apart from an entry that merely lacks one field.
std::optional<AppOverrides> defaultEntry() {
    return AppOverridesManager::shared().store().overrides(AppOverrides::kDefaultKey);
}

// Closing turns the reporter off and is counted here, while starts are counted by the adapter
// below. A test can therefore tell a reporter that was never started from one that was started and
// then closed.
class FakeCrashReporter final : public CrashReporter {
public:
    bool isEnabled() const override { return enabled; }
    void close() override {
        enabled = false;
        ++closes;
    }
    void captureError(const std::exception&) override {}
    bool enabled = false;
    int closes = 0;
    int starts = 0;
};

// Starting it starts crash reporting, as the crash-reporting adapter does.
class CrashReportingAdapter final : public AnalyticsAdapter {
public:
    // The reporter is shared with the test and the CrashReporter registry, so a start made through
    // the adapter shows up in the counts the test reads.
    explicit CrashReportingAdapter(std::shared_ptr<FakeCrashReporter> reporter) : reporter_(std::move(reporter)) {}
    std::string identifier() const override { return "crash"; }
    void start(const std::optional<std::string>&) override {
        reporter_->enabled = true;
        ++reporter_->starts;
    }
    void logEvent(std::string_view, const std::optional<AnalyticsAttributes>&, AnalyticsWrapper::Flags) override {}

private:
    std::shared_ptr<FakeCrashReporter> reporter_;
};

// The application delegate as the pane reaches it: its start routine is startTelemetry.
class Delegate final : public NSApplicationDelegate, public AppDelegateCommands {
public:
    void showSettings(std::optional<PaneIdentifier>) override {}
    void checkForUpdatesInBackground() override {}
    // Runs with whatever parts the test has filled in by then, so the adapters must be set before
    // the analytics switch is moved.
    void startCrashReportingAndAnalytics() override { startTelemetry(parts); }
    TelemetryParts parts;
};

// The support form as the status menu's routine reaches it.
class CountingSupport final : public SupportRequestService {
public:
    // The arguments are dropped because the tests only ask how often the form was requested.
    void createRequest(const std::optional<std::string>&, const std::optional<std::string>&,
                       const std::optional<std::string>&) override {
        ++requests;
    }
    int requests = 0;
};

// Settings, the default entry and the application delegate outlive a single test, so both SetUp
// and TearDown bring them back to a known state. A value left behind would otherwise decide how
// the next pane's switches start.
class GeneralSettingsPaneTest : public testing::ModelPaneTest {
protected:
    void SetUp() override {
        ModelPaneTest::SetUp();
        clearDefaultEntry();
        maxCompletionLengthSetting().reset();
        AutocorrectSettings::autocorrectEnabled().reset();
        AutocorrectSettings::autocorrectDisplayEnabled().reset();
        AnalyticsPreferenceKeys::analyticsDisabledObserver().reset();
        // Lets work queued by the resets finish now, so that it cannot run in the middle of the
        // test and be mistaken for an effect of the pane.
        runtime.runUntilIdle();
    }
    void TearDown() override {
        // Only the analytics test installs a delegate, but dropping it here also covers a run that
        // stopped early at a failed assertion.
        NSApplication::shared().setDelegate(nullptr);
        clearDefaultEntry();
        maxCompletionLengthSetting().reset();
        AutocorrectSettings::autocorrectEnabled().reset();
        AutocorrectSettings::autocorrectDisplayEnabled().reset();
        AnalyticsPreferenceKeys::analyticsDisabledObserver().reset();
        ModelRepository::statusItemVisibleSetting().reset();
        ModelPaneTest::TearDown();
    }
    // The argument says whether the feature is enabled, so true removes the "...Disabled" field
    // and false stores it as true. With both fields gone, an entry that held nothing else goes as
    // well. Being static, it can also be called from a thread's lambda that captures nothing.
    static void clearDefaultEntry() {
        auto& manager = AppOverridesManager::shared();
        manager.setDefaultFeatureEnabled("completionsDisabled", true);
        manager.setDefaultFeatureEnabled("midLineCompletionsDisabled", true);
    }
    // Each call builds a new pane, so its two default-entry switches start from what the store
    // holds at that moment. Stored values that a test wants to see at opening must be written
    // first.
    std::shared_ptr<NSHostingView> pane() {
        return host(AnyView(GeneralSettingsPane{testing::settingsServices()}), 2600);
    }
    // The cast is to a reference, so a label that leads to some other control throws std::bad_cast
    // and fails the test instead of reading a null pointer.
    static bool isOn(const ViewInspector& inspector, const std::string& label) {
        return dynamic_cast<NSSwitch&>(inspector.toggle(label).view()).isOn();
    }
};

// Runs the question through its four answers. Only "Disable Anyway" may write completionsDisabled;
// "Contact Support" must open the form once and, like "Cancel" and a plain dismissal, leave the
// switch on and the store without an entry.
TEST_F(GeneralSettingsPaneTest, SwitchingCompletionsOffAsksAndOnlyDisableAnywayWritesTheDefaultEntry) {
    struct Case {
        std::string choice;  // "" dismisses
        bool disables;
        int supportRequests;
    };
    const std::vector<Case> cases{
        {"Cancel", false, 0}, {"", false, 0}, {"Contact Support", false, 1}, {"Disable Anyway", true, 0}};
    // All rounds share one store, so each depends on the one before it having left no default
    // entry. The first assertion on the switch checks this.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice.empty() ? "dismissed" : c.choice);
        // A new counter for each round, so the expected number of requests is per answer and does
        // not add up over the loop.
        auto support = std::make_shared<CountingSupport>();
        SupportRequestService::install(support);
        auto h = pane();
        ViewInspector inspector(*h);
        ASSERT_TRUE(isOn(inspector, kEnabledByDefault));
        inspector.toggle(kEnabledByDefault).set(false);
        runtime.runUntilIdle();
        ASSERT_TRUE(inspector.isPresentingDialog());
        const auto dialog = inspector.presentedDialog();
        EXPECT_EQ(dialog.presentation().title, GeneralSettingsPane::kDisableTitle);
        EXPECT_EQ(dialog.buttonTitles(), (std::vector<std::string>{"Contact Support", "Disable Anyway", "Cancel"}));
        EXPECT_TRUE(isOn(inspector, kEnabledByDefault)) << "the switch stays on while asking";
        // The question alone must store nothing; writing first and undoing on "Cancel" would show
        // up here.
        EXPECT_FALSE(defaultEntry());

        if (c.choice.empty()) {
            dialog.dismiss();
        } else {
            dialog.press(c.choice);
        }
        runtime.runUntilIdle();
        EXPECT_FALSE(inspector.isPresentingDialog());
        EXPECT_EQ(support->requests, c.supportRequests);
        // Taken out before the remaining checks, so that the counter does not stay installed after
        // its round.
        SupportRequestService::install(nullptr);
        EXPECT_EQ(isOn(inspector, kEnabledByDefault), !c.disables);
        const auto entry = defaultEntry();
        // A missing entry counts as not disabled: after "Cancel" the left side is false because
        // there is no entry, and after "Disable Anyway" it is true because the entry holds the
        // field as true.
        EXPECT_EQ(entry && entry->boolValue("completionsDisabled") == true, c.disables);
        EXPECT_EQ(AppOverridesManager::shared().boolOverride("completionsDisabled", "com.example.editor", std::nullopt),
                  c.disables)
            << "what the eligibility check reads for a field of any application";

        if (c.disables) {
            // On again: the field goes, and so does the entry it leaves empty.
            inspector.toggle(kEnabledByDefault).set(true);
            // Switching on must not ask, unlike switching off, hence the check that no dialog is
            // up.
            runtime.runUntilIdle();
            EXPECT_FALSE(inspector.isPresentingDialog());
            EXPECT_FALSE(defaultEntry());
        }
    }
}

// Follows one entry through three states: it starts with completionsDisabled alone, gains
// midLineCompletionsDisabled when the switch goes off, and loses just that field when the switch
// goes on again.
TEST_F(GeneralSettingsPaneTest, MidLineCompletionsWriteTheirFieldWithoutAskingAndKeepOtherFields) {
    // Written before the pane is built, both to see the switch open in the off position and to
    // give the entry a second field that must survive.
    AppOverridesManager::shared().setDefaultFeatureEnabled("completionsDisabled", false);
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_FALSE(isOn(inspector, kEnabledByDefault)) << "read from the default entry";
    inspector.toggle(kMidLine).set(false);
    runtime.runUntilIdle();
    EXPECT_FALSE(inspector.isPresentingDialog());
    ASSERT_TRUE(defaultEntry());
    EXPECT_EQ(defaultEntry()->boolValue("midLineCompletionsDisabled"), true);
    inspector.toggle(kMidLine).set(true);
    runtime.runUntilIdle();
    ASSERT_TRUE(defaultEntry()) << "the other field keeps the entry";
    // Switching on removes the field instead of storing false, so the value read is empty.
    EXPECT_EQ(defaultEntry()->boolValue("midLineCompletionsDisabled"), std::nullopt);
    EXPECT_EQ(defaultEntry()->boolValue("completionsDisabled"), true);
}

// Gives the pane a manager of its own and checks both directions: its entry decides how the
// switches open, and a change lands in its store while the shared manager's store stays without an
// entry.
TEST_F(GeneralSettingsPaneTest, TheSwitchesReadAndWriteTheOverridesManagerThePaneIsGiven) {
    AppOverridesStore memoryOnly(nullptr);
    const auto own = AppOverridesManager::create(memoryOnly, MainAppPreferences::sharedInstance());
    own->setDefaultFeatureEnabled("completionsDisabled", false);
    auto h = host(AnyView(GeneralSettingsPane{testing::settingsServices(*own)}), 2600);
    ViewInspector inspector(*h);
    EXPECT_FALSE(isOn(inspector, kEnabledByDefault)) << "read from the given manager's default entry";
    // The entry holds only completionsDisabled, and a field that is absent leaves its switch on.
    EXPECT_TRUE(isOn(inspector, kMidLine));
    inspector.toggle(kMidLine).set(false);
    runtime.runUntilIdle();
    const auto written = own->store().overrides(AppOverrides::kDefaultKey);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->boolValue("midLineCompletionsDisabled"), true);
    EXPECT_FALSE(defaultEntry()) << "the shared manager's entry is left alone";
    // Lets go of the hosting view while the manager and the store it was given still exist.
    h.reset();
}

// The writes happen off the main thread, but the pane may only be touched on it. The observer
// therefore queues a refresh, and the switches follow once the main queue runs.
TEST_F(GeneralSettingsPaneTest, AChangeOfTheDefaultEntryFromAnotherThreadRefreshesBothSwitches) {
    auto h = pane();
    ViewInspector inspector(*h);
    std::thread editor([] {
        AppOverridesManager::shared().setDefaultFeatureEnabled("completionsDisabled", false);
        AppOverridesManager::shared().setDefaultFeatureEnabled("midLineCompletionsDisabled", false);
    });
    // Joining first makes sure both writes are done before the queue is run; otherwise the run
    // could end before the second change had been queued.
    editor.join();
    runtime.runUntilIdle();
    EXPECT_FALSE(isOn(inspector, kEnabledByDefault));
    EXPECT_FALSE(isOn(inspector, kMidLine));
    EXPECT_FALSE(inspector.isPresentingDialog()) << "a refresh asks nothing";

    std::thread back([] { clearDefaultEntry(); });
    back.join();
    runtime.runUntilIdle();
    EXPECT_TRUE(isOn(inspector, kEnabledByDefault));
    EXPECT_TRUE(isOn(inspector, kMidLine));
    EXPECT_FALSE(defaultEntry());
}

// Goes through all four combinations; the hint is due in just one of them, with mid-line
// completions on and the permission missing.
TEST_F(GeneralSettingsPaneTest, TheScreenRecordingHintShowsOnlyWithMidLineOnAndNoPermission) {
    struct Case {
        bool midLine;
        bool permission;
        bool hint;
    };
    const std::vector<Case> cases{
        {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.midLine) + std::to_string(c.permission));
        // The flag goes in as "enabled", so a case with midLine false stores the field as true and
        // the pane opens with the switch off.
        AppOverridesManager::shared().setDefaultFeatureEnabled("midLineCompletionsDisabled", c.midLine);
        sim.desktop().permissions().screenRecording = c.permission;
        auto h = pane();
        ViewInspector inspector(*h);
        EXPECT_EQ(showsTextStarting(inspector, GeneralSettingsPane::kScreenRecordingHint), c.hint);
    }
    // Granted while shown: gone at the next rebuild.
    AppOverridesManager::shared().setDefaultFeatureEnabled("midLineCompletionsDisabled", true);
    sim.desktop().permissions().screenRecording = false;
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_TRUE(showsTextStarting(inspector, GeneralSettingsPane::kScreenRecordingHint));
    sim.desktop().permissions().screenRecording = true;
    // Changing the simulated permission does not redraw the pane here, so the test asks for the
    // rebuild itself.
    h->update();
    EXPECT_FALSE(showsTextStarting(inspector, GeneralSettingsPane::kScreenRecordingHint));
}

// The stored value starts as false, so that a write slipping through the dimmed switch would be
// visible as true. Setting the dimmed switch must change nothing, and the value must still be
// false once the switch is usable again.
TEST_F(GeneralSettingsPaneTest, SuggestedFixesAreDimmedWhileTyposDoNotHideCompletionsAndKeepTheirValue) {
    AutocorrectSettings::autocorrectDisplayEnabled().setValue(false);
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_TRUE(inspector.toggle("Show suggested fixes").record().enabled);
    inspector.toggle("Don't show completions when typo suspected").set(false);
    runtime.runUntilIdle();
    EXPECT_FALSE(inspector.toggle("Show suggested fixes").record().enabled);
    inspector.toggle("Show suggested fixes").set(true);
    runtime.runUntilIdle();
    EXPECT_FALSE(AutocorrectSettings::autocorrectDisplayEnabled().value());
    inspector.toggle("Don't show completions when typo suspected").set(true);
    runtime.runUntilIdle();
    EXPECT_FALSE(isOn(inspector, "Show suggested fixes"));
}

// Takes the switch through on, off and on within one process. The first start brings up both
// adapters. The second must bring back only the product adapter, because crash reporting, once
// closed, stays closed until the next launch.
TEST_F(GeneralSettingsPaneTest, TheAnalyticsSwitchStopsAndRestartsTelemetryAsTheLaunchWould) {
    AnalyticsPreferenceKeys::registerOutsideInput();
    auto reporter = std::make_shared<FakeCrashReporter>();
    // Kept so that the reporter in place before the test can be installed again at the end.
    const auto previousReporter = CrashReporter::install(reporter);
    AnalyticsWrapper::resetForTesting();
    resetTelemetryForTesting();
    auto product = std::make_shared<testing::RecordingAnalyticsAdapter>("product");
    auto delegate = std::make_shared<Delegate>();
    // Both adapters take part in the first start, but only the product adapter is also named as
    // restarted, which accounts for the different start counts at the end: two for it, one for
    // crash reporting.
    delegate->parts.adapters = {std::make_shared<CrashReportingAdapter>(reporter), product};
    delegate->parts.restarted = product;
    NSApplication::shared().setDelegate(delegate);

    // Opted out at launch: nothing started. Switching on starts both.
    AnalyticsPreferenceKeys::analyticsDisabledObserver().setValue(true);
    runtime.runUntilIdle();
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_FALSE(isOn(inspector, kSharing));
    inspector.toggle(kSharing).set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(telemetryHasStarted());
    EXPECT_EQ(reporter->starts, 1);
    EXPECT_EQ(product->starts().size(), 1u);

    // Off: the adapters go off and crash reporting closes at once.
    inspector.toggle(kSharing).set(false);
    runtime.runUntilIdle();
    EXPECT_TRUE(AnalyticsPreferenceKeys::analyticsDisabledObserver().value());
    // A single false and no true before it: the first start goes through start() and does not
    // count as switching the adapter on.
    EXPECT_EQ(product->enabledCalls(), (std::vector<bool>{false}));
    EXPECT_EQ(reporter->closes, 1);
    EXPECT_FALSE(reporter->isEnabled());

    // On again in this process: the adapters come back, crash reporting waits for a launch.
    inspector.toggle(kSharing).set(true);
    runtime.runUntilIdle();
    EXPECT_EQ(product->enabledCalls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(product->starts().size(), 2u) << "the product adapter restarts its queue";
    EXPECT_EQ(reporter->starts, 1);
    EXPECT_FALSE(reporter->isEnabled());

    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(AnalyticsPreferenceKeys::analyticsDisabled))
        << "links still may not set the opt-out";
    // The pane goes first, then the telemetry state is reset and the earlier reporter returns, so
    // that nothing of this test's reporter and adapters carries over.
    h.reset();
    AnalyticsWrapper::resetForTesting();
    resetTelemetryForTesting();
    CrashReporter::install(previousReporter);
}

// The privacy phrase closes the analytics description in every build: linked with a web host,
// plain text without one.
TEST_F(GeneralSettingsPaneTest, TheAnalyticsDescriptionKeepsThePrivacyPhraseWithOrWithoutAWebHost) {
    // Only the end of the description is compared, which leaves the sentences before this lead
    // free to change.
    const std::string lead = "Changes take effect after restarting Quillet. ";
    URLCommand::setWebHostForTesting(std::nullopt);
    EXPECT_TRUE(GeneralSettingsPane::analyticsDescription().ends_with(
        lead + "Learn more about how Quillet protects your privacy."))
        << GeneralSettingsPane::analyticsDescription();
    URLCommand::setWebHostForTesting("quillet.example");
    EXPECT_TRUE(GeneralSettingsPane::analyticsDescription().ends_with(
        lead +
        "[Learn more about how Quillet protects your privacy](https://quillet.example/help/privacy?utm_source=app&"
        "utm_medium=link&utm_campaign=generalSettingsAnalytics)."))
        << GeneralSettingsPane::analyticsDescription();
    // The host is global to the process, so it is taken out again for the tests that follow.
    URLCommand::setWebHostForTesting(std::nullopt);
}

// Watches the maker that builds completion managers and records the length it is handed. Choosing
// 2, 2 again and then 15 must give the builds {2, 15}: one for each new value and none for the
// repeat.
TEST_F(GeneralSettingsPaneTest, EachNewMaximumLengthRebuildsTheCompletionManagerOnceWithIt) {
    const ModelSpec model{.identifier = "tiny-model",
                          .quantization = "Q8_0",
                          .quantizationDelimiter = "-",
                          .host = ModelSpec::Host::quillet("maker"),
                          .displayName = "Tiny",
                          .size = 1024};
    repository.setDefaultModel(model);
    place(model);
    // As start-up wires it: the length the manager is built with is the setting's.
    BatteryPowerManager::Hooks hooks;
    hooks.maxCompletionLength = [] { return maxCompletionLengthSetting().value(); };
    const auto previousHooks = BatteryPowerManager::installHooks(std::move(hooks));
    std::vector<std::int64_t> builtWith;
    // Records the length and returns no manager, so the test sees each rebuild without loading a
    // model.
    ModelRepository::installCompletionManagerMaker([&](const ModelSpec&, std::int64_t length) -> MadeCompletionManager {
        builtWith.push_back(length);
        return nullptr;
    });
    auto h = pane();
    ViewInspector inspector(*h);
    // Looked up anew at each use, so that every check reads the picker as it stands after the
    // latest rebuild.
    auto picker = [&] { return inspector.picker("Maximum completion length"); };
    EXPECT_EQ(picker().selectedTitle(), "Medium (~ 2 \u2013 4 words)");
    EXPECT_EQ(picker().menuRows(),
              (std::vector<std::string>{"Short (~ 1 \u2013 2 words)", "Medium (~ 2 \u2013 4 words)",
                                        "Long (~ 4 \u2013 7 words)", "Very Long (~ 7 \u2013 10 words)",
                                        "Ultra Long (~ 10 \u2013 15 words)"}));
    // Drops builds that happened before the first choice, so that the counts below come from the
    // picker alone.
    builtWith.clear();
    // The number is the option's stored value and not its row: the menu has five rows, yet 15 is a
    // valid choice further down and arrives at the maker as 15.
    picker().select(2);
    runtime.runUntilIdle();
    EXPECT_EQ(builtWith, (std::vector<std::int64_t>{2}));
    picker().select(2);
    runtime.runUntilIdle();
    EXPECT_EQ(builtWith.size(), 1u) << "the same value again rebuilds nothing";
    picker().select(15);
    runtime.runUntilIdle();
    EXPECT_EQ(builtWith, (std::vector<std::int64_t>{2, 15}));
    BatteryPowerManager::installHooks(previousHooks);
}

// The item has to exist before the switch is moved, because the test checks that the same status
// item is hidden and shown again, and that the stored setting and the heartbeat agree with it.
TEST_F(GeneralSettingsPaneTest, TheMenuBarIconSwitchHidesTheStatusItemAndTheHeartbeatSaysSo) {
    repository.showStatusItem();
    runtime.runUntilIdle();
    ASSERT_TRUE(repository.statusItem);
    EXPECT_TRUE(repository.statusItem->isVisible);
    auto h = pane();
    ViewInspector inspector(*h);
    inspector.toggle("Show menu bar icon").set(false);
    runtime.runUntilIdle();
    EXPECT_FALSE(ModelRepository::statusItemVisibleSetting().value());
    EXPECT_FALSE(repository.statusItem->isVisible);
    EXPECT_FALSE(retentionHeartbeatSources().showStatusItem()) << "the heartbeat reports the one key";
    inspector.toggle("Show menu bar icon").set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(repository.statusItem->isVisible);
}

// Checks the switch against the login item itself in both directions, then the button's fallback
// when there is no model file to point at.
TEST_F(GeneralSettingsPaneTest, LaunchAtLoginRegistersTheLoginItemAndRevealOpensTheModelsFolder) {
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_FALSE(isOn(inspector, "Launch automatically at login"));
    inspector.toggle("Launch automatically at login").set(true);
    runtime.runUntilIdle();
    EXPECT_TRUE(AutostartHelper::shared().shouldLaunchAtLogin());
    EXPECT_TRUE(isOn(inspector, "Launch automatically at login"));
    inspector.toggle("Launch automatically at login").set(false);
    runtime.runUntilIdle();
    EXPECT_FALSE(AutostartHelper::shared().shouldLaunchAtLogin());

    // The current model is not on disk: the folder opens.
    inspector.button("Reveal in Finder").tap();
    runtime.runUntilIdle();
    // Stops the test when nothing was opened, since reading the last element of an empty list
    // would be undefined.
    ASSERT_FALSE(sim.desktop().openedURLs().empty());
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(),
              URL::fileURL(ModelRepository::modelsDirectoryPath()).absoluteString());
}

// Runs the confirmation through the real settings window, with the sheet answered by the simulated
// modal session, and then asks the eligibility code whether the stored entry turns completions off
// for an application without an entry of its own.
TEST_F(GeneralSettingsPaneTest, InTheSettingsWindowAConfirmedSwitchOffTurnsCompletionsOffForTheNextField) {
    const SetupFacts ready{.accessibilityTrusted = true,
                           .screenCaptureGranted = true,
                           .inlinePredictionEnabled = false,
                           .modelAvailable = true};
    SettingsWindowManager manager(testing::settingsServices(), [ready] { return ready; });
    manager.showSettings(PaneIdentifier::general);
    runtime.runUntilIdle();
    ViewInspector inspector(*manager.hostingView());
    // Returns a copy of the store's cache at each call, so the check at the end sees the entry
    // written in between and not an earlier snapshot.
    const auto userEntries = [] { return *AppOverridesManager::shared().store().cache(); };
    EXPECT_FALSE(overridesTurnCompletionsOff("com.example.editor", std::nullopt, userEntries()));

    // The person answers the sheet the switch brings up.
    sim.modal().queueAnswer("Disable Anyway");
    inspector.toggle(kEnabledByDefault).set(false);
    runtime.runUntilIdle();
    ASSERT_EQ(sim.modal().presented().size(), 1u);
    EXPECT_EQ(sim.modal().presented()[0].messageText, GeneralSettingsPane::kDisableTitle);
    EXPECT_FALSE(inspector.isPresentingDialog());
    EXPECT_FALSE(isOn(inspector, kEnabledByDefault));
    EXPECT_TRUE(overridesTurnCompletionsOff("com.example.editor", std::nullopt, userEntries()));
    manager.close();
}

// Draws the pane in light and dark, then once more with the confirmation sheet over it. The web
// host is set so that the analytics text is drawn with its link.
TEST_F(GeneralSettingsPaneTest, Renders) {
    URLCommand::setWebHostForTesting("quillet.example");
    const auto shown = sim::renderHostedInBothAppearances(
        sim.desktop(), AnyView(GeneralSettingsPane{testing::settingsServices()}), 640, "settings", "general");
    EXPECT_TRUE(shown.renders.light && shown.renders.dark);

    // Asking: the sheet over the pane.
    ViewInspector(*shown.host).toggle(kEnabledByDefault).set(false);
    runtime.runUntilIdle();
    // Without the sheet the second pair of pictures would just show the plain pane again, so the
    // test stops here if it is not up.
    ASSERT_TRUE(ViewInspector(*shown.host).isPresentingDialog());
    const auto asking =
        sim::renderInBothAppearances(sim.desktop(), *shown.window, "settings", "general-confirm-disable");
    EXPECT_TRUE(asking.light && asking.dark);
    URLCommand::setWebHostForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
