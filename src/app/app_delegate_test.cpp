#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "analytics/retention_heartbeat.h"
#include "app/shell_preferences.h"
#include "app/system_facts_wiring.h"
#include "completion/manager/shortcut_listener.h"
#include "foundation/environment/environment.h"
#include "foundation/installed.h"
#include "history/text_field_accessibility_info.h"
#include "history/text_field_snapshot.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_controller.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_application_events.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_updater.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/move_to_applications.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/system/battery_power_manager.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_window_manager.h"
#include "statusmenu/status_menu_actions.h"
#include "storage/database_manager.h"
#include "support/test_env.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Policy = NSApplication::ActivationPolicy;
using testing::RecordedAnalytics;

PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }

// A view controller that is no onboarding page: the window moves on past it.
class Page final : public NSViewController {};

bool closeButtonHidden(OnboardingWindowControllerV2& controller) {
    NSButton* close = controller.window()->standardWindowButton(NSWindow::ButtonType::closeButton);
    return !close || close->isHidden();
}

class CountingCoordinator final : public CloudSyncCoordinator {
public:
    void start() override { ++starts; }
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override { co_return; }
    int starts = 0;
};

class AppDelegateTest : public sim::SimTest {
protected:
    AppDelegateTest() {
        UserDefaults::standard().removePersistentDomainForName(MainAppPreferences::domainName());
        previousTermination_ = NSApplication::shared().setTerminationHandler([this] { ++terminations; });
    }
    ~AppDelegateTest() override {
        for (const auto& delegate : made_) {
            if (delegate->shortcutListener) delegate->shortcutListener->unbindAppLifetimeShortcuts();
        }
        BatteryPowerManager::shared()->stop();
        SettingsWindowManager::shared().close();
        ModelRepository::shared().statusItem.reset();
        NSApplication::shared().setDelegate(nullptr);
        NSApplication::shared().setTerminationHandler(std::move(previousTermination_));
        NSApplication::shared().setActivationPolicy(Policy::accessory);
        UserDefaults::standard().removePersistentDomainForName(MainAppPreferences::domainName());
    }

    // A delegate of a launch that is not under a test host, set on the application.
    std::shared_ptr<AppDelegate> makeDelegate(bool relaunched = false, bool testHost = false) {
        auto delegate = AppDelegate::create({
            .isRunningTests = [testHost] { return testHost; },
            .relaunchedAfterCrash = relaunched,
            .startTelemetry = [this] { ++telemetryStarts; },
            .makeUpdater = {},
        });
        NSApplication::shared().setDelegate(delegate);
        made_.push_back(delegate);
        return delegate;
    }

    std::vector<std::string> eventNames() { return analytics.recorder().eventNames(); }

    // A launched delegate over a scripted updater.
    std::shared_ptr<AppDelegate> launchWithSimUpdater(bool failsToStart = false) {
        auto delegate = AppDelegate::create({
            .isRunningTests = [] { return false; },
            .relaunchedAfterCrash = false,
            .startTelemetry = [] {},
            .makeUpdater =
                [failsToStart](std::shared_ptr<StandardUserDriver> driver, std::weak_ptr<UpdaterDelegate> receiver) {
                    auto scripted = std::make_shared<sim::SimUpdater>(std::move(driver), std::move(receiver));
                    scripted->failsToStart = failsToStart;
                    return scripted;
                },
        });
        NSApplication::shared().setDelegate(delegate);
        made_.push_back(delegate);
        store().setInt(OnboardingPreferenceKeys::kCompletedVersion, OnboardingPreferenceKeys::onboardingVersion);
        store().setInt(1, PreferenceKeys::numberOfLaunches);
        NSApplication::shared().finishLaunching();
        runtime.runUntilIdle();
        SettingsWindowManager::shared().close();
        return delegate;
    }

    RecordedAnalytics analytics;
    int telemetryStarts = 0;
    int terminations = 0;

private:
    NSApplication::TerminationHandler previousTermination_;
    std::vector<std::shared_ptr<AppDelegate>> made_;
};

// ---- The launch ----------------------------------------------------------------------------

TEST_F(AppDelegateTest, UnderATestHostTheLaunchChangesNothingButTheSyncStillStarts) {
    const auto coordinator = std::make_shared<CountingCoordinator>();
    const ScopedInstall sync(&CloudSyncCoordinator::install, std::shared_ptr<CloudSyncCoordinator>(coordinator));
    const auto delegate = makeDelegate(false, true);
    NSApplication::shared().finishLaunching();
    runtime.runUntilIdle();
    EXPECT_FALSE(store().storedObject(PreferenceKeys::numberOfLaunches));
    EXPECT_FALSE(store().storedObject(PreferenceKeys::firstLaunchDate));
    EXPECT_TRUE(eventNames().empty());
    EXPECT_EQ(telemetryStarts, 0);
    EXPECT_FALSE(delegate->shortcutListener);
    EXPECT_FALSE(SettingsWindowManager::shared().isShown());
    EXPECT_EQ(coordinator->starts, 1);
}

