// The composition root as the program builds it, over the manual runtime: what start-up
// installs, what the decisions made once per process read, and what shutdown leaves behind.
#include "app/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "analytics/analytics_adapter.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "app/app_delegate.h"
#include "app/shell_preferences.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/support/support_build_settings.h"
#include "diagnostics/support/support_diagnostics_sources.h"
#include "diagnostics/support/support_requests.h"
#include "diagnostics/systemfacts/system_facts_sources.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/caret_fonts.h"
#include "foundation/codecs/hex.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/environment/environment.h"
#include "foundation/environment/update_channel.h"
#include "foundation/installed.h"
#include "foundation/outside_input.h"
#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/text_settings.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/system/directories.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/system_log.h"
#include "platform/system/user_defaults.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/serverdefaults/server_default_source.h"
#include "preferences/system/battery_power_manager.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_window_manager.h"
#include "storage/storage_preference_keys.h"
#include "support/program_run.h"
#include "support/test_env.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/latency/latency_telemetry_store_collector.h"
#include "telemetry/latency/latency_telemetry_store_key.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Starts and shuts down the real Application, mostly over a ManualRuntime inside the test process,
// and checks what is installed while the body runs and what is left afterwards. The fixture clears
// the stored preferences around its tests, because store() and the installed services are shared
// by the whole process. Tests that need a fresh process use a death-test child or start a built
// program through a shell, then read its output and files. The adapter and presenter doubles
// record their calls, so that start-up order and modal answers can be checked after the run.
class RecordingAdapter final : public AnalyticsAdapter {
public:
    std::string identifier() const override { return "scenario"; }
    void start(const std::optional<std::string>& deviceGUID) override {
        ++starts;
        startedWith = deviceGUID;
    }
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>&, AnalyticsWrapper::Flags) override {
        events.emplace_back(name);
    }
    int starts = 0;
    std::optional<std::string> startedWith;
    std::vector<std::string> events;
};

// Answers a modal presentation at once with its first button, so runModal returns with nobody
// there to click. front() requires that the presentation has at least one button.
class Presenter final : public ModalPresenter {
public:
    void present(ModalPresentation& presentation) override {
        presentation.chosenButton = presentation.buttons.front();
        presentation.answered = true;
        ++presented;
    }
    int presented = 0;
};

PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }

// Removes the whole domain rather than single keys, so values that only the application writes go
// too. The launch count that one test expects to be exactly 1 depends on this.
void clearStore() { UserDefaults::standard().removePersistentDomainForName(MainAppPreferences::domainName()); }

// Gathers the lines of the files directly in the folder. Directory order is unspecified, so
// callers look for a line's presence and not for its place. A folder that can't be opened sets ec
// and gives an end iterator: the result is then empty, and the caller's expectation fails instead
// of an exception leaving the helper.
std::vector<std::string> logFileLines(const fs::path& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    return lines;
}

// Matches whole lines only. A message that shared its line with a time stamp or another prefix
// would not be found, so the log file has to hold the bare message on a line of its own.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ApplicationScenario : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, because the tests outside this fixture don't clean
        // up through it and could leave values behind.
        clearStore();
        resetTelemetryForTesting();
    }
    void TearDown() override {
        clearStore();
        AnalyticsWrapper::resetForTesting();
    }

    // The test and its Application work on the same runtime, so a runUntilIdle in the test drains
    // the application's queued work. As a fixture member it outlives the Application objects,
    // which are locals of the test body.
    ManualRuntime runtime;
    // These launches are about the wiring, not the first run (FirstRunScenario walks that): a
    // home whose onboarding pages are all done.
    const ScopedInstall<std::shared_ptr<OnboardingWindowControllerV2::PageSource>> noFirstRunPages{
        &OnboardingWindowControllerV2::installPageSource,
        std::make_shared<OnboardingWindowControllerV2::PageSource>([] { return OnboardingPages{}; })};
};

