#include "statusmenu/status_menu_actions.h"

#include <any>
#include <exception>
#include <utility>

#include "accessibility/completion_accessibility_monitor.h"
#include "analytics/analytics_wrapper.h"
#include "attention/attention_issue.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/shortcut_manager.h"
#include "diagnostics/logging/log.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/net/url.h"
#include "platform/system/localized_string.h"
#include "platform/system/updater.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "statusmenu/status_menu_section.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/run_on_completion_manager_actor.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

constexpr std::string_view kCompletionsDisabled = "completionsDisabled";
constexpr std::string_view kTabShortcutsDisabled = "tabShortcutsDisabled";
constexpr std::string_view kTrainingDataCollectionDisabled = "trainingDataCollectionDisabled";

std::string hostOf(const std::string& domainTarget) { return domainTarget.substr(kDomainTargetPrefix.size()); }

// The override of the target's entry: the domain's for a "domain:" target, else the application's.
void setTargetOverride(std::string_view field, bool value, const std::string& target) {
    if (isDomainTarget(target)) {
        AppOverridesManager::shared().setDomainBoolOverride(field, value, hostOf(target));
    } else {
        AppOverridesManager::shared().setAppBoolOverride(field, value, target);
    }
}

std::shared_ptr<CompletionManager> currentManager() { return ModelRepository::shared().completionManager(); }

void runStep(std::function<void(CompletionManager&)> step) {
    runOnCompletionManagerActor<CompletionManager>(currentManager(), std::move(step));
}

// On the actor: completions come back at once when the target is in front.
void reattachIfFrontTarget(CompletionManager& manager, const std::string& target) {
    const auto front = NSWorkspace::shared().frontmostApplication();
    if (!front) return;
    if (!isDomainTarget(target) && front->bundleIdentifier() != target) return;
    manager.accessibilityMonitor->attachToApplication(front->processIdentifier());
}

void attachToFrontmost(CompletionManager& manager) {
    if (const auto front = NSWorkspace::shared().frontmostApplication()) {
        manager.accessibilityMonitor->attachToApplication(front->processIdentifier());
    }
}

void logShortcutToggle(std::string_view event, bool disables) {
    AnalyticsWrapper::logEvent(
        event, AnalyticsAttributes{{"action", disables ? "disable" : "enable"}, {"source", "shortcut"}});
}

// The collector's in-memory snapshots of the target go; nothing of them is written later.
Task<void> forgetTargetSnapshots(TrainingDataCollector& collector, const std::string& target) {
    if (isDomainTarget(target)) return collector.forgetDomainSnapshots(hostOf(target));
    return collector.forgetAppSnapshots(target);
}

}  // namespace

std::optional<std::string> StatusMenuCommands::menuTarget(const NSMenuItem& item) {
    if (const auto* text = std::any_cast<std::string>(&item.representedObject)) return *text;
    return std::nullopt;
}

void StatusMenuCommands::logMenuAction(std::string_view action, const std::optional<std::string>& target,
                                       std::optional<std::int64_t> duration) {
    std::optional<AnalyticsWrapper::AnyAttributes> attributes;
    if (target || duration) {
        attributes.emplace();
        if (target) (*attributes)["bundleIdentifier"] = *target;
        if (duration) (*attributes)["duration"] = *duration;
    }
    AnalyticsWrapper::logEventWithAnyAttributes("ModelRepository." + std::string(action), attributes);
}

// ---- Pauses ------------------------------------------------------------------------------------

void StatusMenuCommands::includeApplication(const std::optional<std::string>& target) {
    if (!target || !currentManager()) return;
    logMenuAction("includeApplication", target, std::nullopt);
    // An explicit false, so that it wins over a default entry that excludes every application.
    setTargetOverride(kCompletionsDisabled, false, *target);
    runStep([target = *target](CompletionManager& manager) { reattachIfFrontTarget(manager, target); });
}