TEST_F(AppDelegateTest, ItsCommandsStartAnalyticsAndCrashReportingWithTheLaunchsRoutine) {
    makeDelegate();
    const auto commands = AppDelegateCommands::current();
    ASSERT_TRUE(commands);
    commands->startCrashReportingAndAnalytics();
    EXPECT_EQ(telemetryStarts, 1);
}

TEST_F(AppDelegateTest, TheFirstLaunchRecordsItselfSwitchesLaunchAtLoginOnAndALaterOneOnlyCounts) {
    sim.desktop().permissions().accessibility = false;
    const ScopedInstall noPagesLeft(
        &OnboardingWindowControllerV2::installPageSource,
        std::make_shared<OnboardingWindowControllerV2::PageSource>([] { return OnboardingPages{}; }));
    const int offers = MoveToApplications::shared().offers();
    makeDelegate();
    NSApplication::shared().finishLaunching();
    runtime.runUntilIdle();
    EXPECT_EQ(MoveToApplications::shared().offers(), offers + 1);
    EXPECT_TRUE(store().storedDate(PreferenceKeys::firstLaunchDate));
    EXPECT_TRUE(AutostartHelper::shared().shouldLaunchAtLogin());
    EXPECT_EQ(store().storedInt(PreferenceKeys::numberOfLaunches), 1);
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular);
    EXPECT_EQ(telemetryStarts, 1);
    ASSERT_FALSE(eventNames().empty());
    EXPECT_EQ(eventNames().front(), AppDelegate::kLaunchEvent);
    // No pages are left, so the onboarding counts as complete; the system facts report it.
    EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion), 100);
    EXPECT_EQ(systemFactsSources().settings.onboardingProgress(), 100);

    AutostartHelper::shared().setShouldLaunchAtLogin(false);
    store().setInt(3, PreferenceKeys::numberOfLaunches);
    makeDelegate();
    NSApplication::shared().finishLaunching();
    EXPECT_FALSE(AutostartHelper::shared().shouldLaunchAtLogin()) << "only the first launch switches it on";
    EXPECT_EQ(store().storedInt(PreferenceKeys::numberOfLaunches), 4);
    EXPECT_EQ(MoveToApplications::shared().offers(), offers + 1) << "the first launch only";
}

// Settings that were damaged and set aside take the first launch's date and the count with them;
// a home that keeps any trace of an earlier run (the set-aside settings, the typing history, the
// statistics) is still no first launch: launch at login stays as the person left it, no move
// offer, and the onboarding counts as resumed.
TEST_F(AppDelegateTest, AHomeWithATraceOfAnEarlierRunIsNoFirstLaunchWithoutItsSettings) {
    namespace fs = std::filesystem;
    const fs::path support =
        FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier;
    const fs::path settingsFile = UserDefaults::fileForDomain(MainAppPreferences::domainName());
    struct Case {
        const char* what;
        fs::path trace;
    };
    const Case cases[] = {
        {"settings set aside",
         settingsFile.parent_path() / (MainAppPreferences::domainName() + ".unreadable-20250106-100000.plist")},
        {"typing history", support / DatabaseManager::kDatabaseFileName},
        {"statistics", support / "completionStats.json"},
    };
    sim.desktop().permissions().accessibility = false;
    const ScopedInstall onePage(&OnboardingWindowControllerV2::installPageSource,
                                std::make_shared<OnboardingWindowControllerV2::PageSource>(
                                    [] { return OnboardingPages{std::make_shared<Page>()}; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store().setDate(std::nullopt, PreferenceKeys::firstLaunchDate);
        store().setInt(std::nullopt, PreferenceKeys::numberOfLaunches);
        analytics.recorder().clear();
        fs::create_directories(c.trace.parent_path());
        std::ofstream(c.trace) << "x";
        const int offers = MoveToApplications::shared().offers();
        makeDelegate();
        NSApplication::shared().finishLaunching();
        runtime.runUntilIdle();
        EXPECT_FALSE(AutostartHelper::shared().shouldLaunchAtLogin());
        EXPECT_EQ(MoveToApplications::shared().offers(), offers);
        EXPECT_TRUE(store().storedDate(PreferenceKeys::firstLaunchDate)) << "a date from now on";
        EXPECT_EQ(store().storedInt(PreferenceKeys::numberOfLaunches), 1);
        const auto names = eventNames();
        EXPECT_NE(std::find(names.begin(), names.end(), "AppDelegate.onboardingStarted.resumed"), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), "AppDelegate.onboardingStarted.firstTime"), names.end());
        fs::remove(c.trace);
    }
}

