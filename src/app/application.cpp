#include "app/application.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "accessibility/exception_reporting_application.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_wrapper.h"
#include "analytics/device_identifier.h"
#include "app/app_delegate.h"
#include "app/battery_power_wiring.h"
#include "app/heartbeat_wiring.h"
#include "app/latency_envelope_wiring.h"
#include "app/outside_input_policies.h"
#include "app/overlay_services_wiring.h"
#include "app/pane_services.h"
#include "app/support_wiring.h"
#include "app/system_facts_wiring.h"
#include "app/terminal_text_cleaner.h"
#include "app/termination_signals.h"
#include "completion/manager/shortcut_listener.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/lazy_json_logging.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/logging/log_file_tee.h"
#include "diagnostics/support/support_requests.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "fieldcontext/caret_fonts.h"
#include "foundation/codecs/hex.h"
#include "foundation/text/english_spelling_variants.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/vision_tesseract.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/main_queue_exception_handler.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preferences_log.h"
#include "preferences/text_preferences.h"
#include "preferences/urlcommands/url_command.h"
#include "settings/settings_window_manager.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_item_day_refresh.h"
#include "statusmenu/status_menu_actions.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/set_override_url_command.h"
#include "sync/coordinator/sync_coordinator.h"
#include "telemetry/latency/latency_telemetry_store_collector.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

constexpr int kLaunchFailedStatus = 1;

ThreadedRuntime::Options mainOnCallingThread() {
    ThreadedRuntime::Options options;
    options.mainOnCallingThread = true;
    return options;
}

}  // namespace

Application::Application() : Application(Options{}) {}

Application::Application(ManualRuntime& runtime) : Application(runtime, Options{}) {}

Application::Application(Options options)
    : options_(std::move(options)), ownedRuntime_(std::make_unique<ThreadedRuntime>(mainOnCallingThread())) {
    threaded_ = ownedRuntime_.get();
}

Application::Application(ManualRuntime& runtime, Options options) : options_(std::move(options)), manual_(&runtime) {}

Application::~Application() {
    // Its windows are main-thread objects: they go on a last turn of the main queue.
    if (ran_ && threaded_ && delegate_) {
        mainQueue().enqueue([this] {
            delegate_.reset();
            quit();
        });
        runLoop();
    }
    if (ran_) {
        try {
            LogFileTee::shared().close();
        } catch (const std::exception&) {
            // The file's queue is gone; nothing is left to write it with.
        }
    }
    delegate_.reset();
    ownedRuntime_.reset();
}

int Application::run(const std::function<int()>& launched) { return runLaunched(launched, true); }

int Application::runUntilTerminated(const std::function<void()>& launched) {
    return runLaunched(
        [&launched] {
            launched();
            return 0;
        },
        false);
}

int Application::runLaunched(const std::function<int()>& launched, bool terminateAfterwards) {
    if (ran_) return kLaunchFailedStatus;
    ran_ = true;
    int status = kLaunchFailedStatus;
    mainQueue().enqueue([this] { start(); });
    mainQueue().enqueue([&launched, &status, terminateAfterwards] {
        // Every quit goes through the delegate's termination, also when `launched` throws (the
        // main queue's handler reports it).
        struct TerminateAfterwards {
            bool terminate;
            ~TerminateAfterwards() {
                if (terminate) NSApplication::shared().terminate(nullptr);
            }
        } terminateAfterwardsGuard{terminateAfterwards};
        status = launched();
    });
    {
        // The program's own process: a termination signal asks for the orderly quit.
        std::optional<TerminationSignals> signals;
        if (threaded_) signals.emplace();
        runLoop();
    }
    // The shutdown is a main-queue job too, as everything it puts back is main-thread state.
    mainQueue().enqueue([this] {
        shutdown();
        quit();
    });
    runLoop();
    // The quit's fallback let the process end while the database still compacts: SQLite rolls
    // that back at the next open, so the process leaves without waiting for the database's
    // thread.
    if (threaded_ && delegate_ && delegate_->isMaintenanceRunning()) {
        try {
            LogFileTee::shared().close();
        } catch (const std::exception&) {
            // Nothing is left to write it with.
        }
        std::_Exit(status);
    }
    return status;
}

int Application::runScript(const std::function<int()>& script) {
    if (ran_ || !manual_) return kLaunchFailedStatus;
    ran_ = true;
    mainQueue().enqueue([this] { start(); });
    manual_->runUntilIdle();
    struct ShutDownAfterwards {
        Application& application;
        ~ShutDownAfterwards() {
            mainQueue().enqueue([&application = application] { application.shutdown(); });
            application.manual_->runUntilIdle();
        }
    } shutDownAfterwards{*this};
    return script();
}