void StatusMenuCommands::enableCompletionsForApplication(const std::optional<std::string>& target) {
    if (!target) return;
    logMenuAction("enableCompletionsForApplication", target, std::nullopt);
    runStep([target = *target](CompletionManager& manager) {
        manager.applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
            [&](auto& paused) { paused.erase(target); });
        reattachIfFrontTarget(manager, target);
    });
}

void StatusMenuCommands::excludeApplication(const std::optional<std::string>& target, std::int64_t duration) {
    if (!target) return;
    logMenuAction("excludeApplication", target, duration);
    // Below a second, as its "Indefinitely" title says: an exclusion until included again.
    const bool indefinitely = duration < 1;
    if (indefinitely) setTargetOverride(kCompletionsDisabled, true, *target);
    runStep([target = *target, duration, indefinitely](CompletionManager& manager) {
        if (!indefinitely) {
            const Date until = Date::now().addingTimeInterval(static_cast<double>(duration));
            manager.applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
                [&](auto& paused) { paused.insert_or_assign(target, until); });
        }
        if (!isDomainTarget(target)) {
            std::optional<std::string> current = manager.observedBundleIdentifier();
            if (!current) {
                if (const auto front = NSWorkspace::shared().frontmostApplication())
                    current = front->bundleIdentifier();
            }
            if (current != target) return;
            if (indefinitely) {
                manager.accessibilityMonitor->suspendForCurrentApplication();
                return;
            }
        }
        manager.suspendCompletionsInCurrentField();
    });
}

void StatusMenuCommands::enableCompletionsGlobally() {
    logMenuAction("enableCompletionsGlobally", std::nullopt, std::nullopt);
    ModelRepository::shared().applyGlobalDisable(std::nullopt);
    runStep([](CompletionManager& manager) {
        manager.allCompletionsDisabledUntil.exchange(std::nullopt);
        attachToFrontmost(manager);
    });
}

void StatusMenuCommands::disableCompletionsGlobally(std::int64_t duration) {
    logMenuAction("disableCompletionsGlobally", std::nullopt, duration);
    const Date until =
        duration < 1 ? Date::distantFuture() : Date::now().addingTimeInterval(static_cast<double>(duration));
    ModelRepository::shared().applyGlobalDisable(until);
    runStep([until, duration](CompletionManager& manager) {
        manager.allCompletionsDisabledUntil.exchange(until);
        if (duration >= 1) {
            manager.suspendCompletionsInCurrentField();
        } else {
            manager.accessibilityMonitor->suspendForCurrentApplication();
        }
    });
}

void StatusMenuCommands::toggleTabShortcuts(const std::optional<std::string>& target) {
    std::shared_ptr<CompletionManager> manager = currentManager();
    if (!target || !manager) return;
    mainQueue().enqueue([target = *target, manager = std::move(manager)] {
        const bool enabled = ShortcutManager::tabShortcutsEnabled(target);
        AnalyticsWrapper::logEvent(
            "ModelRepository.toggleTabShortcuts",
            AnalyticsAttributes{{"bundleIdentifier", target}, {"action", enabled ? "disable" : "enable"}});
        if (enabled) {
            AppOverridesManager::shared().setAppBoolOverride(kTabShortcutsDisabled, true, target);
        } else {
            AppOverridesManager::shared().clearAppBoolOverride(kTabShortcutsDisabled, target);
        }
        // The field's accept shortcuts are registered anew under the changed setting.
        runOnCompletionManagerActor<CompletionManager>(manager, [](CompletionManager& observing) {
            if (!observing._observedUIElement.withLock([](const auto& holder) { return holder.value(); })) return;
            observing.stopObservingFocusedElement(false);
            observing.accessibilityMonitor->forceActivateInCurrentField(false);
        });
    });
}

// ---- The shortcuts -------------------------------------------------------------------------------

void StatusMenuCommands::toggleCompletionsGlobally(CompletionManager& manager) {
    const bool active = !manager.allCompletionsDisabledUntil.value();
    logShortcutToggle("ModelRepository.toggleCompletionsGlobally", active);
    std::optional<Date> until;
    if (active) {
        until = Date::distantFuture();
        manager.allCompletionsDisabledUntil.exchange(until);
        manager.accessibilityMonitor->suspendForCurrentApplication();
        manager.releaseModelResources();
    } else {
        manager.allCompletionsDisabledUntil.exchange(std::nullopt);
        attachToFrontmost(manager);
    }
    mainQueue().enqueue([until] { ModelRepository::shared().applyGlobalDisable(until); });
}