// What the launch shows, by the onboarding's state, What's New and the accessibility trust.
TEST_F(AppDelegateTest, TheLaunchShowsTheOnboardingWhatsNewOrTheSettings) {
    enum class WhatsNew { none, pages, window };
    enum class Shown { onboarding, whatsNewPages, whatsNewWindow, settings };
    struct Row {
        std::optional<std::int64_t> version;
        int pagesLeft;
        WhatsNew whatsNew;
        bool trusted;
        std::int64_t earlierLaunches;
        Shown shown;
        std::string startedEvent;  // empty: none
    };
    const std::vector<Row> rows = {
        {std::nullopt, 2, WhatsNew::pages, true, 0, Shown::onboarding, "AppDelegate.onboardingStarted.firstTime"},
        {50, 1, WhatsNew::none, false, 3, Shown::onboarding, "AppDelegate.onboardingStarted.resumed"},
        {100, 2, WhatsNew::none, true, 3, Shown::settings, ""},
        {std::nullopt, 0, WhatsNew::none, false, 0, Shown::settings, ""},
        {std::nullopt, 0, WhatsNew::pages, true, 1, Shown::whatsNewPages, ""},
        {100, 0, WhatsNew::window, true, 1, Shown::whatsNewWindow, ""},
        {100, 0, WhatsNew::none, false, 1, Shown::settings, ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        SettingsWindowManager::shared().close();
        analytics.recorder().clear();
        store().setInt(row.version, OnboardingPreferenceKeys::onboardingVersion);
        store().setInt(row.earlierLaunches, PreferenceKeys::numberOfLaunches);
        sim.desktop().permissions().accessibility = row.trusted;
        int asked = 0;
        const auto pages = std::make_shared<OnboardingWindowControllerV2::PageSource>([&] {
            ++asked;
            return OnboardingPages(static_cast<std::size_t>(row.pagesLeft), std::make_shared<Page>());
        });
        const ScopedInstall pageSource(&OnboardingWindowControllerV2::installPageSource, pages);
        const auto window = std::make_shared<ClosableWindowController>();
        const auto whatsNew = std::make_shared<WhatsNewScreenHandler::PresentationSource>(
            [&]() -> std::optional<WhatsNewScreenHandler::WhatsNewController> {
                switch (row.whatsNew) {
                    case WhatsNew::none:
                        return std::nullopt;
                    case WhatsNew::pages:
                        return OnboardingPages{std::make_shared<Page>()};
                    case WhatsNew::window:
                        return window;
                }
                return std::nullopt;
            });
        const ScopedInstall whatsNewSource(&WhatsNewScreenHandler::installPresentationSource, whatsNew);

        const auto delegate = makeDelegate();
        NSApplication::shared().finishLaunching();
        runtime.runUntilIdle();

        const auto onboarding = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate->onboardingController);
        switch (row.shown) {
            case Shown::onboarding:
                ASSERT_TRUE(onboarding);
                EXPECT_TRUE(closeButtonHidden(*onboarding));
                EXPECT_EQ(onboarding->viewControllers().size(), static_cast<std::size_t>(row.pagesLeft));
                EXPECT_EQ(asked, 1) << "the pages and their timers are made once per launch";
                EXPECT_TRUE(delegate->isInInitialOnboarding);
                break;
            case Shown::whatsNewPages:
                ASSERT_TRUE(onboarding);
                EXPECT_FALSE(closeButtonHidden(*onboarding));
                EXPECT_FALSE(delegate->isInInitialOnboarding);
                break;
            case Shown::whatsNewWindow:
                EXPECT_EQ(delegate->onboardingController, window);
                EXPECT_TRUE(window->isWindowShown());
                break;
            case Shown::settings:
                EXPECT_FALSE(delegate->onboardingController);
                EXPECT_TRUE(SettingsWindowManager::shared().isShown());
                EXPECT_TRUE(delegate->showingPreferencesWindow);
                EXPECT_TRUE(ModelRepository::shared().statusItem);
                break;
        }
        if (row.shown != Shown::settings) {
            EXPECT_FALSE(SettingsWindowManager::shared().isShown());
        }
        EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular);
        if (row.pagesLeft == 0 || row.version == 100) {
            EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion), 100);
        }
        const auto names = eventNames();
        const bool started = std::find(names.begin(), names.end(), row.startedEvent) != names.end();
        EXPECT_EQ(started, !row.startedEvent.empty());

        // Closing What's New's own window brings the status item and, without a model, the settings.
        if (row.shown == Shown::whatsNewWindow) {
            window->close();
            EXPECT_FALSE(delegate->onboardingController);
            EXPECT_TRUE(SettingsWindowManager::shared().isShown());
        }
    }
}

