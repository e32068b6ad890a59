/*
 * Runs the application's life cycle: launch, onboarding, updates, settings and quitting.
 * finishLaunchingSetup does the wiring and decides which window comes first;
 * didFinishLaunchingSetup then opens the database and queues slower work. Window state lives in a
 * few members from which prescribedActivationPolicy derives the Dock presence, so code that opens
 * or closes a window changes its member before it calls updateActivationPolicy. Deferred callbacks
 * mostly hold the delegate weakly. At quit, database maintenance and a fallback timer run side by
 * side, and either can let the process end.
 */
#include "app/app_delegate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "analytics/analytics_wrapper.h"
#include "analytics/retention_heartbeat.h"
#include "app/pane_services.h"
#include "app/shell_preferences.h"
#include "app/start_telemetry.h"
#include "completion/manager/shortcut_listener.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/logging/log_file_tee.h"
#include "foundation/test_helper.h"
#include "foundation/while_alive.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_controller.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/localized_string.h"
#include "platform/system/move_to_applications.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/system/battery_power_manager.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "runtime/llama_runtime.h"
#include "settings/settings_window_manager.h"
#include "storage/database_manager.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

using Policy = NSApplication::ActivationPolicy;

// Saved frames of the update framework's two alert windows, rewritten at every launch.
constexpr std::string_view kUpdateAlertAutosaveNames[] = {kUpdateAlertAutosaveName, kUpdatePermissionAlertAutosaveName};
constexpr std::string_view kUpdateAlertFrame = "0 0 700 600 0 0 1000 700";

constexpr std::string_view kLaunchCaptureLine = "Application launching";
constexpr std::string_view kUntrustedCaptureLine = "Accessibility permission not granted at launch";

// A stored number of seconds, or the default when none is stored, it has another type or it
// is not a finite number.
double storedSeconds(std::string_view key, double fallback) {
    const std::optional<double> stored = MainAppPreferences::sharedInstance().storedDouble(key);
    return stored && std::isfinite(*stored) ? *stored : fallback;
}

// Keeps fractions of a second as far as Duration's own resolution allows; the cast drops the rest.
Duration seconds(double value) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)); }

// What an earlier run leaves in the home besides the settings: the set-aside settings file,
// the typing history, the statistics. Only a home with none of them is new.
bool hasTraceOfEarlierRun() {
    if (UserDefaults::hasSetAsideFile(MainAppPreferences::domainName())) return true;
    const std::filesystem::path support =
        FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier;
    std::error_code error;
    if (std::filesystem::exists(support / DatabaseManager::kDatabaseFileName, error)) return true;
    const auto statistics = CompletionStatsRepository::defaultFileURL();
    return statistics && std::filesystem::exists(*statistics, error);
}