void Application::quit() {
    if (threaded_) threaded_->stopMain();
}

void Application::runLoop() {
    if (threaded_) {
        threaded_->runMain();
    } else if (manual_) {
        manual_->runUntilIdle();
    }
}

void Application::start() {
    DLS::shared().resumeAtLaunch();
    installDefaultsProblemLogging();
    installLazyJSONErrorLogging();
    SFF::installShared();
    installTextPreferences();
    ExceptionReportingApplication::install();
    registerOutsideInputPolicies();
    heartbeatWiring_ = std::make_unique<HeartbeatWiring>();
    installSetOverrideURLCommand();
    installTerminalTextCleaner();
    installSupportRequests();
    previousPresenter_ = ModalPresenter::install(options_.modalPresenter);
    overlayServicesWiring_ = std::make_unique<OverlayServicesWiring>();
    previousSystemFactsSources_ =
        std::make_unique<SystemFactsSources>(SystemFactsSources::install(systemFactsSources()));
    previousSupportSources_ =
        std::make_unique<SupportDiagnosticsSources>(SupportDiagnosticsSources::install(supportDiagnosticsSources()));
    previousCollector_ = TrainingDataCollector::install(TrainingDataCollector::makeShared());
    const std::shared_ptr<SyncCoordinator> sync = SyncCoordinator::makeShared();
    previousSync_ = CloudSyncCoordinator::install(sync);
    previousRestore_ = CloudRestoreService::installed();
    CloudRestoreService::install(sync);
    // From launch on, so that its flush at termination and its summary exist in every process.
    const auto statsFile = CompletionStatsRepository::defaultFileURL();
    previousStats_ =
        CompletionStatsRepository::install(statsFile ? CompletionStatsRepository::make(*statsFile) : nullptr);
    // Also from launch on: its passes and its flush at termination run in a session that never
    // loads a model.
    previousEnvelopeSources_ = LatencyTelemetry::EnvelopeSources::install(latencyEnvelopeSources());
    const auto latencyStore = LatencyTelemetryStoreCollector::storeURL();
    previousLatencyCollector_ = LatencyTelemetryCollector::install(
        latencyStore ? LatencyTelemetryStoreCollector::make(*latencyStore, true,
                                                            &LatencyTelemetryStoreCollector::defaultCollectionGate,
                                                            &LatencyTelemetryStoreCollector::defaultEventSink)
                     : nullptr);
    // Fonts read from a field are scaled by the application's font-size factor.
    previousFontSizeFactors_ = installFontSizeFactorLookup(
        std::make_shared<FontSizeFactorLookup>([](std::string_view bundleIdentifier) -> std::optional<double> {
            const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
            return AppOverridesManager::shared().resolvedValue(
                &AppOverrides::fontSizeAdjustmentFactor, std::optional<std::string_view>(canonical), std::nullopt);
        }));
    // Browsers that mirror their page text show no caret where the field reports one.
    previousTextMirroring_ = CursorAttributesBuilder::installTextMirroringLookup(
        std::make_shared<CursorAttributesBuilder::TextMirroringLookup>([](std::string_view bundleIdentifier) {
            const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
            return AppOverridesManager::shared()
                .resolvedValue(&AppOverrides::textMirroringEnabled, std::optional<std::string_view>(canonical),
                               std::nullopt)
                .value_or(false);
        }));
    // The status item's button and menu read the statistics, the attention issues and the sync.
    previousStatusItemHooks_ = ModelRepository::installStatusItemHooks(statusItemHooks());
    statusMenuActionsWiring_ = std::make_unique<StatusMenuActionsWiring>();
    // Today's word count in the menu bar starts afresh at each midnight.
    statusItemDayRefresh_ = std::make_unique<StatusItemDayRefresh>();
    // Before anything resets a completion manager: the models on offer and a selection among them.
    ModelRepository::shared().loadModelsAndRepairSelection();
    batteryPowerWiring_ = std::make_unique<BatteryPowerWiring>();
    // The program's own runtime reads screen text with Tesseract and checks spelling with
    // hunspell; a scenario on a manual runtime keeps the ones its platform installed.
    if (threaded_) {
        previousTextRecognizer_ = TextRecognitionBackend::install(std::make_shared<TesseractTextRecognizer>());
        installedTextRecognizer_ = true;
        // English is checked in the text utilities' spelling target.
        previousSpellChecker_ = NSSpellChecker::install(HunspellDictionaries::makeSpellChecker({
            .prefersBritishEnglish = [] { return BESM::spellingTarget() == EnglishSpellingTarget::british; },
            .onUnusableDictionary =
                [](const std::filesystem::path& file, std::string_view problem) {
                    Log::log(LogLevel::error, [&] {
                        return "Spelling dictionary " + file.string() + " cannot be used (" + std::string(problem) +
                               "); its language is not checked";
                    });
                },
        }));
        installedSpellChecker_ = true;
    }
    previousTermination_ = NSApplication::shared().setTerminationHandler([this] { quit(); });
    running_ = true;

    // The launch: the whole program's, so no test-host short cut.
    const TelemetryParts telemetry = options_.telemetry ? *options_.telemetry : TelemetryParts::standard();
    delegate_ = AppDelegate::create({
        .isRunningTests = [] { return false; },
        .relaunchedAfterCrash = options_.relaunchedAfterCrash,
        .startTelemetry = [telemetry] { startTelemetry(telemetry); },
        .makeUpdater = {},
        .settingsServices = processSettingsServices(),
        .onboardingServices = processOnboardingServices(),
    });
    NSApplication::shared().setDelegate(delegate_);
    NSApplication::shared().finishLaunching();
}