TEST_F(AppDelegateTest, TheOnboardingsFinishLogsItsEventsThenShowsTheStatusItemOnTheNextTurn) {
    store().setInt(1, PreferenceKeys::numberOfLaunches);
    sim.desktop().permissions().accessibility = false;
    const ScopedInstall pageSource(&OnboardingWindowControllerV2::installPageSource,
                                   std::make_shared<OnboardingWindowControllerV2::PageSource>(
                                       [] { return OnboardingPages{std::make_shared<Page>()}; }));
    const auto delegate = makeDelegate();
    NSApplication::shared().finishLaunching();
    runtime.runUntilIdle();
    const auto onboarding = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate->onboardingController);
    ASSERT_TRUE(onboarding);
    // Its content centred on the screen's visible area (below the menu bar), on whole points.
    const auto window = onboarding->window();
    ASSERT_TRUE(window && window->screen() && window->contentView());
    const CGRect visible = window->screen()->visibleFrame();
    ASSERT_LT(visible.height(), window->screen()->frame().height()) << "the menu bar takes its strip";
    const CGRect content = window->contentView()->bounds();
    EXPECT_EQ(window->frame().minX(), std::floor(visible.minX() + (visible.width() - content.width()) * 0.5));
    EXPECT_EQ(window->frame().maxY(), std::floor(visible.minY() + (visible.height() + content.height()) * 0.5));
    analytics.recorder().clear();

    onboarding->window()->close();
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"OnboardingWindowControllerV2.windowWillClose",
                                                      "AppDelegate.initialOnboardingClosed",
                                                      "AppDelegate.initialOnboardingAbandoned"}));
    const auto events = analytics.recorder().events();
    ASSERT_TRUE(events[2].attributes);
    EXPECT_EQ(events[2].attributes->size(), 7u) << "the window's five attributes and the two permission flags";
    EXPECT_EQ(events[2].flags, AnalyticsWrapper::Flags::uploadImmediately());
    EXPECT_FALSE(delegate->isInInitialOnboarding);
    EXPECT_FALSE(delegate->onboardingController);
    EXPECT_FALSE(SettingsWindowManager::shared().isShown()) << "only on the next main turn";
    runtime.runUntilIdle();
    EXPECT_TRUE(SettingsWindowManager::shared().isShown());
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular) << "while the settings stay open";
    SettingsWindowManager::shared().close();
    EXPECT_FALSE(delegate->showingPreferencesWindow);
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::accessory);
}

TEST_F(AppDelegateTest, TheOnboardingOnRequestHasItsOwnPagesAndACloseButton) {
    const ScopedInstall pageSource(&OnboardingWindowControllerV2::installPageSource,
                                   std::make_shared<OnboardingWindowControllerV2::PageSource>(
                                       [] { return OnboardingPages{std::make_shared<Page>()}; }));
    const auto delegate = makeDelegate();
    delegate->showOnboarding();
    const auto shown = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate->onboardingController);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(closeButtonHidden(*shown));
    EXPECT_EQ(shown->viewControllers().size(), 1u);
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular);
    delegate->showOnboarding();
    EXPECT_EQ(delegate->onboardingController, shown) << "one at a time";
    shown->forward(nullptr);  // past the one page, which is no onboarding page
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"OnboardingWindowControllerV2.windowWillClose",
                                                      "AppDelegate.whatsNewClosed", "AppDelegate.whatsNewCompleted"}));
}

// ---- Crash-loop back-off -----------------------------------------------------------------------

TEST_F(AppDelegateTest, ACrashRelaunchBacksOffByTheStoredCountUpToTheCap) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<std::int64_t> stored;
        std::optional<double> cap;
        double slept;
        std::int64_t count;
    };
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, 15, 1},
        {0, std::nullopt, 15, 1},
        {1, std::nullopt, 30, 2},
        {4, std::nullopt, 240, 5},
        {5, std::nullopt, 300, 6},
        {40, std::nullopt, 300, 41},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt, 300, std::numeric_limits<std::int64_t>::max()},
        {2, 100, 60, 3},
        {3, 0, 0, 4},
        {3, -5, 0, 4},
        {5, inf, 300, 6},
        {0, std::nan(""), 15, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.stored.value_or(-1)) + " / " + std::to_string(row.cap.value_or(-1)));
        analytics.recorder().clear();
        store().setInt(row.stored, ShellPreferences::crashRecoveryCount);
        store().setDouble(row.cap, ShellPreferences::crashLoopMaximumDelay);
        const auto delegate = makeDelegate(true);
        const auto before = Clock::now();
        delegate->finishLaunchingSetup();
        EXPECT_DOUBLE_EQ(toSeconds(Clock::now() - before), row.slept);
        EXPECT_EQ(delegate->consecutiveCrashRecoveries, row.count);
        EXPECT_EQ(store().storedInt(ShellPreferences::crashRecoveryCount), row.count);
        const auto events = analytics.recorder().events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].name, AppDelegate::kLaunchEvent);
        EXPECT_EQ(events[1].name, AppDelegate::kCrashRecoveryEvent);
        ASSERT_TRUE(events[1].attributes);
        EXPECT_EQ(events[1].attributes->at(AppDelegate::kConsecutiveCrashRecoveriesKey), AnalyticsValue(row.count));
    }
}

TEST_F(AppDelegateTest, AStableRunResetsTheCountAndANormalLaunchStoresZero) {
    store().setInt(2, ShellPreferences::crashRecoveryCount);
    makeDelegate(true)->finishLaunchingSetup();
    EXPECT_EQ(store().storedInt(ShellPreferences::crashRecoveryCount), 3);
    runtime.advance(599s);
    EXPECT_EQ(store().storedInt(ShellPreferences::crashRecoveryCount), 3);
    runtime.advance(1s);
    EXPECT_EQ(store().storedInt(ShellPreferences::crashRecoveryCount), 0);

    store().setInt(4, ShellPreferences::crashRecoveryCount);
    analytics.recorder().clear();
    const auto before = Clock::now();
    const auto normal = makeDelegate(false);
    normal->finishLaunchingSetup();
    EXPECT_EQ(Clock::now(), before) << "no back-off";
    EXPECT_EQ(normal->consecutiveCrashRecoveries, 0);
    EXPECT_EQ(store().storedInt(ShellPreferences::crashRecoveryCount), 0);
    const auto names = eventNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), AppDelegate::kCrashRecoveryEvent), 0);
}

