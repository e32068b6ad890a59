// Application: the composition root. It owns the runtime, installs the backends and services
// in one fixed order, runs the main loop and shuts down before the process's static objects
// go. Everything the program wires at start-up is wired here and nowhere else.
//
//   Application application({.modalPresenter = answers});
//   return application.run([&] { return openLinks(); });
//
// Start-up, the main loop's first job, in two parts. First the wiring, in this order:
//   1. the diagnostic capture resumes when its stored end date lies ahead (first, so that it
//      records everything below)
//   2. user-defaults problems are logged (those met earlier were kept and are reported now),
//      and so is unreadable LazyJSON text (installLazyJSONErrorLogging)
//   3. the server-default source: the remote feature-flag store (SFF::installShared); until
//      then no key has a server default
//   4. the text utilities read their observed preferences (installTextPreferences)
//   5. an exception escaping a main-queue job goes to the crash reporter and the log
//      (ExceptionReportingApplication)
//   6. the heartbeat's sources (the telemetry itself starts in the launch)
//   7. the URL commands: every key table declares which settings links may reach
//      (registerOutsideInputPolicies), setOverride links go to the per-application overrides,
//      and contactSupport links to the support requests (with the support form when this
//      build has a support service)
//   8. the modal presenter of Options answers every alert
//   9. the overlay windows reach the repository's completion manager and the delegate's
//      activation policy (OverlayServicesWiring);
//      the system facts read the models, the overrides, the typing history, launch at login
//      and the maximum completion length (systemFactsSources), and the support diagnostics
//      what exists of theirs (supportDiagnosticsSources); the typing-history collector
//      over the shared database is installed (none without a database), and the completion
//      statistics from their file (none without an Application Support folder); the sync
//      coordinator, which the delegate starts at its sync step, also answers the restore command
//  10. the status menu's items and the global shortcuts' toggles act on the repository and its
//      completion manager (StatusMenuActionsWiring); the model repository loads the models on
//      offer and repairs the stored selection (loadModelsAndRepairSelection); then the battery
//      power manager's hooks reach the model
//      repository and its completion manager, and the repository builds completion managers
//      through its maker (BatteryPowerWiring)
//  11. NSApplication::terminate ends the main loop
// Then the launch: the AppDelegate is made (Application holds it; NSApplication holds it
// weakly) with the services the settings panes and the onboarding pages work with, which it
// hands to their window managers; it is set as the application's delegate, and
// NSApplication::finishLaunching runs its will-finish-launching (the library's environment,
// the crash-loop back-off, the telemetry,
// the first-launch bookkeeping, the battery manager, the app-lifetime shortcuts, then the
// onboarding, What's New or the status item), the launch's open-application event and its
// did-finish-launching (the sync, the database check).
// Shutdown, the main loop's last job: the termination handler, the open handlers, the
// app-lifetime shortcuts' hot keys, the battery power manager (stopped, its hooks and the
// maker put back), the system
// facts' and support diagnostics' sources, the typing-history collector, the completion
// statistics and the latency collector (each saved first), the presenter, the
// support requests and the setOverride command are put back, then the log file is flushed and
// closed. The runtime
// stops when the Application is destroyed, before static destruction begins, so no thread
// of the program outlives main().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/start_telemetry.h"
#include "models/status_item_hooks.h"
#include "platform/appkit/ns_application.h"

namespace quillet {

class AnalyticsAdapter;
class AppDelegate;
class CloudRestoreService;
class CloudSyncCoordinator;
class BatteryPowerWiring;
class CompletionStatsRepository;
class HeartbeatWiring;
class LatencyTelemetryCollector;
class OverlayServicesWiring;
class StatusItemDayRefresh;
class StatusMenuActionsWiring;
class ManualRuntime;
class ModalPresenter;
class Runtime;
class SpellCheckerBackend;
class TextRecognitionBackend;
class TrainingDataCollector;
struct SupportDiagnosticsSources;
struct SystemFactsSources;
class ThreadedRuntime;
namespace LatencyTelemetry {
struct EnvelopeSources;
}

class Application {
public:
    struct Options {
        // Who answers alerts; none: nobody, so every alert takes its cancel button.
        std::shared_ptr<ModalPresenter> modalPresenter;
        // What the start-up's analytics sequence adds and starts; none: the crash-reporting and
        // product adapters and the retention heartbeat.
        std::optional<TelemetryParts> telemetry;
        // This launch is a relaunch after a crash: the launch backs off first.
        bool relaunchedAfterCrash = false;
    };