TEST_F(ApplicationScenario, StartUpInstallsEveryPieceAndShutdownPutsBackWhatItReplaced) {
    const auto presenter = std::make_shared<Presenter>();
    const auto adapter = std::make_shared<RecordingAdapter>();
    // Taken before the Application exists, since this is the presenter that has to be installed
    // again after shutdown.
    const auto defaultPresenter = ModalPresenter::installed();
    int earlierTerminations = 0;
    // setTerminationHandler returns the handler it replaces. This one goes in before start-up puts
    // in the application's own, so the terminate() after the run must reach the counter if
    // shutdown restored it. The lambda refers to a local variable, which is why the original
    // handler is put back before the test ends.
    auto earlierTermination = NSApplication::shared().setTerminationHandler([&] { ++earlierTerminations; });
    // Stored as false before start-up and changed to true inside the body. Seeing both values
    // through TextSettings shows that it follows the store and does not keep a copy from launch.
    store().setBool(false, PreferenceKeys::smartQuotesEnabled);
    // As before start-up: no server defaults.
    const ScopedInstall noServerDefaults(&ServerDefaultSource::install, nullptr);

    // The adapter is passed twice, once in the list and once on its own, and must still be started
    // a single time, as the count of starts below requires.
    Application application(
        runtime, {.modalPresenter = presenter, .telemetry = TelemetryParts{{adapter}, adapter, nullptr, nullptr}});
    EXPECT_FALSE(application.isRunning());
    const int status = application.run([&] {
        EXPECT_TRUE(application.isRunning());
        EXPECT_TRUE(isMainThread());
        EXPECT_EQ(ModalPresenter::installed(), presenter);
        // The text utilities read their observed preferences.
        EXPECT_FALSE(TextSettings::current()->smartQuotesEnabled());
        store().setBool(true, PreferenceKeys::smartQuotesEnabled);
        EXPECT_TRUE(TextSettings::current()->smartQuotesEnabled());
        EXPECT_EQ(ServerDefaultSource::installed(), SFF::shared());
        // The device GUID is set before the first adapter starts.
        const auto& identifier = deviceIdentifier();
        // Without a device identifier this is an empty optional, and the wrapper and the adapter
        // are both expected to have received exactly that, not an empty string.
        const std::optional<std::string> guid = identifier ? std::optional(hexString(*identifier)) : std::nullopt;
        EXPECT_EQ(AnalyticsWrapper::deviceGUID(), guid);
        EXPECT_EQ(adapter->starts, 1);
        EXPECT_EQ(adapter->startedWith, guid);
        AnalyticsWrapper::logEvent("Scenario.event");
        // setOverride links reach the overrides.
        auto handler = URLCommand::installSetOverrideHandler(nullptr);
        EXPECT_TRUE(handler);
        URLCommand::installSetOverrideHandler(std::move(handler));
        // Fonts read from fields follow the applications' font-size factors.
        auto factors = installFontSizeFactorLookup(nullptr);
        EXPECT_TRUE(factors);
        if (factors) {
            EXPECT_EQ((*factors)("com.example.Unconfigured"), std::nullopt);
        }
        // Put back for the same reason as the link handler above: the check after the run must
        // find that shutdown took the lookup away, not this test.
        installFontSizeFactorLookup(std::move(factors));
        // The caret attributes ask the overrides whether an application mirrors its text.
        EXPECT_TRUE(CursorAttributesBuilder::textMirroringEnabled("com.microsoft.Word"));
        EXPECT_FALSE(CursorAttributesBuilder::textMirroringEnabled("org.mozilla.firefox"));
        // The system facts read the models, the overrides and the typing history.
        EXPECT_TRUE(SystemFactsSources::current()->models.defaultModel);
        EXPECT_TRUE(SystemFactsSources::current()->defaultOverride);
        EXPECT_TRUE(SystemFactsSources::current()->typingHistoryCount);
        EXPECT_TRUE(SystemFactsSources::current()->settings.launchAtLogin);
        // The battery power manager follows the power source and its settings.
        EXPECT_TRUE(BatteryPowerManager::shared()->hasStarted());
        // contactSupport links reach the support requests, which read what exists of theirs.
        EXPECT_EQ(SupportRequestService::installed(), SupportRequests::sharedInstance());
        EXPECT_TRUE(SupportDiagnosticsSources::current()->modelKey);
        NSAlert alert;
        alert.addButton("Go");
        alert.addButton("Cancel");
        // The presenter takes the front button, here "Go", so the first-button code comes back.
        // The count of one presentation after the run shows that the alert went through the
        // presenter given in the options.
        EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
        // Neither 0 nor the 1 that run returns for a failed launch or a second run, so finding 7
        // outside shows that the body's own value is passed through.
        return 7;
    });
    EXPECT_EQ(status, 7);
    EXPECT_FALSE(application.isRunning());
    EXPECT_EQ(presenter->presented, 1);
    // The list is compared as a whole. The launch event must have been logged before the body ran,
    // and one more event at launch or shutdown would fail here.
    EXPECT_EQ(adapter->events, (std::vector<std::string>{"AppDelegate.launch", "Scenario.event"}));

    // What shutdown put back.
    EXPECT_EQ(ModalPresenter::installed(), defaultPresenter);
    // Installing null returns whatever was still installed, so an empty result means that shutdown
    // had already removed it. The two lookups below are checked the same way.
    EXPECT_FALSE(URLCommand::installSetOverrideHandler(nullptr));
    EXPECT_FALSE(installFontSizeFactorLookup(nullptr));
    EXPECT_FALSE(CursorAttributesBuilder::installTextMirroringLookup(nullptr));
    EXPECT_FALSE(SystemFactsSources::current()->typingHistoryCount);
    EXPECT_FALSE(BatteryPowerManager::shared()->hasStarted());
    EXPECT_FALSE(SupportRequestService::installed());
    EXPECT_FALSE(SupportDiagnosticsSources::current()->modelKey);
    NSApplication::shared().terminate();
    EXPECT_EQ(earlierTerminations, 1);
    NSApplication::shared().setTerminationHandler(std::move(earlierTermination));
    // A second run does nothing.
    EXPECT_EQ(application.run([] { return 0; }), 1);
}