// ---- Activation policy -------------------------------------------------------------------------

TEST_F(AppDelegateTest, ThePolicyIsRegularWhileAnyOfTheFourFlagsHolds) {
    const auto delegate = makeDelegate();
    for (int bits = 0; bits < 16; ++bits) {
        SCOPED_TRACE(bits);
        delegate->onboardingController = (bits & 1) ? std::make_shared<NSWindowController>() : nullptr;
        delegate->regularActivationPolicyEnforced = (bits & 2) != 0;
        delegate->showingPreferencesWindow = (bits & 4) != 0;
        delegate->showingUpdateDialog = (bits & 8) != 0;
        delegate->updateActivationPolicy();
        EXPECT_EQ(NSApplication::shared().activationPolicy(), bits == 0 ? Policy::accessory : Policy::regular);
        EXPECT_EQ(delegate->prescribedActivationPolicy(), NSApplication::shared().activationPolicy());
    }
}

TEST_F(AppDelegateTest, ClosingTheSettingsWindowLeavesRegularOnlyWhileTheOnboardingOrAnUpdateDialogShows) {
    const auto delegate = makeDelegate();
    struct Row {
        const char* name;
        bool onboarding;
        bool updateDialog;
        Policy after;
    };
    for (const Row& row : std::vector<Row>{{"nothing else", false, false, Policy::accessory},
                                           {"onboarding", true, false, Policy::regular},
                                           {"update dialog", false, true, Policy::regular}}) {
        SCOPED_TRACE(row.name);
        delegate->onboardingController = row.onboarding ? std::make_shared<NSWindowController>() : nullptr;
        delegate->showingUpdateDialog = row.updateDialog;
        delegate->showSettings(PaneIdentifier::about);
        EXPECT_TRUE(delegate->showingPreferencesWindow);
        EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular);
        // The window's own close button, as the person closes it.
        SettingsWindowManager::shared().settingsWindow()->performClose(nullptr);
        EXPECT_FALSE(delegate->showingPreferencesWindow);
        EXPECT_EQ(NSApplication::shared().activationPolicy(), row.after);
    }
}

// ---- Reopen and links --------------------------------------------------------------------------

TEST_F(AppDelegateTest, ReopeningOpensTheSettingsAfterTheGracePeriodAtTheSecondEventWithinItAtTheThird) {
    // The launch's own open-application event counts as the first.
    struct Row {
        std::chrono::seconds after;
        int reopens;
        bool opens;
    };
    store().setInt(OnboardingPreferenceKeys::kCompletedVersion, OnboardingPreferenceKeys::onboardingVersion);
    for (const Row& row : std::vector<Row>{{20s, 0, false}, {20s, 1, true}, {5s, 1, false}, {5s, 2, true}}) {
        SCOPED_TRACE(std::to_string(row.after.count()) + "s, " + std::to_string(row.reopens));
        const auto delegate = makeDelegate();
        NSApplication::shared().finishLaunching();
        runtime.runUntilIdle();
        SettingsWindowManager::shared().close();
        runtime.advance(row.after);
        for (int i = 0; i < row.reopens; ++i) sim::reopenApplication();
        EXPECT_EQ(delegate->handleOpenCallCount, row.reopens + 1);
        EXPECT_EQ(SettingsWindowManager::shared().isShown(), row.opens);
    }
}

TEST_F(AppDelegateTest, AReopenOpensNothingWhileTheOnboardingOrAnUpdateDialogIsShown) {
    const auto delegate = makeDelegate();
    runtime.advance(20s);
    delegate->onboardingController = std::make_shared<NSWindowController>();
    delegate->handleReopen();
    delegate->handleReopen();
    EXPECT_FALSE(SettingsWindowManager::shared().isShown());
    delegate->onboardingController.reset();
    delegate->showingUpdateDialog = true;
    delegate->handleReopen();
    EXPECT_FALSE(SettingsWindowManager::shared().isShown());
    EXPECT_EQ(delegate->handleOpenCallCount, 3) << "the count still grows";
    delegate->showingUpdateDialog = false;
    delegate->handleReopen();
    EXPECT_TRUE(SettingsWindowManager::shared().isShown());
}

TEST_F(AppDelegateTest, LinksGoToTheCommandsOneByOneInOrder) {
    std::vector<std::string> handled;
    const auto previous = URLCommand::installSetOverrideHandler([&](std::string_view url) {
        handled.emplace_back(url);
        return true;
    });
    makeDelegate();
    sim::openURLs({});
    EXPECT_TRUE(handled.empty());
    sim::openURLs({"quillet://setOverride?target=a", "quillet://setOverride?target=b"});
    URLCommand::installSetOverrideHandler(previous);
    EXPECT_EQ(handled, (std::vector<std::string>{"quillet://setOverride?target=a", "quillet://setOverride?target=b"}));
}

