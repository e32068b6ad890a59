// AppDelegate: the application object's delegate. Its will-finish-launching runs the launch
// (the crash-loop back-off, the telemetry start, the first-launch bookkeeping, the open and
// reopen handlers, the shortcuts, then the onboarding, What's New or the status item); its
// did-finish-launching starts the sync and checks the database; it answers reopen events and
// links, keeps the activation policy, and ends the process in order: the capture, the log
// and analytics written out, then the typing history, the database compacted and its
// write-ahead log truncated, within a fallback delay. One instance for the life of the
// program, held by Application (NSApplication holds it weakly). Main thread, unless a member
// says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "onboarding/whats_new_screen_handler.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/task.h"
#include "platform/system/updater.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/settings_services.h"

namespace quillet {

class DatabaseManager;
class NSWindowController;
class ShortcutListener;
class TrainingDataCollector;

class AppDelegate final : public NSApplicationDelegate,
                          public AppDelegateCommands,
                          public OnboardingWindowControllerV2Delegate,
                          public StandardUserDriverDelegate,
                          public UpdaterDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
public:
    // The relaunch marker: the first argument of a launch after a crash.
    static constexpr const char* kRelaunchMarker = "--relaunched-after-crash";
    static constexpr const char* kLaunchEvent = "AppDelegate.launch";
    static constexpr const char* kCrashRecoveryEvent = "AppDelegate.crashRecovery";
    static constexpr const char* kConsecutiveCrashRecoveriesKey = "consecutiveCrashRecoveries";

    static constexpr double kCrashLoopBaseDelay = 15;
    static constexpr double kDefaultCrashLoopMaximumDelay = 300;
    static constexpr double kDefaultCrashRecoveryResetDelay = 600;
    static constexpr double kDefaultReopenGracePeriod = 15;
    static constexpr double kDefaultTerminationFallbackDelay = 5;

    struct Options {
        // Whether the process runs under a test host, where the launch does nothing; none:
        // TestHelper::isRunningTests.
        std::function<bool()> isRunningTests;
        // This launch is a relaunch after a crash (the marker was given).
        bool relaunchedAfterCrash = false;
        // Starts crash reporting and analytics; none: startTelemetry().
        std::function<void()> startTelemetry;
        // Makes the updater over its user driver; none: this build's Updater.
        std::function<std::shared_ptr<Updater>(std::shared_ptr<StandardUserDriver>, std::weak_ptr<UpdaterDelegate>)>
            makeUpdater;
        // What the settings panes and the onboarding pages work with; none: the process's own.
        std::shared_ptr<const SettingsServices> settingsServices{};
        std::shared_ptr<const OnboardingServices> onboardingServices{};
    };

    static std::shared_ptr<AppDelegate> create();
    static std::shared_ptr<AppDelegate> create(Options options);
    explicit AppDelegate(Options options);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Fields ----------------------------------------------------------------------------------
    std::shared_ptr<StandardUserDriver> userDriver;
    std::shared_ptr<Updater> updater;
    Date appLaunchTime;
    std::int64_t handleOpenCallCount = 0;
    bool isInInitialOnboarding = false;
    std::shared_ptr<ShortcutListener> shortcutListener;
    std::int64_t consecutiveCrashRecoveries = 0;
    std::shared_ptr<NSWindowController> onboardingController;
    bool regularActivationPolicyEnforced = false;
    bool showingPreferencesWindow = false;
    bool showingUpdateDialog = false;

    // ---- NSApplicationDelegate -------------------------------------------------------------------
    void applicationWillFinishLaunching() override { finishLaunchingSetup(); }
    void applicationDidFinishLaunching() override { didFinishLaunchingSetup(); }
    void applicationOpenURLs(NSApplication& application, const std::vector<std::string>& urls) override;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication& application) override;
    TerminateReply applicationShouldTerminate(NSApplication& application) override;

    // ---- AppDelegateCommands ---------------------------------------------------------------------
    void showSettings(std::optional<PaneIdentifier> pane) override;
    void checkForUpdatesInBackground() override;
    void settingsWindowWillClose() override;
    std::shared_ptr<Updater> softwareUpdater() const override { return updater; }
    void startCrashReportingAndAnalytics() override { options_.startTelemetry(); }

    // ---- OnboardingWindowControllerV2Delegate ----------------------------------------------------
    void onboardingWindowWillClose(OnboardingWindowControllerV2& controller, bool completed,
                                   AnalyticsAttributes attributes) override;

    // ---- The updater's and its user driver's callbacks ---------------------------------------
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void willHandleShowingUpdate(bool handleShowingUpdate, const SoftwareUpdate& update,
                                 const UserUpdateState& state) override;
    void didReceiveUserAttention(const SoftwareUpdate& update) override;
    void willShowModalAlert() override;
    void didShowModalAlert() override;
    void willFinishUpdateSession() override;
    std::set<std::string> allowedChannels() override;

    // ---- Launch ----------------------------------------------------------------------------------
    void finishLaunchingSetup();
    void didFinishLaunchingSetup();
    // Regular while any window of ours needs it, else accessory.
    NSApplication::ActivationPolicy prescribedActivationPolicy() const;
    void updateActivationPolicy();
    void showStatusItemAndCheckSetup(bool openSettingsIfNeeded);
    void showOnboardingWindow(bool closable, std::optional<OnboardingPages> pages);
    void presentOnboardingWindow(const std::shared_ptr<NSWindowController>& controller);
    void presentWhatsNew(const WhatsNewScreenHandler::WhatsNewController& controller);
    // The menu's action: the onboarding with its own pages and a close button, unless one is shown.
    void showOnboarding();
    // An open or reopen event.
    void handleReopen();
    // The database could not be opened and was moved aside: says so, naming the file by its
    // last path component, and offers to show it.
    void showDatabaseSetAsideAlert(const std::filesystem::path& setAside);
    // The bundle's own fonts ("Fonts/*.ttf" of its resources), for this process.
    void registerApplicationFonts();

    // The crash-loop back-off after `count` earlier crash relaunches, bounded by `cap` (a cap
    // of 0 or less: none).
    static double crashLoopDelay(std::int64_t count, double cap);

    // ---- Termination -----------------------------------------------------------------------------
    // Writes the typing history's changed snapshots, compacts the database, truncates its
    // write-ahead log, then replies. Runs on the global executor.
    Task<void> databaseMaintenanceTask(std::shared_ptr<DatabaseManager> database,
                                       std::shared_ptr<TrainingDataCollector> collector);
    // Any thread: the database work of a quit is still running.
    bool isMaintenanceRunning() const;

private:
    void applyCrashLoopBackOff();
    void scheduleCrashRecoveryReset() const;
    void decideOnboarding(bool firstLaunch);
    void registerOpenHandlers();
    void setUpUpdater();

    Options options_;
    std::optional<double> reopenGracePeriod_;
    std::shared_ptr<std::atomic<bool>> maintenanceRunning_;
};

}  // namespace quillet