// Links reach settings only once start-up has said which they may reach: every key table.
TEST_F(ApplicationScenario, StartUpRegistersEveryKeyTableForOutsideInput) {
    // Empties the registry first, so that the policies read below come from this start-up and not
    // from an earlier Application in the same process. The previous tables go back at the end for
    // the tests that follow.
    const auto registered = OutsideInputRegistry::exchangeTablesForTesting({});
    Application application(runtime);
    application.run([] { return 0; });
    // Read after run has returned: the registrations stay in place past the shutdown, unlike the
    // handlers and lookups checked in the test above.
    EXPECT_EQ(OutsideInputRegistry::policy(PreferenceKeys::featureFlagsDebugPayload), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(DiagnosticsSettings::kLogDirectoryKey), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(AnalyticsPreferenceKeys::consoleAdapterEnabled), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(StoragePreferenceKeys::legacyTrainingDataCollectionDisabledApps),
              OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(PreferenceKeys::smartQuotesEnabled), OutsideInput::confirmFirst);
    // The launch's and the quit's bounds and bookkeeping: a link could stall them or skip the
    // onboarding's permission pages.
    EXPECT_EQ(OutsideInputRegistry::policy(OnboardingPreferenceKeys::onboardingVersion), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(ShellPreferences::terminationFallbackDelay), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(ShellPreferences::crashRecoveryCount), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(ShellPreferences::analyticsStartDate), OutsideInput::refused);
    EXPECT_EQ(OutsideInputRegistry::policy(ShellPreferences::skipDatabaseMaintenanceOnQuit),
              OutsideInput::confirmFirst);
    OutsideInputRegistry::exchangeTablesForTesting(registered);
}

// Before the launch: stored app-lifetime shortcuts that would capture typing go, then the
// listener binds the three; shutdown takes their hot keys away.
TEST_F(ApplicationScenario, StartUpClearsUnsafeShortcutsThenBindsTheAppLifetimeOnes) {
    const Shortcut force(kVK_F5, ModifierFlags::option);
    // K without a modifier is the shortcut that would capture typing, and Option-F5 is the one to
    // keep. Nothing is stored for the third shortcut, so the list of registered hot keys must hold
    // Option-F5 alone.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_K, 0).archive()),
                                       ShortcutPreferenceKeys::globalToggleShortcutKey);
    UserDefaults::standard().setObject(PropertyList(force.archive()), ShortcutPreferenceKeys::forceActivateShortcutKey);
    Application application(runtime);
    application.run([&] {
        EXPECT_TRUE(ShortcutListener::current());
        // The stored value itself must be gone. Skipping the registration alone would leave the
        // unsafe shortcut in the store for the next launch to find.
        EXPECT_EQ(UserDefaults::standard().dataForKey(ShortcutPreferenceKeys::globalToggleShortcutKey), std::nullopt);
        EXPECT_EQ(ShortcutMonitor::shared().registeredShortcuts(), std::vector<Shortcut>{force});
        return 0;
    });
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

// The start-up scenario: the wiring, then the delegate's launch. With no onboarding pages left
// and no model the settings window opens; a quit runs the delegate's termination.
TEST_F(ApplicationScenario, AFreshHomeLaunchesThroughTheDelegateAndQuitsThroughItsTermination) {
    Application application(runtime);
    int willTerminate = 0;
    // runScript leaves the draining to the script. That makes the state between terminate() and
    // runUntilIdle visible: the notification count is still 0 after the request and 1 once the
    // queued work has run.
    const int status = application.runScript([&] {
        const std::shared_ptr<AppDelegate> delegate = application.delegate();
        EXPECT_TRUE(delegate);
        EXPECT_EQ(NSApplication::shared().delegate(), delegate);
        // SetUp cleared the store, so this count and the onboarding version below were both
        // written by the launch under test.
        EXPECT_EQ(store().storedInt(PreferenceKeys::numberOfLaunches), 1);
        EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion), 100);
        EXPECT_EQ(delegate->handleOpenCallCount, 1) << "the launch's open-application event";
        EXPECT_TRUE(delegate->shortcutListener);
        EXPECT_TRUE(SettingsWindowManager::shared().isShown());
        EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::regular);
        auto token = NSNotificationCenter::defaultCenter().addObserver(
            std::string(NSApplicationWillTerminateNotification), nullptr, nullptr,
            [&](const NSNotification&) { ++willTerminate; });
        NSApplication::shared().terminate();
        EXPECT_EQ(willTerminate, 0) << "later, after the database work";
        runtime.runUntilIdle();
        EXPECT_EQ(willTerminate, 1);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(NSApplication::shared().delegate()) << "the shutdown took it off";
    EXPECT_FALSE(SettingsWindowManager::shared().isShown()) << "the shutdown closed the window the launch showed";
}