// Reached from background work, while AppKit expects the reply on the main thread. The maintenance
// task and the fallback timer both use it.
void replyOnMain() {
    mainQueue().enqueue([] { NSApplication::shared().replyToApplicationShouldTerminate(true); });
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() { return create(Options{}); }

std::shared_ptr<AppDelegate> AppDelegate::create(Options options) {
    // The delegate has to be owned by a shared pointer: setUpUpdater calls shared_from_this, which
    // throws std::bad_weak_ptr otherwise, and weak_from_this would give callbacks an empty
    // pointer.
    return std::make_shared<AppDelegate>(std::move(options));
}

// Each option left unset gets the process's real service, so later code calls them without checks
// and a test replaces only what it needs. The time taken here starts the reopen grace period.
AppDelegate::AppDelegate(Options options)
    : appLaunchTime(Date::now()),
      options_(std::move(options)),
      maintenanceRunning_(std::make_shared<std::atomic<bool>>(false)) {
    if (!options_.isRunningTests) options_.isRunningTests = [] { return TestHelper::isRunningTests(); };
    if (!options_.startTelemetry) options_.startTelemetry = [] { startTelemetry(); };
    if (!options_.settingsServices) options_.settingsServices = processSettingsServices();
    if (!options_.onboardingServices) options_.onboardingServices = processOnboardingServices();
    if (!options_.makeUpdater) {
        options_.makeUpdater = [](std::shared_ptr<StandardUserDriver> driver, std::weak_ptr<UpdaterDelegate> delegate) {
            return std::make_shared<Updater>(std::move(driver), std::move(delegate));
        };
    }
}

AppDelegate::~AppDelegate() = default;

// ---- Launch ----------------------------------------------------------------------------------

void AppDelegate::finishLaunchingSetup() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Under a test run the whole wiring is skipped, including the launch count and the login
    // setting.
    if (options_.isRunningTests()) return;
    // The capture resumed as the wiring's first step, so that it records the wiring too.
    LlamaRuntime::configureEnvironment();
    // Comes before telemetry, windows and the updater, so a process that keeps crashing waits
    // before it repeats that work. It also sets the recovery count read further down.
    applyCrashLoopBackOff();
    if (DLS::shared().isCapturing()) DLS::shared().append("INFO", kLaunchCaptureLine);
    updateActivationPolicy();
    options_.startTelemetry();
    AnalyticsWrapper::logEvent(kLaunchEvent);
    QuilletAnalyticsAdapter::shared()->uploadIfPossible();
    if (consecutiveCrashRecoveries > 0) {
        AnalyticsWrapper::logEvent(kCrashRecoveryEvent,
                                   AnalyticsAttributes{{kConsecutiveCrashRecoveriesKey, consecutiveCrashRecoveries}});
        QuilletAnalyticsAdapter::shared()->uploadIfPossible();
        scheduleCrashRecoveryReset();
    }
    const auto& preferences = MainAppPreferences::sharedInstance();
    // Asks for an object of whatever type, so a date entry of the wrong type still counts as
    // recorded and is not overwritten here.
    const bool recorded = preferences.storedObject(PreferenceKeys::firstLaunchDate).has_value();
    const std::int64_t previousLaunches = preferences.storedInt(PreferenceKeys::numberOfLaunches).value_or(0);
    // Settings that were lost (a damaged file set aside) do not make a first launch of a home
    // that was used before: launch at login stays as the person left it.
    const bool firstLaunch = (!recorded || previousLaunches == 0) && !hasTraceOfEarlierRun();
    // Launch at login is switched on together with the first recording of the date, so a choice
    // made later is not overridden at the next launch.
    if (!recorded) {
        preferences.setDate(Date::now(), PreferenceKeys::firstLaunchDate);
        if (firstLaunch) AutostartHelper::shared().setShouldLaunchAtLogin(true);
    }
    // Stops at the largest value, since adding 1 there would overflow. previousLaunches keeps the
    // old count for the checks below.
    preferences.setInt(
        previousLaunches == std::numeric_limits<std::int64_t>::max() ? previousLaunches : previousLaunches + 1,
        PreferenceKeys::numberOfLaunches);
    registerOpenHandlers();
    // Stricter than firstLaunch alone, which also holds when launches were counted but the date is
    // missing. The regular policy puts the application in the foreground for the offer to move it.
    if (previousLaunches == 0 && firstLaunch) {
        NSApplication::shared().setActivationPolicy(Policy::regular);
        MoveToApplications::shared().offerIfNeeded();
    }
    for (const std::string_view name : kUpdateAlertAutosaveNames) {
        // The prefix and the window's autosave name form the defaults key under which AppKit looks
        // for a saved frame. It is written before setUpUpdater, so the frames are in place before
        // an update alert can appear.
        preferences.setString(std::string(kUpdateAlertFrame), "NSWindow Frame " + std::string(name));
    }
    setUpUpdater();
    ModelRepository::shared();
    BatteryPowerManager::shared()->start();
    ShortcutListener::clearUnsafeAppLifetimeShortcuts();
    if (!shortcutListener) shortcutListener = ShortcutListener::create();
    decideOnboarding(previousLaunches == 0 && firstLaunch);
    // Comes after decideOnboarding, which asks the same handler what to show, so that answer is
    // given before this launch is recorded.
    WhatsNewScreenHandler::recordLaunch();
}