    // The program's own: a threaded runtime whose main queue is the calling thread.
    Application();
    explicit Application(Options options);
    // Over a runtime the caller drives (a scenario test's); it must outlive the Application.
    explicit Application(ManualRuntime& runtime);
    Application(ManualRuntime& runtime, Options options);
    // Closes the log file once more (lines logged after the loop ended), then stops the
    // runtime it owns.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Starts up, runs `launched` on the main queue and gives its result as the exit status;
    // when `launched` returns the application is asked to terminate, and the loop ends once
    // termination is agreed; then the shutdown runs. An exception escaping `launched` is
    // reported and gives status 1. Once per Application; on a manual runtime each phase runs
    // until the runtime is idle.
    int run(const std::function<int()>& launched);
    // As run, but the application runs on after `launched` until it is terminated; status 0.
    int runUntilTerminated(const std::function<void()>& launched);

    // On a manual runtime only (status 1 otherwise, and once per Application as run): starts
    // up, runs `script` on the driver thread with the runtime idle, so that the script drives
    // the runtime itself between its steps, then shuts down; the script's result is the exit
    // status. An exception escaping the script leaves after the shutdown.
    int runScript(const std::function<int()>& script);

    // Ends the main loop after the job that runs now. Any thread.
    void quit();

    // Whether start-up has run (and shutdown has not).
    bool isRunning() const { return running_; }
    // The application's delegate, from start-up on.
    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }

private:
    void start();
    void shutdown();
    void runLoop();
    int runLaunched(const std::function<int()>& launched, bool terminateAfterwards);

    Options options_;
    std::unique_ptr<ThreadedRuntime> ownedRuntime_;
    ThreadedRuntime* threaded_ = nullptr;
    ManualRuntime* manual_ = nullptr;
    bool running_ = false;
    bool ran_ = false;
    std::shared_ptr<ModalPresenter> previousPresenter_;
    std::shared_ptr<TrainingDataCollector> previousCollector_;
    std::shared_ptr<CloudSyncCoordinator> previousSync_;
    std::shared_ptr<CloudRestoreService> previousRestore_;
    std::shared_ptr<CompletionStatsRepository> previousStats_;
    std::shared_ptr<LatencyTelemetryCollector> previousLatencyCollector_;
    std::shared_ptr<const LatencyTelemetry::EnvelopeSources> previousEnvelopeSources_;
    std::unique_ptr<SystemFactsSources> previousSystemFactsSources_;
    std::unique_ptr<BatteryPowerWiring> batteryPowerWiring_;
    std::unique_ptr<HeartbeatWiring> heartbeatWiring_;
    std::unique_ptr<OverlayServicesWiring> overlayServicesWiring_;
    std::unique_ptr<StatusMenuActionsWiring> statusMenuActionsWiring_;
    std::unique_ptr<StatusItemDayRefresh> statusItemDayRefresh_;
    StatusItemHooks previousStatusItemHooks_;
    std::unique_ptr<SupportDiagnosticsSources> previousSupportSources_;
    std::shared_ptr<std::function<std::optional<double>(std::string_view)>> previousFontSizeFactors_;
    std::shared_ptr<std::function<bool(std::string_view)>> previousTextMirroring_;
    NSApplication::TerminationHandler previousTermination_;
    std::shared_ptr<TextRecognitionBackend> previousTextRecognizer_;
    bool installedTextRecognizer_ = false;
    std::shared_ptr<SpellCheckerBackend> previousSpellChecker_;
    bool installedSpellChecker_ = false;
    std::shared_ptr<AppDelegate> delegate_;
};

}  // namespace quillet