// The statistics exist from launch, also on a first run, and the quit writes what was counted
// without waiting for the delayed save.
TEST_F(ApplicationScenario, StartUpInstallsTheStatisticsAndTheQuitWritesThem) {
    const auto file = CompletionStatsRepository::defaultFileURL();
    ASSERT_TRUE(file);
    // Removed before start-up, so that the single day with a single completion found later can
    // only come from this run.
    fs::remove(*file);
    Application application(runtime);
    const int status = application.runScript([&] {
        const auto statistics = CompletionStatsRepository::shared();
        EXPECT_TRUE(statistics);
        if (!statistics) return 1;
        EXPECT_EQ(statistics->fileURL(), *file);
        // With true the completion is counted among the long ones, where the check below looks for
        // it. The test of a session that simply ends passes false and finds its counts among the
        // short ones.
        statistics->recordAcceptedCompletion("hello there", true);
        NSApplication::shared().terminate();
        runtime.runUntilIdle();
        // Read inside the script, while the application has not yet shut down. The shutdown writes
        // the statistics as well, so a check after runScript could not tell whether the quit had
        // written them.
        std::ifstream in(*file);
        const auto written = CompletionStats::decoded(std::string(std::istreambuf_iterator<char>(in), {}));
        EXPECT_TRUE(written && written->perDay.size() == 1 &&
                    written->perDay.begin()->second.longCompletions.completionCount == 1);
        SettingsWindowManager::shared().close();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(CompletionStatsRepository::shared()) << "the shutdown took it off";
}

// The latency collector exists from launch; it collects while its own setting is on and the
// person has not opted out, and the quit writes what it holds, sealed under this installation's
// key.
TEST_F(ApplicationScenario, StartUpInstallsTheLatencyCollectorAndTheQuitWritesItsStore) {
    const auto file = LatencyTelemetryStoreCollector::storeURL();
    ASSERT_TRUE(file);
    fs::remove(*file);
    Application application(runtime);
    const int status = application.runScript([&] {
        // The cast gives null for any other kind of collector, so it also checks that the
        // installed one is the collector that keeps a store.
        const auto collector =
            std::dynamic_pointer_cast<LatencyTelemetryStoreCollector>(LatencyTelemetryCollector::shared());
        EXPECT_TRUE(collector);
        if (!collector) return 1;
        struct Case {
            std::optional<bool> collection;
            std::optional<bool> optedOut;
            bool enabled;
        };
        // Row by row: with nothing stored collection is on; its own setting at false turns it off;
        // opting out turns it off although the setting is unset; and an explicit true without an
        // opt-out leaves it on.
        for (const Case& c : {Case{std::nullopt, std::nullopt, true}, Case{false, std::nullopt, false},
                              Case{std::nullopt, true, false}, Case{true, false, true}}) {
            store().setBool(c.collection, LatencyTelemetry::Keys::collectionEnabled);
            store().setBool(c.optedOut, AnalyticsPreferenceKeys::analyticsDisabled);
            // Drained before asking, so that a change which reaches the collector through queued
            // work has arrived.
            runtime.runUntilIdle();
            EXPECT_EQ(collector->isCollectionEnabled(), c.enabled);
        }
        // Back to the first row's state, in which collection is on, so that the record made below
        // is kept and the quit has something to write.
        store().setBool(std::nullopt, LatencyTelemetry::Keys::collectionEnabled);
        store().setBool(std::nullopt, AnalyticsPreferenceKeys::analyticsDisabled);
        runtime.runUntilIdle();
        collector->updateEnvelope(LatencyTelemetry::Envelope{.chip = "M2", .ramTier = "16GB"});
        collector->record(LatencyTelemetry::Family::cycle, {"native", "fresh"},
                          [](LatencyTelemetry::BucketAggregate& b) { b.addCounter(1, "n"); });
        NSApplication::shared().terminate();
        runtime.runUntilIdle();
        // Like the statistics, the file is read before the script ends, because the shutdown also
        // writes this store and would hide a quit that did not.
        std::ifstream in(*file, std::ios::binary);
        const Bytes sealed{std::istreambuf_iterator<char>(in), {}};
        const auto key = LatencyTelemetryStoreKey::key();
        EXPECT_TRUE(key);
        // Opening the bytes with this installation's key is what shows that they were sealed under
        // it. Without a key aesOpen is not called, and the parsing below is skipped as well, so
        // the test fails at its expectations instead of dereferencing nothing.
        const auto opened = key ? aesOpen(*key, sealed) : std::nullopt;
        EXPECT_TRUE(opened);
        if (opened) {
            const auto written = LatencyTelemetry::Store::parse(std::string(opened->begin(), opened->end()));
            EXPECT_EQ(written.days.size(), 1u);
        }
        SettingsWindowManager::shared().close();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(LatencyTelemetryCollector::shared()) << "the shutdown took it off";
}

// A session that simply ends, without the quit and its termination notification, still leaves
// what it counted: the shutdown writes the statistics and the latency store, and the next start
// reads them.
TEST_F(ApplicationScenario, ASessionThatSimplyEndsLeavesItsCountsForTheNextStart) {
    const auto statsFile = CompletionStatsRepository::defaultFileURL();
    const auto latencyFile = LatencyTelemetryStoreCollector::storeURL();
    ASSERT_TRUE(statsFile && latencyFile);
    fs::remove(*statsFile);
    fs::remove(*latencyFile);
    {
        // The block destroys the first Application before the files are looked for and before the
        // next one is built. The script never calls terminate(), so when it returns the shutdown
        // is the only step left that can write the counts.
        Application application(runtime);
        application.runScript([&] {
            const auto statistics = CompletionStatsRepository::shared();
            const auto collector = LatencyTelemetryCollector::shared();
            EXPECT_TRUE(statistics && collector);
            if (!statistics || !collector) return 1;
            // Five texts of 3, 1, 2, 4 and 4 words, which make the 5 completions and 14 words that
            // the next session must read back. Single letters count as words: "a b c d" adds four.
            for (const char* text : {"one two three", "four", "five six", "seven eight nine ten", "a b c d"})
                statistics->recordAcceptedCompletion(text, false);
            collector->updateEnvelope(LatencyTelemetry::Envelope{.chip = "M2", .ramTier = "16GB"});
            collector->record(LatencyTelemetry::Family::cycle, {"native", "fresh"},
                              [](LatencyTelemetry::BucketAggregate& b) { b.addCounter(1, "n"); });
            runtime.runUntilIdle();
            SettingsWindowManager::shared().close();
            return 0;
        });
    }
    EXPECT_TRUE(fs::exists(*statsFile)) << "written by the shutdown";
    EXPECT_TRUE(fs::exists(*latencyFile)) << "written by the shutdown";
    // Uses the same runtime, whose clock this test never advances, so the counts of the first
    // session still belong to today's record.
    Application next(runtime);
    next.runScript([&] {
        const auto statistics = CompletionStatsRepository::shared();
        const auto today = statistics ? statistics->todayRecord() : std::nullopt;
        EXPECT_TRUE(today);
        if (today) {
            EXPECT_EQ(today->shortCompletions.completionCount, 5);
            EXPECT_EQ(today->shortCompletions.wordCountTotal, 14);
        }
        const auto collector =
            std::dynamic_pointer_cast<LatencyTelemetryStoreCollector>(LatencyTelemetryCollector::shared());
        EXPECT_TRUE(collector && collector->storeSnapshot().days.size() == 1u);
        SettingsWindowManager::shared().close();
        return 0;
    });
}

// A script drives the manual runtime itself between start-up and shutdown; once per Application.
TEST_F(ApplicationScenario, AScriptRunsBetweenStartUpAndShutdownAndDrivesTheRuntime) {
    Application application(runtime);
    bool ranOnMain = false;
    bool runningDuringScript = false;
    const int status = application.runScript([&] {
        runningDuringScript = application.isRunning();
        mainQueue().enqueue([&] { ranOnMain = true; });
        runtime.runUntilIdle();
        return 7;
    });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(runningDuringScript);
    EXPECT_TRUE(ranOnMain) << "the script's own drain ran the main queue";
    EXPECT_FALSE(application.isRunning()) << "shut down afterwards";
    // An Application is good for one run of either kind. Both calls return 1 without running their
    // body, which would have given 0.
    EXPECT_EQ(application.runScript([] { return 0; }), 1);
    EXPECT_EQ(application.run([] { return 0; }), 1);

    Application other(runtime);
    // The two entry points differ here: run turns an exception from the launch into status 1, as
    // the next test shows, while runScript shuts down first and then lets the exception through to
    // its caller.
    EXPECT_THROW(other.runScript([]() -> int { throw std::runtime_error("script failed"); }), std::runtime_error);
    EXPECT_FALSE(other.isRunning()) << "shut down before the exception left";
}

TEST_F(ApplicationScenario, AnExceptionFromTheLaunchIsReportedAndTheApplicationStillShutsDown) {
    auto log = std::make_shared<RecordingLogSink>();
    // Installed before the Application is built, so that the sink also receives what start-up
    // writes. Since exactly one entry is allowed below, any other line in the system log during
    // start-up or shutdown fails the test.
    const ScopedInstall logScope(&SystemLog::install, log);
    Application application(runtime);
    const int status = application.run([]() -> int { throw std::runtime_error("launch failed"); });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(application.isRunning());
    ASSERT_EQ(log->entries().size(), 1u);
    // The message joins a fixed prefix, the exception's readable type name and its what() text.
    EXPECT_EQ(log->entries()[0].message, "Exception during event dispatch: std::runtime_error: launch failed");
    // The main queue's handler went with the application: an exception leaves the loop again.
    mainQueue().enqueue([] { throw std::runtime_error("after"); });
    EXPECT_THROW(runtime.runUntilIdle(), std::runtime_error);
}

TEST(ApplicationThreadedTest, TheCallingThreadRunsTheMainQueueUntilTheApplicationEnds) {
    // Built without a runtime argument, so nothing has to be drained by hand here: run itself
    // keeps the calling thread busy as the main thread until the quit.
    Application application;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = false;
    bool offMainElsewhere = false;
    const int status = application.run([&] {
        onCaller = std::this_thread::get_id() == caller && isMainThread();
        // sync waits for its answer while the main thread is still inside the body, so the global
        // executor has to run the lambda on a thread of its own.
        offMainElsewhere = globalExecutor().sync([] { return !isMainThread(); });
        // The quit is requested before the body returns, and the status is still 3: ending the
        // main loop does not replace the body's value.
        NSApplication::shared().terminate();
        return 3;
    });
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(onCaller);
    EXPECT_TRUE(offMainElsewhere);
    EXPECT_FALSE(application.isRunning());
}

TEST_F(ApplicationScenario, ShutdownWritesTheLogFileWithoutWaitingForItsFlushTimer) {
    const fs::path logs = FileManager::defaultManager().url(SearchPathDirectory::logs) / kBundleIdentifier;
    store().setBool(true, DiagnosticsSettings::kLogFileEnabledKey);
    {
        Application application(runtime);
        application.run([] {
            Log::log(LogLevel::error, "logged just before the end");
            return 0;
        });
        // The clock never moved, so only the shutdown can have written it.
        EXPECT_TRUE(contains(logFileLines(logs), "logged just before the end"));
        // run has already shut the application down, so this line is left for the destructor at
        // the end of the block to write. It is therefore looked for only after the block.
        Log::log(LogLevel::error, "logged after the loop");
    }
    EXPECT_TRUE(contains(logFileLines(logs), "logged after the loop"));
    store().setBool(false, DiagnosticsSettings::kLogFileEnabledKey);
}

TEST_F(ApplicationScenario, ACaptureWhoseEndLiesAheadResumesFirstThing) {
    // Stored before the Application is built, because start-up is what resumes the capture. The
    // end lies 300 seconds ahead and the test does not advance the clock, so the capture can't run
    // out before it is looked at.
    DiagnosticsSettings::setCaptureEndDate(Date::now().addingTimeInterval(300));
    Application application(runtime);
    bool capturing = false;
    application.run([&] {
        capturing = DLS::shared().isCapturing();
        return 0;
    });
    EXPECT_TRUE(capturing);
    // The capture belongs to a process-wide object and outlives the Application. It is stopped
    // here, and the stop is drained, so that later tests don't log under a capture.
    DLS::shared().stopAfterSupportRequest();
    runtime.runUntilIdle();
    EXPECT_FALSE(DLS::shared().isCapturing());
}

TEST_F(ApplicationScenario, TheUpdateChannelFollowsItsStoredSetting) {
    // The expected default depends on the build: a pre-release version may use the beta channel
    // without any setting, so its set is {"beta"}, and for a release the set is empty. In a
    // pre-release build both sets are equal, and it is then the check of updateChannelSetting()
    // that shows the stored value being read.
    const std::set<std::string> stable =
        Environment::shared().isPreReleaseVersion ? std::set<std::string>{"beta"} : std::set<std::string>{};
    const std::set<std::string> beta = {"beta"};
    Application application(runtime);
    application.run([&] {
        EXPECT_EQ(allowedChannels(), stable);
        store().setString("beta", kUpdateChannelKey);
        EXPECT_EQ(updateChannelSetting().value(), UpdateChannel::beta);
        EXPECT_EQ(allowedChannels(), beta);
        // Raw values are exact: anything else reads as the default.
        store().setString("Beta", kUpdateChannelKey);
        EXPECT_EQ(allowedChannels(), stable);
        // Stored as a valid value once more, so that it is the removal that brings back the
        // default and not the rejected "Beta" from before.
        store().setString("beta", kUpdateChannelKey);
        store().removeValue(kUpdateChannelKey);
        EXPECT_EQ(allowedChannels(), stable);
        return 0;
    });
}

// The spelling target and its table are decided on first use and kept for the process's life,
// so each case runs in a process of its own.
TEST(ApplicationOncePerProcessTest, TheSpellingTargetAndTableFollowTheStoredModeAndTheLocale) {
    // The threadsafe style runs the test binary again for each death test, so a child starts with
    // nothing decided. The fast style only forks and would copy whatever this process had already
    // settled.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::optional<std::string> storedMode;
        std::string language;  // preferred language of the system
        EnglishSpellingTarget target;
        const BESM::WordTable* table;  // null: the empty table
    };
    // The first three rows pair a mode with a language that would lead elsewhere, so they show
    // that the stored mode wins. In the last three the language decides: en-GB gives British,
    // en-CA Canadian and en-US no target. "American" is not a known mode and is treated like
    // "auto".
    const std::vector<Case> cases = {
        {"british", "british", "en-US", EnglishSpellingTarget::british, &BESM::wordTable()},
        {"canadian", "canadian", "en-GB", EnglishSpellingTarget::canadian, &BESM::canadianTable()},
        {"disabled", "disabled", "en-GB", EnglishSpellingTarget::none, nullptr},
        {"auto from the locale", "auto", "en-GB", EnglishSpellingTarget::british, &BESM::wordTable()},
        {"unset from the locale", std::nullopt, "en-CA", EnglishSpellingTarget::canadian, &BESM::canadianTable()},
        {"unknown mode reads as auto", "American", "en-US", EnglishSpellingTarget::none, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process, and the parent sees only how it exits, so the result
        // has to travel as the exit status: 0 when everything matched, 1 otherwise.
        EXPECT_EXIT(
            {
                ManualRuntime runtime;
                clearStore();
                if (c.storedMode) store().setString(*c.storedMode, PreferenceKeys::spellingVariantMode);
                TextEnvironment environment;
                environment.preferredLanguages = [&] { return std::vector<std::string>{c.language}; };
                environment.currentLocaleIdentifier = [] { return std::string("en_US"); };
                TextEnvironment::install(environment);
                Application application(runtime);
                bool ok = false;
                application.run([&] {
                    const BESM::WordTable& table = BESM::effectiveTable();
                    // A named table is compared by address, which shows that this very table was
                    // chosen and not just one with equal contents. Where no target applies there
                    // is no table to compare with, so being empty is the test.
                    ok = BESM::spellingTarget() == c.target && (c.table ? &table == c.table : table.empty());
                    // Decided: a later change of the setting is read at the next launch only.
                    store().setString("disabled", PreferenceKeys::spellingVariantMode);
                    ok = ok && BESM::spellingTarget() == c.target && &BESM::effectiveTable() == &table;
                    return 0;
                });
                clearStore();
                if (!ok) std::fputs("the spelling target or its table differs\n", stderr);
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

using testing::ProgramRun;

// Runs a shell command in `folder` with a home of its own there and no XDG or Quillet
// variables, as a person's terminal would.
ProgramRun runInShell(const std::string& command, const fs::path& folder) {
    // The command goes between single quotes as it stands, so a $PWD in it is left for the inner
    // sh to expand. A single quote inside the command closes that quoting; one that the inner
    // shell has to see must arrive as '\'', which is the form the README test builds.
    return testing::runWithCleanEnvironment("sh -c '" + command + "'", folder);
}

bool hasLogSocket() {
    struct stat st {};
    // stat follows symbolic links, so a /dev/log that merely points to a socket elsewhere counts
    // as one. Callers use the answer to decide whether error lines should appear on standard
    // error.
    return ::stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode);
}

// Returns relative paths in sorted order and leaves directories out. A folder that does not exist
// gives an empty list, so the checks that the home folder is untouched pass both when it was never
// created and when it holds no files.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ApplicationProcessTest, AProgramThatLogsAndReturnsAtOnceLeavesItsLinesInTheLogFile) {
    testing::TempDir folder;
    const ProgramRun run =
        runInShell("QUILLET_HOME=\"$PWD/q\" '" + std::string(QUILLET_LOG_ONE_LINE_PROGRAM) + "'", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // Trouble while objects are being destroyed, after the last line is logged, shows on standard
    // error. "Sanitizer" appears in the reports of the address and thread sanitizers, and "pure
    // virtual" in the C++ runtime's message for a virtual call on an object that is partly
    // destroyed.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("pure virtual"), std::string::npos) << run.err;
    const auto lines = logFileLines(folder.path() / "q" / "state" / kBundleIdentifier);
    EXPECT_TRUE(contains(lines, "the one error line")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, "the line after the main loop")) << ::testing::PrintToString(lines);
    // No log socket: the error lines reach standard error.
    if (!hasLogSocket()) {
        EXPECT_NE(run.err.find("app.quillet.Quillet [general] error: the one error line\n"), std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(filesUnder(folder.path() / "home").empty());
}

// Without arguments the program runs until it is quit; SIGTERM quits it in order: status 0,
// the one start line, the line logged on the signal in the log file (logged well within the
// file's flush delay, so only the quit's flush puts it there; a diagnostic capture lets info
// lines through), and the database's write-ahead
// log left empty (or gone with the close).
TEST(ApplicationProcessTest, WithoutArgumentsItRunsUntilSigtermThenQuitsInOrder) {
    testing::TempDir folder;
    {
        const fs::path defaults = folder.path() / "q" / "config" / kBundleIdentifier / "defaults";
        // The settings must be in place before the program starts, and ofstream does not create
        // missing folders. The block around this closes the stream, so the file is complete by
        // then.
        fs::create_directories(defaults);
        std::ofstream plist(defaults / (std::string(kBundleIdentifier) + ".plist"));
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              << "<key>" << DiagnosticsSettings::kLogFileEnabledKey
              << "</key><true/>"
              // A diagnostic capture under way: info lines are logged too.
              << "<key>" << DiagnosticsSettings::kCaptureEndDateKey << "</key><date>2099-01-01T00:00:00Z</date>"
              << "</dict></plist>\n";
    }
    {
        std::ofstream script(folder.path() / "run.sh");
        // The program runs in the background so that the script can signal it, and wait then
        // yields its exit status, which echo prints as the script's only output. The loop waits at
        // most about 20 seconds (400 times 0.05) and sends the signal even if the start line never
        // came. A process killed by SIGTERM instead of quitting would give status 143, that is 128
        // plus 15.
        script << "QUILLET_HOME=\"$PWD/q\" '" << QUILLET_PROGRAM << "' >q.out 2>q.err &\n"
               << "pid=$!\n"
               // Until the start line is out (bounded, in case it never comes).
               << "for i in $(seq 1 400); do grep -q running q.out 2>/dev/null && break; sleep 0.05; done\n"
               << "kill -TERM $pid\n"
               << "wait $pid\n"
               << "echo \"status $?\"\n";
    }
    // Bounds the whole script. A program that did not react to the signal would keep wait blocked;
    // timeout then ends the script and reports 124, which fails the status check.
    const ProgramRun run = testing::runWithCleanEnvironment("timeout 60 sh run.sh", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "status 0\n");
    const std::string out = testing::readFile(folder.path() / "q.out");
    EXPECT_TRUE(out.starts_with("Quillet is running; press Ctrl-C (or send SIGTERM) to quit.")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    const auto lines = logFileLines(folder.path() / "q" / "state" / kBundleIdentifier);
    EXPECT_TRUE(contains(lines, "Quitting on SIGTERM")) << ::testing::PrintToString(lines);
    const fs::path database = folder.path() / "q" / "data" / kBundleIdentifier / "quillet.db";
    EXPECT_TRUE(fs::exists(database));
    std::error_code error;
    const fs::path wal = database.string() + "-wal";
    if (fs::exists(wal)) {
        // If the size can't be read, file_size returns the largest value of its type, so a failure
        // here fails the check and can't pass for an empty file.
        EXPECT_EQ(fs::file_size(wal, error), 0u);
    }
}

// A build without support settings has no way to write to support, and says so.
TEST(ApplicationProcessTest, ContactSupportInABuildWithoutSupportSettingsSaysSupportIsNotSetUp) {
    const SupportBuildSettings settings = SupportBuildSettings::build();
    // Either a service or an address is a way to reach support, so the message is expected only
    // when both are missing.
    if (settings.hasService() || !settings.email.empty()) GTEST_SKIP() << "this build has support settings";
    testing::TempDir folder;
    const ProgramRun run = runInShell(
        "QUILLET_HOME=\"$PWD/q\" '" + std::string(QUILLET_PROGRAM) + "' quillet://contactSupport", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so its layout is fixed as well: the link, the indented alert
    // with its buttons, the note that OK was taken for want of an answer, and the outcome.
    EXPECT_EQ(run.out, std::string("quillet://contactSupport\n  alert: ") + SupportRequests::kNotConfiguredTitle +
                           "\n    " + SupportRequests::kNotConfiguredMessage +
                           "\n    buttons: [OK]\n    no answer left: took OK\n  taken\n");
}

// The README's example, as written there: the line after "$ " is run, and what it prints is
// compared with the lines that follow it (blank lines aside).
TEST(ApplicationProcessTest, TheReadmeExampleRunsAsWritten) {
    std::ifstream readme(quillet::testing::sourceDir() / "README.md");
    ASSERT_TRUE(readme) << "README.md";
    std::string command;
    std::vector<std::string> expected;
    for (std::string line; std::getline(readme, line);) {
        if (command.empty()) {
            // An empty command means the search is still on. Once found, substr(6) drops the four
            // spaces and "$ ", so the command begins at QUILLET_HOME=, and the continue keeps this
            // line out of the expected output.
            if (line.starts_with("    $ QUILLET_HOME=")) command = line.substr(6);
            continue;
        }
        if (line.empty()) continue;
        // The first non-blank line without the indent ends the example. Blank lines don't end it,
        // so another indented block that follows directly would be taken as expected output too.
        if (!line.starts_with("    ")) break;
        expected.push_back(line.substr(4));
    }
    ASSERT_FALSE(command.empty()) << "no \"    $ QUILLET_HOME=\" line in README.md";

    testing::TempDir folder;
    fs::create_directories(folder.path() / "build");
    // Makes the program reachable as build/quillet from the folder in which the command runs.
    fs::create_symlink(QUILLET_PROGRAM, folder.path() / "build" / "quillet");
    // The command's single quotes close and reopen the shell's.
    std::string quotedCommand;
    // For example, echo 'a' becomes echo '\''a'\''. Within the quotes added by runInShell, each
    // group closes the quoting, adds a literal quote and opens it again, so the inner shell
    // receives the command as the README has it.
    for (char c : command) quotedCommand += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const ProgramRun run = runInShell(quotedCommand, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // On a machine without a log socket error lines go to standard error, so there the example
    // must also run without logging an error.
    EXPECT_EQ(run.err, "");

    std::vector<std::string> printed;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        // Blank lines were left out of the expected lines, so they are dropped here too and the
        // two lists can be compared one to one.
        if (!line.empty()) printed.push_back(line);
    }
    EXPECT_EQ(printed, expected);

    // Everything it wrote is under its QUILLET_HOME; the home folder stays untouched.
    EXPECT_TRUE(filesUnder(folder.path() / "home").empty());
    const auto written = filesUnder(folder.path() / "build" / "try");
    EXPECT_TRUE(contains(written, "config/app.quillet.Quillet/defaults/app.quillet.Quillet.plist"))
        << ::testing::PrintToString(written);
    EXPECT_TRUE(contains(written, "data/app.quillet.Quillet/quillet.db")) << ::testing::PrintToString(written);
}

}  // namespace
}  // namespace quillet