void AppDelegate::didFinishLaunchingSetup() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Fonts wait five seconds so that reading the folder does not slow the launch.
    mainQueue().enqueueAfter(std::chrono::seconds(5),
                             whileAlive(weak_from_this(), [](AppDelegate& self) { self.registerApplicationFonts(); }));
    // Opens the database (or sets an unreadable one aside) whether or not a sync runs.
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    if (const auto coordinator = CloudSyncCoordinator::shared()) coordinator->start();
    // The check runs away from the main thread at low priority. The task holds its own pointer to
    // the database, which keeps it alive until the check is done.
    if (!options_.isRunningTests() && database) {
        (void)Task<void>::spawn(
            globalExecutor(),
            [database]() -> Task<void> {
                database->checkIntegrity();
                co_return;
            },
            TaskPriority::utility);
    }
    // Comes last because the alert is modal: it blocks this method until answered, and sync and
    // the integrity check are queued by then.
    if (const auto setAside = DatabaseManager::setAsideDatabaseURL()) showDatabaseSetAsideAlert(*setAside);
}

void AppDelegate::showDatabaseSetAsideAlert(const std::filesystem::path& setAside) {
    NSAlert alert;
    alert.messageText = NSLocalizedString("Quillet Started With an Empty History", "Title of the set-aside alert");
    // The file's name, without its folder, replaces the %@ in the text.
    alert.informativeText = stringWithFormat(
        NSLocalizedString("Quillet could not open the file that holds your recorded writing, most likely because the "
                          "key that unlocks it is no longer in your keychain. Your old file was kept as \u201c%@\u201d "
                          "in case that key turns up.\n\nIf you have iCloud sync switched on, Quillet will restore "
                          "your recorded writing from iCloud automatically.",
                          "Informative text of the set-aside alert"),
        {setAside.filename().string()});
    alert.addButton(NSLocalizedString("OK", "Closes the alert"));
    alert.addButton(NSLocalizedString("Show in Finder", "Shows the set-aside file"));
    // The first button added is the default one, so OK needs no branch; the second selects the
    // kept file in Finder.
    if (alert.runModal() == NSAlertSecondButtonReturn) {
        NSWorkspace::shared().activateFileViewerSelectingURLs({URL::fileURL(setAside)});
    }
}

void AppDelegate::registerApplicationFonts() {
    std::error_code error;
    const std::filesystem::path folder = Bundle::main().resourcePath() / "Fonts";
    std::vector<std::filesystem::path> files;
    // With the error_code overload a missing or unreadable folder gives an empty range, so nothing
    // is registered and nothing is thrown here.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // The comparison is case-sensitive: "A.ttf" is taken, "A.TTF" is not.
        if (entry.path().extension() == ".ttf") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the registration order the same at each
    // launch.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) FontRegistry::registerFontFile(file);
}

void AppDelegate::applyCrashLoopBackOff() {
    const auto& preferences = MainAppPreferences::sharedInstance();
    // A launch that does not follow a crash ends the series. The count is written only when it is
    // not already 0, which spares a needless write.
    if (!options_.relaunchedAfterCrash) {
        const std::optional<std::int64_t> stored = preferences.storedInt(ShellPreferences::crashRecoveryCount);
        if (stored && *stored != 0) preferences.setInt(0, ShellPreferences::crashRecoveryCount);
        return;
    }
    const std::int64_t count =
        std::max<std::int64_t>(0, preferences.storedInt(ShellPreferences::crashRecoveryCount).value_or(0));
    // The new count is stored before the wait, so a process ended during the wait still counts.
    // The delay uses the old count: with 2 stored, 3 is written and the wait is four times the
    // base delay, or the cap if that is lower.
    const std::int64_t next = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
    consecutiveCrashRecoveries = next;
    preferences.setInt(next, ShellPreferences::crashRecoveryCount);
    const double cap = storedSeconds(ShellPreferences::crashLoopMaximumDelay, kDefaultCrashLoopMaximumDelay);
    const double delay = crashLoopDelay(count, cap);
    // Holds up the launch on the main thread on purpose; nothing after this step may start early.
    if (delay > 0) blockFor(seconds(delay));
}

double AppDelegate::crashLoopDelay(std::int64_t count, double cap) {
    // Written as a negated comparison so that NaN, like 0 and negative caps, switches the delay
    // off.
    if (!(cap > 0)) return 0;
    // Doubles with each crash: counts 0, 1, 2 and 3 give 1, 2, 4 and 8 times the base. A huge
    // count makes pow return infinity, which min then brings down to the cap.
    const double grown = std::pow(2.0, static_cast<double>(std::max<std::int64_t>(count, 0))) * kCrashLoopBaseDelay;
    return std::min(grown, cap);
}