void StatusMenuCommands::toggleCompletionsForCurrentApp(std::int64_t duration) {
    const auto front = NSWorkspace::shared().frontmostApplication();
    if (!front || !front->bundleIdentifier() || !currentManager()) return;
    runStep([bundleIdentifier = *front->bundleIdentifier(), duration](CompletionManager& manager) {
        const Date now = Date::now();
        const bool paused =
            manager.applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock([&](const auto& targets) {
                const auto found = targets.find(bundleIdentifier);
                return found != targets.end() && found->second > now;
            });
        const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
        const bool excluded = AppOverridesManager::shared()
                                  .resolve(std::optional<std::string_view>(canonical), std::nullopt)
                                  .completionsDisabled.value_or(false);
        logShortcutToggle("ModelRepository.toggleCompletionsForCurrentApp", !paused && !excluded);
        if (paused) {
            mainQueue().enqueue([bundleIdentifier] { enableCompletionsForApplication(bundleIdentifier); });
        } else if (excluded) {
            mainQueue().enqueue([bundleIdentifier] { includeApplication(bundleIdentifier); });
        } else {
            manager.releaseModelResources();
            mainQueue().enqueue([bundleIdentifier, duration] { excludeApplication(bundleIdentifier, duration); });
        }
    });
}

// ---- Recording -----------------------------------------------------------------------------------

void StatusMenuCommands::enableTrainingDataCollection(const std::optional<std::string>& target) {
    if (!target) return;
    logMenuAction("enableTrainingDataCollection", target, std::nullopt);
    TrainingDataCollector::clearTrainingDataCollectionDisabled(*target);
}

void StatusMenuCommands::disableTrainingDataCollection(const std::optional<std::string>& target) {
    if (!target) return;
    logMenuAction("disableTrainingDataCollection", target, std::nullopt);
    setTargetOverride(kTrainingDataCollectionDisabled, true, *target);
    const auto collector = TrainingDataCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(mainQueue(), [collector, target = *target]() -> Task<void> {
        co_await forgetTargetSnapshots(*collector, target);
    });
}