TEST_F(AppDelegateTest, ClosingTheLastWindowQuitsOnlyWhileTheApplicationCannotWork) {
    makeDelegate();
    // The quit answers at once.
    store().setBool(true, ShellPreferences::skipDatabaseMaintenanceOnQuit);
    sim.desktop().permissions().accessibility = false;
    NSApplication::shared().lastWindowClosed();
    EXPECT_EQ(terminations, 1) << "untrusted";
    sim.desktop().permissions().accessibility = true;
    NSApplication::shared().lastWindowClosed();
    EXPECT_EQ(terminations, 2) << "trusted, but no model and no download";
}

// ---- Termination -------------------------------------------------------------------------------

TEST_F(AppDelegateTest, SkippedMaintenanceOrNoTypingHistoryAnswersNow) {
    const auto delegate = makeDelegate();
    store().setBool(true, ShellPreferences::skipDatabaseMaintenanceOnQuit);
    EXPECT_EQ(delegate->applicationShouldTerminate(NSApplication::shared()),
              NSApplicationDelegate::TerminateReply::terminateNow);
    store().setBool(false, ShellPreferences::skipDatabaseMaintenanceOnQuit);
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> noCollector(&TrainingDataCollector::install, nullptr);
    EXPECT_EQ(delegate->applicationShouldTerminate(NSApplication::shared()),
              NSApplicationDelegate::TerminateReply::terminateNow);
    EXPECT_FALSE(RetentionHeartbeat::shared().heartbeatTimer());
}

TEST_F(AppDelegateTest, AQuitCompactsTheDatabaseTruncatesItsLogThenReplies) {
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    ASSERT_TRUE(database);
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector(&TrainingDataCollector::install,
                                                                          TrainingDataCollector::create(database));
    database->databaseQueue().write([](Database& db) {
        db.execute("CREATE TABLE IF NOT EXISTS quit_scratch (x)");
        db.execute("INSERT INTO quit_scratch VALUES (1)");
    });
    // Frames in the write-ahead log (a passive checkpoint leaves them there).
    const auto walFrames = [&] {
        return database->databaseQueue().writeWithoutTransaction(
            [](Database& db) { return db.fetchOne("PRAGMA main.wal_checkpoint(PASSIVE)")->get<std::int64_t>("log"); });
    };
    ASSERT_GT(walFrames(), 0);
    makeDelegate();
    NSApplication::shared().terminate();
    EXPECT_EQ(terminations, 0) << "later";
    runtime.runUntilIdle();
    EXPECT_EQ(terminations, 1) << "after the maintenance, before the fallback";
    EXPECT_EQ(walFrames(), 0);
    runtime.advance(5s);
    EXPECT_EQ(terminations, 1) << "only the first reply counts";
}

TEST_F(AppDelegateTest, MaintenanceStillRunningAtTheFallbackGetsTheReplyThenAndOnlyThatOneCounts) {
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    ASSERT_TRUE(database);
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> collector(&TrainingDataCollector::install,
                                                                          TrainingDataCollector::create(database));
    // No delay at all: the fallback is due before the compaction can end.
    store().setDouble(0, ShellPreferences::terminationFallbackDelay);
    const auto delegate = makeDelegate();
    std::vector<bool> maintenanceRunningAtTermination;
    auto previous = NSApplication::shared().setTerminationHandler(
        [&] { maintenanceRunningAtTermination.push_back(delegate->isMaintenanceRunning()); });
    NSApplication::shared().terminate();
    runtime.runUntilIdle();
    runtime.advance(10s);
    NSApplication::shared().setTerminationHandler(std::move(previous));
    EXPECT_EQ(maintenanceRunningAtTermination, std::vector<bool>{true}) << "the fallback's reply, once";
    EXPECT_FALSE(delegate->isMaintenanceRunning()) << "the compaction still ran to its end";
}

// ---- The set-aside alert and the bundle's fonts -------------------------------------------------

class ChoosingPresenter final : public ModalPresenter {
public:
    explicit ChoosingPresenter(std::size_t button) : button_(button) {}
    void present(ModalPresentation& presentation) override {
        seen.push_back(presentation);
        presentation.chosenButton = presentation.buttons.at(button_);
        presentation.answered = true;
    }
    std::vector<ModalPresentation> seen;

private:
    std::size_t button_;
};

TEST_F(AppDelegateTest, TheSetAsideAlertNamesTheFileByItsLastComponentAndCanShowIt) {
    const auto delegate = makeDelegate();
    const std::filesystem::path setAside = "/home/ada/.local/share/app.quillet.Quillet/quillet.db.unreadable-1";
    for (const std::size_t button : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(button);
        const auto presenter = std::make_shared<ChoosingPresenter>(button);
        const ScopedInstall installed(&ModalPresenter::install, std::shared_ptr<ModalPresenter>(presenter));
        const std::size_t opened = sim.desktop().openedURLs().size();
        delegate->showDatabaseSetAsideAlert(setAside);
        ASSERT_EQ(presenter->seen.size(), 1u);
        const ModalPresentation& shown = presenter->seen[0];
        EXPECT_EQ(shown.messageText, "Quillet Started With an Empty History");
        EXPECT_NE(shown.informativeText.find("kept as \u201cquillet.db.unreadable-1\u201d in case"), std::string::npos)
            << shown.informativeText;
        EXPECT_EQ(shown.informativeText.find("/home/ada"), std::string::npos);
        EXPECT_EQ(shown.buttons, (std::vector<std::string>{"OK", "Show in Finder"}));
        EXPECT_EQ(sim.desktop().openedURLs().size(), opened + button) << "the folder is shown for the second only";
    }
}