void AppDelegate::scheduleCrashRecoveryReset() const {
    const double delay = storedSeconds(ShellPreferences::crashRecoveryResetDelay, kDefaultCrashRecoveryResetDelay);
    // If the process lives this long, the series counts as over; if it crashes sooner, the stored
    // count stays and the next wait grows. The callback captures nothing, so it does not depend on
    // the delegate. A negative stored delay becomes 0.
    globalExecutor().enqueueAfter(seconds(std::max(delay, 0.0)), [] {
        MainAppPreferences::sharedInstance().setInt(0, ShellPreferences::crashRecoveryCount);
    });
}

void AppDelegate::setUpUpdater() {
    // The driver and the updater get weak pointers to the delegate, because it owns both and
    // strong ones would form a cycle that is never freed.
    const std::shared_ptr<AppDelegate> self = shared_from_this();
    userDriver = std::make_shared<StandardUserDriver>(std::weak_ptr<StandardUserDriverDelegate>(self));
    updater = options_.makeUpdater(userDriver, std::weak_ptr<UpdaterDelegate>(self));
    try {
        updater->start();
    } catch (const std::exception&) {
        // Without a feed the application runs without update checks.
    }
}

void AppDelegate::checkForUpdatesInBackground() {
    if (updater) updater->checkForUpdatesInBackground();
}

void AppDelegate::willHandleShowingUpdate(bool handleShowingUpdate, const SoftwareUpdate& update,
                                          const UserUpdateState& state) {
    (void)handleShowingUpdate, (void)update;
    // Keeps the policy regular while the update is on screen; willFinishUpdateSession clears it.
    // Without the flag, the next updateActivationPolicy could take the application out of the
    // Dock.
    showingUpdateDialog = true;
    NSApplication::shared().setActivationPolicy(Policy::regular);
    // A check that the person started already has their attention, so the badge marks only updates
    // found in the background.
    if (!state.userInitiated) NSApplication::shared().dockTile().badgeLabel = "1";
}

void AppDelegate::didReceiveUserAttention(const SoftwareUpdate& update) {
    (void)update;
    NSApplication::shared().dockTile().badgeLabel.clear();
}

void AppDelegate::willShowModalAlert() {
    showingUpdateDialog = true;
    NSApplication::shared().setActivationPolicy(Policy::regular);
}

void AppDelegate::didShowModalAlert() {
    // Cleared before the update below, which then falls back to accessory unless another window
    // still needs the regular policy.
    showingUpdateDialog = false;
    updateActivationPolicy();
}

void AppDelegate::willFinishUpdateSession() { didShowModalAlert(); }

// The qualified name selects the free function; a plain allowedChannels() would find this method
// and call itself without end.
std::set<std::string> AppDelegate::allowedChannels() { return quillet::allowedChannels(); }

void AppDelegate::registerOpenHandlers() {
    // One handler serves both events, so opening and reopening add to the same count in
    // handleReopen.
    auto handler = whileAlive(weak_from_this(), [](AppDelegate& self) { self.handleReopen(); });
    auto& events = NSAppleEventManager::shared();
    events.setEventHandler(handler, NSAppleEventManager::kCoreEventClass, NSAppleEventManager::kAEOpenApplication);
    events.setEventHandler(handler, NSAppleEventManager::kCoreEventClass, NSAppleEventManager::kAEReopenApplication);
}