void Application::shutdown() {
    if (!running_) return;
    running_ = false;
    NSApplication::shared().setTerminationHandler(std::move(previousTermination_));
    NSAppleEventManager::shared().removeEventHandler(NSAppleEventManager::kCoreEventClass,
                                                     NSAppleEventManager::kAEOpenApplication);
    NSAppleEventManager::shared().removeEventHandler(NSAppleEventManager::kCoreEventClass,
                                                     NSAppleEventManager::kAEReopenApplication);
    if (NSApplication::shared().delegate() == delegate_) NSApplication::shared().setDelegate(nullptr);
    // Its windows go with the program's main loop; with the delegate gone, the close asks no quit.
    SettingsWindowManager::shared().close();
    // Its hot keys go with the program's main loop; a later start-up binds them again.
    if (delegate_ && delegate_->shortcutListener) delegate_->shortcutListener->unbindAppLifetimeShortcuts();
    batteryPowerWiring_.reset();
    if (std::exchange(installedTextRecognizer_, false)) {
        TextRecognitionBackend::install(std::move(previousTextRecognizer_));
    }
    if (std::exchange(installedSpellChecker_, false)) NSSpellChecker::install(std::move(previousSpellChecker_));
    installFontSizeFactorLookup(std::move(previousFontSizeFactors_));
    CursorAttributesBuilder::installTextMirroringLookup(std::move(previousTextMirroring_));
    heartbeatWiring_.reset();
    overlayServicesWiring_.reset();
    statusMenuActionsWiring_.reset();
    statusItemDayRefresh_.reset();
    ModelRepository::installStatusItemHooks(std::move(previousStatusItemHooks_));
    if (previousSystemFactsSources_) SystemFactsSources::install(std::move(*previousSystemFactsSources_));
    previousSystemFactsSources_.reset();
    if (previousSupportSources_) SupportDiagnosticsSources::install(std::move(*previousSupportSources_));
    previousSupportSources_.reset();
    // However the program ends (a script, a signal, the quit), what was counted reaches the
    // files before they are put back, as the log file does below.
    if (const auto statistics = CompletionStatsRepository::shared()) statistics->saveNow();
    if (const auto latency =
            std::dynamic_pointer_cast<LatencyTelemetryStoreCollector>(LatencyTelemetryCollector::shared()))
        latency->flush();
    TrainingDataCollector::install(std::move(previousCollector_));
    CloudSyncCoordinator::install(std::move(previousSync_));
    CloudRestoreService::install(std::move(previousRestore_));
    CompletionStatsRepository::install(std::move(previousStats_));
    LatencyTelemetryCollector::install(std::move(previousLatencyCollector_));
    LatencyTelemetry::EnvelopeSources::install(std::move(previousEnvelopeSources_));
    ModalPresenter::install(std::move(previousPresenter_));
    uninstallSupportRequests();
    URLCommand::installSetOverrideHandler(nullptr);
    // Exceptions leave the loop as without a handler again: nothing is left to report them.
    setMainQueueExceptionHandler({});
    LogFileTee::shared().close();
}

}  // namespace quillet