TEST_F(AppDelegateTest, TheBundlesFontsAreRegisteredFiveSecondsAfterTheLaunch) {
    quillet::testing::TempDir resources;
    std::filesystem::create_directories(resources.path() / "Fonts");
    const std::filesystem::path font = resources.path() / "Fonts" / "Bundled.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", font);
    std::ofstream(resources.path() / "Fonts" / "notes.txt") << "not a font";
    Bundle::setResourcePathForTesting(resources.path());
    makeDelegate(false, true);
    NSApplication::shared().finishLaunching();
    const auto registered = [&] {
        const auto files = FontRegistry::registeredFiles();
        return std::find(files.begin(), files.end(), font) != files.end();
    };
    runtime.advance(4999ms);
    EXPECT_FALSE(registered());
    runtime.advance(1ms);
    EXPECT_TRUE(registered());

    // Without the folder nothing happens.
    const std::size_t before = FontRegistry::registeredFiles().size();
    Bundle::setResourcePathForTesting(resources.path() / "none");
    makeDelegate(false, true);
    NSApplication::shared().finishLaunching();
    runtime.advance(5s);
    EXPECT_EQ(FontRegistry::registeredFiles().size(), before);
    Bundle::setResourcePathForTesting(std::nullopt);
}

// ---- Updates -----------------------------------------------------------------------------------

TEST_F(AppDelegateTest, TheUpdateCallbacksKeepThePolicyAndTheBadge) {
    const auto delegate = launchWithSimUpdater();
    auto& scripted = static_cast<sim::SimUpdater&>(*delegate->updater);
    ASSERT_TRUE(scripted.hasStarted());
    EXPECT_TRUE(delegate->supportsGentleScheduledUpdateReminders());
    auto& badge = NSApplication::shared().dockTile().badgeLabel;
    badge.clear();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool showing;
        Policy policy;
        std::string badge;
    };
    const std::vector<Step> steps = {
        {"the user's check found one", [&] { scripted.findUpdate(true); }, true, Policy::regular, ""},
        {"its session ends", [&] { scripted.endSession(); }, false, Policy::accessory, ""},
        {"a scheduled check found one", [&] { scripted.findUpdate(false); }, true, Policy::regular, "1"},
        {"the user attends to it", [&] { scripted.userAttends(); }, true, Policy::regular, ""},
        {"a modal alert starts", [&] { delegate->willShowModalAlert(); }, true, Policy::regular, ""},
        {"and ends", [&] { delegate->didShowModalAlert(); }, false, Policy::accessory, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(delegate->showingUpdateDialog, step.showing);
        EXPECT_EQ(NSApplication::shared().activationPolicy(), step.policy);
        EXPECT_EQ(badge, step.badge);
    }
    // The end of a session keeps the regular policy while the settings are open.
    delegate->showSettings(std::nullopt);
    scripted.findUpdate(true);
    scripted.endSession();
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::regular);

    delegate->checkForUpdatesInBackground();
    EXPECT_EQ(scripted.backgroundChecks, 1);
}

TEST_F(AppDelegateTest, TheChannelsFollowTheSettingAtEachQuestion) {
    const auto delegate = launchWithSimUpdater();
    const std::set<std::string> stable =
        Environment::shared().isPreReleaseVersion ? std::set<std::string>{"beta"} : std::set<std::string>{};
    EXPECT_EQ(delegate->updater->allowedChannels(), stable);
    store().setString("beta", kUpdateChannelKey);
    EXPECT_EQ(delegate->updater->allowedChannels(), (std::set<std::string>{"beta"}));
    store().removeValue(kUpdateChannelKey);
    EXPECT_EQ(delegate->updater->allowedChannels(), stable);
}

TEST_F(AppDelegateTest, AnUpdaterThatFailsToStartLeavesTheLaunchAsItWas) {
    const auto delegate = launchWithSimUpdater(true);
    EXPECT_FALSE(delegate->updater->hasStarted());
    EXPECT_TRUE(delegate->shortcutListener) << "the launch went on";
}

TEST_F(AppDelegateTest, ThisBuildsUpdaterSaysChecksAreNotAvailableThroughTheModalAlert) {
    const auto delegate = makeDelegate();
    store().setInt(OnboardingPreferenceKeys::kCompletedVersion, OnboardingPreferenceKeys::onboardingVersion);
    NSApplication::shared().finishLaunching();
    SettingsWindowManager::shared().close();
    ASSERT_TRUE(delegate->updater);
    EXPECT_FALSE(delegate->updater->hasStarted()) << "no feed";
    delegate->updater->checkForUpdatesInBackground();
    EXPECT_TRUE(delegate->userDriver->shownAlerts().empty());
    delegate->updater->checkForUpdates();
    EXPECT_EQ(delegate->userDriver->shownAlerts(), std::vector<std::string>{Updater::kNotAvailableMessage});
    EXPECT_FALSE(delegate->showingUpdateDialog);
    EXPECT_EQ(NSApplication::shared().activationPolicy(), Policy::accessory);
    for (const char* name : {kUpdateAlertAutosaveName, kUpdatePermissionAlertAutosaveName}) {
        EXPECT_EQ(store().storedString(std::string("NSWindow Frame ") + name), "0 0 700 600 0 0 1000 700");
    }
}