void AppDelegate::decideOnboarding(bool firstLaunch) {
    const auto& preferences = MainAppPreferences::sharedInstance();
    const std::optional<std::int64_t> version = preferences.storedInt(OnboardingPreferenceKeys::onboardingVersion);
    // An absent value also differs from the completed version, so a new home and an interrupted
    // onboarding both enter here.
    if (version != OnboardingPreferenceKeys::kCompletedVersion) {
        OnboardingPages pages = OnboardingWindowControllerV2::initialPages(*options_.onboardingServices);
        if (!pages.empty()) {
            // Set before the window appears; onboardingWindowWillClose reads it to choose the
            // event names.
            isInInitialOnboarding = true;
            AnalyticsWrapper::logEvent(
                std::string("AppDelegate.onboardingStarted") + (firstLaunch ? ".firstTime" : ".resumed"), std::nullopt,
                AnalyticsWrapper::Flags::uploadImmediately());
            ShortcutListener::installDefaultShortcuts();
            showOnboardingWindow(false, std::move(pages));
            return;
        }
        // No page is left to show, so onboarding is marked complete and the launch goes on as a
        // normal one, including a possible what's-new window.
        preferences.setInt(OnboardingPreferenceKeys::kCompletedVersion, OnboardingPreferenceKeys::onboardingVersion);
    }
    if (const auto whatsNew = WhatsNewScreenHandler::controllerForLaunch(*options_.onboardingServices)) {
        presentWhatsNew(*whatsNew);
    } else {
        showStatusItemAndCheckSetup(true);
    }
}

void AppDelegate::presentWhatsNew(const WhatsNewScreenHandler::WhatsNewController& controller) {
    // Recorded before the window opens, so pages count as shown even if the process ends while
    // they are visible.
    WhatsNewScreenHandler::recordShownPages(controller);
    if (const auto* pages = std::get_if<OnboardingPages>(&controller)) {
        showOnboardingWindow(true, *pages);
        return;
    }
    const auto& window = std::get<std::shared_ptr<ClosableWindowController>>(controller);
    // A single window has no onboarding delegate callback, so its close handler does that job:
    // forget the controller first, so that the policy no longer counts it, then go on to the
    // status item.
    window->closeHandler = whileAlive(weak_from_this(), [](AppDelegate& self) {
        self.onboardingController.reset();
        self.updateActivationPolicy();
        self.showStatusItemAndCheckSetup(true);
    });
    presentOnboardingWindow(window);
}

// Shows the status item, then opens settings if something still needs the person: a missing
// accessibility permission, or completions that could not be set up while no download is running.
void AppDelegate::showStatusItemAndCheckSetup(bool openSettingsIfNeeded) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    ModelRepository& repository = ModelRepository::shared();
    repository.showStatusItem();
    const bool trusted = AXIsProcessTrustedWithOptions(false);
    if (!trusted && DLS::shared().isCapturing()) DLS::shared().append("INFO", kUntrustedCaptureLine);
    if (trusted) {
        // Two reasons to stay quiet: the completion manager was set up, or a model is still
        // downloading.
        if (repository.resetCompletionManager()) return;
        if (repository.downloadTask) return;
    }
    if (openSettingsIfNeeded) showSettings(std::nullopt);
}

void AppDelegate::showOnboardingWindow(bool closable, std::optional<OnboardingPages> pages) {
    auto& application = NSApplication::shared();
    // The policy changes before activate, because an accessory application has no Dock icon or
    // menu bar of its own to come forward with.
    application.setActivationPolicy(Policy::regular);
    application.activate(true);
    auto controller = std::make_shared<OnboardingWindowControllerV2>(*options_.onboardingServices);
    // Without given pages the controller keeps the ones it was built with.
    if (pages) controller->setViewControllers(std::move(*pages));
    controller->delegate = weak_from_this();
    // The first-run window cannot be closed by hand; it closes itself after its last page.
    if (const auto window = controller->window()) {
        if (NSButton* close = window->standardWindowButton(NSWindow::ButtonType::closeButton)) {
            close->setHidden(!closable);
        }
    }
    presentOnboardingWindow(controller);
}

void AppDelegate::showOnboarding() {
    // While an onboarding or what's-new window is open, a further request does nothing, so the
    // existing controller is not replaced.
    if (!onboardingController) showOnboardingWindow(true, std::nullopt);
}