void StatusMenuCommands::disableAndEraseTrainingData(const std::optional<std::string>& target) {
    if (!target) return;
    logMenuAction("disableAndEraseTrainingData", target, std::nullopt);
    setTargetOverride(kTrainingDataCollectionDisabled, true, *target);
    const auto collector = TrainingDataCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(mainQueue(), [collector, target = *target]() -> Task<void> {
        co_await forgetTargetSnapshots(*collector, target);
        std::optional<std::string> failure;
        try {
            if (isDomainTarget(target)) {
                co_await collector->deleteDomainInputs(hostOf(target));
            } else {
                co_await collector->deleteAppInputs(target);
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            Log::log(LogLevel::error,
                     [&] { return "Failed to erase persisted training data for " + target + ": " + *failure; });
        }
    });
}

// ---- The application -------------------------------------------------------------------------------

void StatusMenuCommands::openSettings() {
    if (const auto delegate = AppDelegateCommands::current()) delegate->showSettings(std::nullopt);
}

void StatusMenuCommands::checkForUpdates() {
    const auto delegate = AppDelegateCommands::current();
    if (const auto updater = delegate ? delegate->softwareUpdater() : nullptr) updater->checkForUpdates();
}

void StatusMenuCommands::contactSupport() { createSupportRequest(); }

void StatusMenuCommands::openWebsite() {
    const std::string host = URLCommand::webHost();
    const auto url = host.empty() ? std::nullopt : URL::string("https://" + host);
    if (url) {
        NSWorkspace::shared().openURL(*url);
        return;
    }
    NSAlert alert;
    alert.alertStyle = NSAlert::Style::informational;
    alert.messageText = NSLocalizedString(
        "No Website Configured", "Status Item Menu: Title of the alert shown when this build names no website.");
    alert.informativeText =
        NSLocalizedString("This build of Quillet has no website configured.",
                          "Status Item Menu: Text of the alert shown when this build names no website.");
    alert.runModal();
}

void StatusMenuCommands::quit(const void* sender) {
    if (const auto statistics = CompletionStatsRepository::shared()) statistics->saveNow();
    NSApplication::shared().terminate(sender);
}

void StatusMenuCommands::toggleShowWordCount() {
    auto& setting = ModelRepository::showWordCountInMenuBarSetting();
    setting.setValue(!setting.value());
    ModelRepository::shared().updateStatusItemButton();
}

void StatusMenuCommands::toggleAccessoryButtons() {
    auto& setting = OverlaySettings::accessoryButtonEnabled();
    const bool shown = !setting.value();
    setting.setValue(shown);
    // Turned on again, a button shows the next time the overlays place one.
    if (shown) return;
    for (NSWindow* window : NSWindow::orderedWindowsFrontToBack()) {
        if (std::dynamic_pointer_cast<AccessoryButtonsViewController>(window->contentViewController())) {
            window->orderOut(nullptr);
        }
    }
}

void StatusMenuCommands::resolveAttentionIssue(const NSMenuItem& item) {
    if (const auto* resolution = std::any_cast<AttentionIssue::Resolution>(&item.representedObject)) {
        resolution->perform();
    }
}

// ---- The handler -------------------------------------------------------------------------------------

void StatusMenuActionHandler::perform(std::string_view action, NSMenuItem& item) {
    using C = StatusMenuCommands;
    const std::optional<std::string> target = C::menuTarget(item);
    if (action == "includeApplication:") return C::includeApplication(target);
    if (action == "enableCompletionsForApplication:") return C::enableCompletionsForApplication(target);
    if (action == "excludeApplication:") return C::excludeApplication(target, item.tag);
    if (action == "enableCompletionsGlobally:") return C::enableCompletionsGlobally();
    if (action == "disableCompletionsGlobally:") return C::disableCompletionsGlobally(item.tag);
    if (action == "toggleTabShortcuts:") return C::toggleTabShortcuts(target);
    if (action == "enableTrainingDataCollection:") return C::enableTrainingDataCollection(target);
    if (action == "disableTrainingDataCollection:") return C::disableTrainingDataCollection(target);
    if (action == "disableAndEraseTrainingData:") return C::disableAndEraseTrainingData(target);
    if (action == "openSettings:") return C::openSettings();
    if (action == "checkForUpdates:") return C::checkForUpdates();
    if (action == "contactSupport:") return C::contactSupport();
    if (action == "openWebsite:") return C::openWebsite();
    if (action == "quit:") return C::quit(&item);
    if (action == "toggleShowWordCount:") return C::toggleShowWordCount();
    if (action == "toggleAccessoryButtons:") return C::toggleAccessoryButtons();
    if (action == "resolveAttentionIssue:") return C::resolveAttentionIssue(item);
    Log::log(LogLevel::error, [&] { return "Status menu: no action named " + std::string(action); });
}

void StatusMenuActionHandler::toggleCompletionsGlobally() { runStep(StatusMenuCommands::toggleCompletionsGlobally); }

void StatusMenuActionHandler::toggleCompletionsForCurrentApp(std::int64_t durationSeconds) {
    StatusMenuCommands::toggleCompletionsForCurrentApp(durationSeconds);
}

StatusMenuActionsWiring::StatusMenuActionsWiring() {
    const auto handler = std::make_shared<StatusMenuActionHandler>();
    previousActions_ = StatusMenuActions::install(handler);
    previousToggles_ = CompletionToggles::install(handler);
}

StatusMenuActionsWiring::~StatusMenuActionsWiring() {
    StatusMenuActions::install(std::move(previousActions_));
    CompletionToggles::install(std::move(previousToggles_));
}

}  // namespace quillet