// The collector writes a changed field every 300 s; a quit in between would lose what was typed.
TEST_F(AppDelegateTest, AQuitWritesTheTypingHistorysChangedSnapshotsFirst) {
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    ASSERT_TRUE(database);
    // Not following the setting, which is off here.
    const auto collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(database, &database->databaseQueue()));
    const ScopedInstall<std::shared_ptr<TrainingDataCollector>> installed(&TrainingDataCollector::install, collector);
    const auto run = [&](auto&& entry) {
        auto handle = Task<void>::spawn(mainQueue(), entry);
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
    };
    const std::string text = "Dear Ada, thank you for the notes on the engine. I will send the tables on Friday.";
    const auto caret = [](const std::string& before) {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = before;
        attributes.textAfterCursorSanitized = "";
        return attributes;
    };
    PromptCoordinator::Context context;
    context.appProperties.bundleIdentifier = "com.apple.mail";
    context.appProperties.name = "Mail";
    context.date = Date::now();
    const TextFieldAccessibilityInfo field{
        {100, 100, 400, 120}, CGRect{0, 0, 1200, 900}, std::nullopt, std::nullopt, std::nullopt};
    run([&] { return collector->setEnabled(true); });
    run([&] { return collector->handleContext(context, caret(""), field); });
    run([&] { return collector->updateCurrentSnapshot(caret(text), {}); });
    run([&] { return collector->markCompletionAccepted(); });
    const auto storedTexts = [&] {
        return database->databaseQueue().read([&](Database& db) {
            return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs WHERE textUpToCursor = ?", {text})
                .value_or(0);
        });
    };
    ASSERT_TRUE(collector->currentSnapshot());
    ASSERT_TRUE(collector->currentSnapshot()->needsPersistence);
    ASSERT_EQ(storedTexts(), 0) << "not written yet";

    makeDelegate();
    NSApplication::shared().terminate();
    runtime.runUntilIdle();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(storedTexts(), 1);
    run([&] { return collector->setEnabled(false); });
}

class RecordingSupport final : public SupportRequestService {
public:
    void createRequest(const std::optional<std::string>& body, const std::optional<std::string>& subject,
                       const std::optional<std::string>& thread) override {
        requests.push_back(!body && !subject && !thread);
    }
    std::vector<bool> requests;  // each: made without body, subject or thread
};

// The status menu's items that the application's delegate serves: none of them acts while
// another object is the delegate; with the AppDelegate, the updater and the support form are asked.
TEST_F(AppDelegateTest, TheStatusMenusDelegateItemsAskItsUpdaterAndTheSupportForm) {
    StatusMenuActionHandler handler;
    NSMenuItem item("Item");
    const auto support = std::make_shared<RecordingSupport>();
    const auto previousSupport = SupportRequestService::installed();
    SupportRequestService::install(support);

    const auto delegate = AppDelegate::create({.isRunningTests = [] { return true; },
                                               .relaunchedAfterCrash = false,
                                               .startTelemetry = [] {},
                                               .makeUpdater = {}});
    delegate->userDriver = std::make_shared<StandardUserDriver>(delegate);
    const auto updater = std::make_shared<sim::SimUpdater>(delegate->userDriver, delegate);
    delegate->updater = updater;

    handler.perform("checkForUpdates:", item);
    handler.perform("contactSupport:", item);
    EXPECT_EQ(updater->userChecks, 0) << "not the delegate";
    EXPECT_EQ(updater->backgroundChecks, 0);
    EXPECT_EQ(support->requests, std::vector<bool>{true}) << "the support form opens all the same";

    NSApplication::shared().setDelegate(delegate);
    handler.perform("checkForUpdates:", item);
    EXPECT_EQ(updater->userChecks, 1);
    handler.perform("contactSupport:", item);
    EXPECT_EQ(updater->backgroundChecks, 1);
    store().setBool(true, PreferenceKeys::supportRequestSkipsUpdateCheck);
    handler.perform("contactSupport:", item);
    EXPECT_EQ(updater->backgroundChecks, 1) << "skipped as the setting says";
    EXPECT_EQ(support->requests, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(analytics.recorder().eventNames(), std::vector<std::string>(3, "AppDelegate.createSupportRequest"));

    // This build's own updater answers a check with its alert.
    delegate->updater = std::make_shared<Updater>(delegate->userDriver, delegate);
    handler.perform("checkForUpdates:", item);
    EXPECT_EQ(delegate->userDriver->shownAlerts(), std::vector<std::string>{Updater::kNotAvailableMessage});

    store().removeValue(PreferenceKeys::supportRequestSkipsUpdateCheck);
    NSApplication::shared().setDelegate(nullptr);
    SupportRequestService::install(previousSupport);
}

}  // namespace
}  // namespace quillet