void AppDelegate::presentOnboardingWindow(const std::shared_ptr<NSWindowController>& controller) {
    controller->showWindow(nullptr);
    // Must be set before the policy update: without a controller or another open window, that
    // update would choose accessory and undo the regular policy set for this window.
    onboardingController = controller;
    updateActivationPolicy();
    // The content centred on the screen's visible area, below the menu bar, in whole points.
    const auto window = controller->window();
    const auto screen = window ? window->screen() : std::nullopt;
    if (!screen || !window->contentView()) return;
    NSView& content = *window->contentView();
    // The bounds are read next, so pending layout has to be finished first or the window would be
    // centred by an old size.
    content.layoutSubtreeIfNeeded();
    const CGRect bounds = content.bounds();
    const CGRect visible = screen->visibleFrame();
    // Example: a visible area of 1440 by 800 at the origin and content of 600 by 500 give left 420
    // and top 650. AppKit's y axis points up and the origin is the lower left corner, so a frame
    // 528 high starts at y 122.
    const CGFloat left = std::floor(visible.minX() + (visible.width() - bounds.width()) * 0.5);
    const CGFloat top = std::floor(visible.minY() + (visible.height() + bounds.height()) * 0.5);
    window->setFrameOrigin(CGPoint{left, top - window->frame().height()});
}

void AppDelegate::onboardingWindowWillClose(OnboardingWindowControllerV2& controller, bool completed,
                                            AnalyticsAttributes attributes) {
    (void)controller;
    // emplace does not overwrite, so a value the controller already supplied under this key is
    // kept; the same holds for the next row.
    attributes.emplace("accessibilityTrusted", AXIsProcessTrustedWithOptions(false));
    attributes.emplace("screenCaptureAllowed", CGPreflightScreenCaptureAccess());
    // Chosen before the flag is cleared below. A completed first run logs
    // "AppDelegate.initialOnboardingClosed" and then "AppDelegate.initialOnboardingCompleted"; a
    // window opened later uses the what's-new names.
    const std::string prefix = isInInitialOnboarding ? "AppDelegate.initialOnboarding" : "AppDelegate.whatsNew";
    AnalyticsWrapper::logEvent(prefix + "Closed", attributes, AnalyticsWrapper::Flags::uploadImmediately());
    AnalyticsWrapper::logEvent(prefix + (completed ? "Completed" : "Abandoned"), attributes,
                               AnalyticsWrapper::Flags::uploadImmediately());
    isInInitialOnboarding = false;
    onboardingController.reset();
    updateActivationPolicy();
    // Queued rather than called, so the window can finish closing before settings may open.
    mainQueue().enqueue(
        whileAlive(weak_from_this(), [](AppDelegate& self) { self.showStatusItemAndCheckSetup(true); }));
}

NSApplication::ActivationPolicy AppDelegate::prescribedActivationPolicy() const {
    // One reason is enough for a Dock icon. Closing one window therefore does not hide the
    // application while another still needs it.
    const bool regular =
        onboardingController || regularActivationPolicyEnforced || showingPreferencesWindow || showingUpdateDialog;
    return regular ? Policy::regular : Policy::accessory;
}

void AppDelegate::updateActivationPolicy() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    NSApplication::shared().setActivationPolicy(prescribedActivationPolicy());
}

// ---- Reopen, links, settings -----------------------------------------------------------------

void AppDelegate::handleReopen() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    ++handleOpenCallCount;
    // The period is read from the preferences at the first event and then kept for the life of the
    // delegate.
    if (!reopenGracePeriod_) {
        reopenGracePeriod_ = storedSeconds(ShellPreferences::reopenGracePeriod, kDefaultReopenGracePeriod);
    }
    const double elapsed = Date::now().timeIntervalSince1970 - appLaunchTime.timeIntervalSince1970;
    // Launching can itself deliver open events, so early ones count for less: up to and including
    // the end of the grace period the third event opens settings, after it the second is enough.
    // The count runs on, so two early events and one late event open them too.
    const std::int64_t needed = elapsed <= *reopenGracePeriod_ ? 3 : 2;
    if (handleOpenCallCount < needed) return;
    // An onboarding or update window already asks for attention, so settings stay closed; the
    // event has been counted all the same.
    if (!onboardingController && !showingUpdateDialog) showSettings(std::nullopt);
}

void AppDelegate::applicationOpenURLs(NSApplication& application, const std::vector<std::string>& urls) {
    (void)application;
    for (const std::string& text : urls) {
        // Text that does not parse as a URL is skipped, and the remaining ones are still handled.
        if (const std::optional<URL> url = URL::string(text)) URLCommand::handle(*url);
    }
}

void AppDelegate::showSettings(std::optional<PaneIdentifier> pane) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Set before the window shows, so a policy update during the show keeps the application
    // regular; settingsWindowWillClose clears it.
    showingPreferencesWindow = true;
    auto& application = NSApplication::shared();
    application.setActivationPolicy(Policy::regular);
    application.activate(true);
    // A window made by this show works with the delegate's services.
    SettingsWindowManager& settings = SettingsWindowManager::shared();
    settings.setServices(options_.settingsServices);
    settings.showSettings(pane);
}

void AppDelegate::settingsWindowWillClose() {
    showingPreferencesWindow = false;
    updateActivationPolicy();
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(NSApplication& application) {
    (void)application;
    // Without the permission the application cannot do its work in the background, so closing the
    // last window quits it. With the permission it stays while a model is available or
    // downloading.
    if (!AXIsProcessTrustedWithOptions(false)) return true;
    const ModelRepository& repository = ModelRepository::shared();
    if (repository.currentModelAvailable()) return false;
    return !repository.downloadTask;
}

// ---- Termination -----------------------------------------------------------------------------

NSApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate(NSApplication& application) {
    (void)application;
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The steps that every quit needs come before the early returns below. The heartbeat stops
    // before the analytics adapter is told of the end, so no timer firing adds an event
    // afterwards.
    DLS::shared().finalFlush();
    LogFileTee::shared().close();
    RetentionHeartbeat::shared().stop();
    QuilletAnalyticsAdapter::shared()->applicationWillTerminate();
    const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared();
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    if (!collector || !database) return TerminateReply::terminateNow;
    if (MainAppPreferences::sharedInstance()
            .storedBool(ShellPreferences::skipDatabaseMaintenanceOnQuit)
            .value_or(false)) {
        return TerminateReply::terminateNow;
    }
    const double fallback = storedSeconds(ShellPreferences::terminationFallbackDelay, kDefaultTerminationFallbackDelay);
    // Set before the task is spawned, so isMaintenanceRunning is already true when this method
    // returns.
    maintenanceRunning_->store(true);
    (void)Task<void>::spawn(globalExecutor(), [self = shared_from_this(), database, collector]() -> Task<void> {
        co_await self->databaseMaintenanceTask(database, collector);
    });
    // Limits the wait: if maintenance takes longer than the fallback delay, this reply lets the
    // process end anyway. A negative stored delay becomes 0.
    globalExecutor().enqueueAfter(seconds(std::max(fallback, 0.0)), replyOnMain);
    // AppKit now holds the termination until replyOnMain answers it.
    return TerminateReply::terminateLater;
}

Task<void> AppDelegate::databaseMaintenanceTask(std::shared_ptr<DatabaseManager> database,
                                                std::shared_ptr<TrainingDataCollector> collector) {
    const std::shared_ptr<std::atomic<bool>> running = maintenanceRunning_;
    // What was typed since the collector's last write would otherwise be lost.
    if (collector) co_await collector->persistDirtySnapshots();
    // The task may resume elsewhere after the collector's write, so it moves back to the
    // background executor before the blocking database work.
    co_await on(globalExecutor());
    try {
        // SQLite refuses VACUUM inside a transaction, hence the call without one.
        database->databaseQueue().writeWithoutTransaction([](Database& db) { db.execute("VACUUM"); });
        // Runs after VACUUM, whose rewritten pages land in the write-ahead log when that mode is
        // on. The checkpoint copies them into the main file and cuts the log to zero bytes.
        database->databaseQueue().writeWithoutTransaction(
            [](Database& db) { db.execute("PRAGMA main.wal_checkpoint(TRUNCATE)"); });
    } catch (const std::exception& error) {
        Log::log(LogLevel::error, [&] { return std::string("Database maintenance at quit failed: ") + error.what(); });
    }
    // Reached after a database error too, as that is caught and logged above; a failed VACUUM does
    // not hold up the quit. The flag is cleared before the reply, since the process may end soon
    // after it.
    running->store(false);
    replyOnMain();
}

// The flag is atomic because the maintenance task clears it on a background thread.
bool AppDelegate::isMaintenanceRunning() const { return maintenanceRunning_->load(); }

}  // namespace quillet
