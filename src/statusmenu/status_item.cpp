#include "statusmenu/status_item.h"

#include <cmath>
#include <utility>

#include "accessibility/ax_ui_element_extension.h"
#include "attention/attention_center.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "models/model_download_task.h"
#include "overlays/overlay_settings.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/cf_type.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/system/localized_string.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

Installed<StatusMenuActions>& installedActions() {
    static Installed<StatusMenuActions> actions;
    return actions;
}

NSMenuItem::Action action(std::string name) { return statusMenuAction(std::move(name)); }

void addSeparator(NSMenu& menu) { menu.addItem(NSMenuItem::separator()); }

NSColor severityColor(AttentionIssue::Severity severity) {
    switch (severity) {
        case AttentionIssue::Severity::info:
            return NSColor::secondaryLabelColor();
        case AttentionIssue::Severity::warning:
            return *NSColor::system("systemOrange");
        case AttentionIssue::Severity::critical:
            return *NSColor::system("systemRed");
    }
    return NSColor::secondaryLabelColor();
}

}  // namespace

NSMenuItem::Action statusMenuAction(std::string name) {
    return [name = std::move(name)](NSMenuItem& item) {
        if (const auto actions = StatusMenuActions::installed()) actions->perform(name, item);
    };
}

std::shared_ptr<StatusMenuActions> StatusMenuActions::installed() { return installedActions().get(); }

std::shared_ptr<StatusMenuActions> StatusMenuActions::install(std::shared_ptr<StatusMenuActions> actions) {
    return installedActions().install(std::move(actions));
}

ModelRepository::StatusItemHooks statusItemHooks() {
    ModelRepository::StatusItemHooks hooks;
    hooks.updateButton = refreshStatusItemButton;
    hooks.buttonClicked = [](ModelRepository& repository) {
        // Left alone to run; the menu's task ends when the menu has closed.
        (void)Task<void>::spawn(mainQueue(), [manager = repository.completionManager()]() -> Task<void> {
            co_await runStatusMenu(manager);
        });
    };
    return hooks;
}

std::int64_t wordsSavedToday(const std::optional<CompletionStats::DayRecord>& today) {
    if (!today) return 0;
    // Saturating: damaged counts must not wrap into a negative title.
    return CompletionStats::saturatingSum(today->shortCompletions.wordCountTotal,
                                          today->longCompletions.wordCountTotal);
}

void refreshStatusItemButton(ModelRepository& repository) {
    if (!repository.statusItem) return;
    NSStatusBarButton& button = repository.statusItem->button();

    const bool dimmed = !repository.completionManager() || repository.completionsDisabledGlobally();
    if (button.appearsDisabled() != dimmed) button.setAppearsDisabled(dimmed);

    auto image =
        NSImage::named(ModelRepository::alternateIconSetting().value() ? "StatusItemIconAlt" : "StatusItemIcon");
    if (button.image() != image) button.setImage(std::move(image));

    std::string title;
    if (ModelRepository::showWordCountInMenuBarSetting().value()) {
        const auto statistics = CompletionStatsRepository::shared();
        const std::int64_t words = wordsSavedToday(statistics ? statistics->todayRecord() : std::nullopt);
        if (words >= 1) title = std::to_string(words);
    }
    if (button.title() != title) button.setTitle(std::move(title));
}

Task<StatusMenuInputs> readStatusMenuInputs(std::shared_ptr<CompletionManager> manager) {
    StatusMenuInputs inputs;
    if (!manager) co_return inputs;
    co_await on(CompletionManagerActor::shared());
    inputs.disabledUntil = manager->allCompletionsDisabledUntil.value();
    inputs.pausedTargets = manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.value();
    co_await on(mainQueue());
    if (const auto context = manager->context.value()) inputs.appProperties = context->appProperties;
    co_return inputs;
}

Task<void> runStatusMenu(std::shared_ptr<CompletionManager> manager) {
    const StatusMenuInputs inputs = co_await readStatusMenuInputs(std::move(manager));
    if (const auto coordinator = CloudSyncCoordinator::shared()) co_await coordinator->refreshPauseReason();
    ModelRepository& repository = ModelRepository::shared();
    repository.applyGlobalDisable(inputs.disabledUntil);
    const auto statistics = CompletionStatsRepository::shared();
    const auto today = statistics ? statistics->todayRecord() : std::nullopt;
    const auto menu = buildStatusMenu(repository, today, inputs);
    if (repository.statusItem) repository.statusItem->popUpMenu(*menu);
    if (statistics) statistics->saveNow();
}

void addAttentionIssueItems(NSMenu& menu) {
    const auto issues = AttentionCenter::menuIssues();
    if (issues.empty()) return;
    for (const auto& issue : issues) {
        const auto& presentation = *issue.menu;
        auto item = std::make_shared<NSMenuItem>(presentation.title,
                                                 presentation.resolution ? action("resolveAttentionIssue:") : nullptr);
        if (presentation.resolution) item->representedObject = *presentation.resolution;
        if (const auto symbol = NSImage::systemSymbol(issue.symbolName)) {
            NSImage image = symbol->withSymbolConfiguration(severityColor(issue.severity));
            image.setTemplate(false);
            item->image = std::move(image);
        }
        menu.addItem(std::move(item));
    }
    addSeparator(menu);
}

std::shared_ptr<NSRunningApplication> statusMenuFrontApplication(
    const std::optional<ContextAppProperties>& appProperties) {
    if (appProperties) {
        if (auto application = NSRunningApplication::runningApplication(appProperties->pid)) return application;
    }
    return NSWorkspace::shared().frontmostApplication();
}

std::optional<std::string> statusMenuDomain(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                            const std::optional<ContextAppProperties>& appProperties) {
    if (appProperties) {
        if (auto domain = appProperties->domain()) return domain;
    }
    if (!frontApplication) return std::nullopt;
    const auto& bundleIdentifier = frontApplication->bundleIdentifier();
    if (bundleIdentifier && AppOverridesManager::finalCutBundleIdentifiers().contains(*bundleIdentifier)) {
        return std::nullopt;
    }
    CFType focused;
    const AXUIElement application = AXUIElementCreateApplication(frontApplication->processIdentifier());
    if (AXUIElementCopyAttributeValue(application, NSAccessibilityFocusedWindowAttribute, focused) != kAXErrorSuccess) {
        return std::nullopt;
    }
    const auto window = focused.element();
    if (!window) return std::nullopt;
    const auto areas = webAreas(*window);
    if (areas.empty()) return std::nullopt;
    const auto url = webAreaURL(areas.front());
    if (!url) return std::nullopt;
    auto domain = urlHostDomain(url->absoluteString());
    if (!domain || domain->empty()) return std::nullopt;
    return domain;
}

std::shared_ptr<NSMenu> buildStatusMenu(ModelRepository& repository,
                                        const std::optional<CompletionStats::DayRecord>& today,
                                        const StatusMenuInputs& inputs) {
    auto menu = std::make_shared<NSMenu>();
    addAttentionIssueItems(*menu);

    if (const std::int64_t words = wordsSavedToday(today); today && words != 0) {
        menu->addItem(stringWithFormat(
                          NSLocalizedString("Words saved today: %d", "Status Item Menu: Completions today."), {words}),
                      nullptr);
        auto toggle = menu->addItem(
            NSLocalizedString("Show Word Count in Menu Bar", "Status Item Menu: Show Word Count in Menu Bar."),
            action("toggleShowWordCount:"));
        toggle->state =
            ModelRepository::showWordCountInMenuBarSetting().value() ? NSMenuItem::State::on : NSMenuItem::State::off;
    }
    if (repository.downloadTask) {
        const auto percent = static_cast<std::int64_t>(std::trunc(repository.downloadTask->fractionCompleted() * 100));
        menu->addItem(stringWithFormat(NSLocalizedString("Model download progress: %d %%",
                                                         "Status Item Menu: AI Model download progress."),
                                       {percent}),
                      nullptr);
    }
    if (menu->numberOfItems() > 0) addSeparator(*menu);

    const auto frontApplication = statusMenuFrontApplication(inputs.appProperties);
    const auto domain = statusMenuDomain(frontApplication, inputs.appProperties);
    addCompletionsSection(frontApplication, *menu, inputs, domain);

    if (menu->numberOfItems() > 0 && !menu->items().back()->isSeparatorItem()) addSeparator(*menu);
    if (!OverlaySettings::accessoryButtonEnabled().value()) {
        menu->addItem(NSLocalizedString("Show Accessory Button Again", "Status Item Menu: Show Accessory Button."),
                      action("toggleAccessoryButtons:"));
    }
    addSeparator(*menu);
    menu->addItem(NSLocalizedString("Quillet Settings", "Status Item Menu: Open Preferences."), action("openSettings:"),
                  ",");
    menu->addItem(NSLocalizedString("Contact Support", "Status Item Menu: Contact Support."),
                  action("contactSupport:"));
    menu->addItem(NSLocalizedString("Visit Quillet Website", "Status Item Menu: Visit Website."),
                  action("openWebsite:"));
    menu->addItem(NSLocalizedString("Check for Updates", "Status Item Menu: Check for Updates."),
                  action("checkForUpdates:"));
    addSeparator(*menu);
    menu->addItem(NSLocalizedString("Quit Quillet", "Status Item Menu: Quit."), action("quit:"), "q");
    return menu;
}

}  // namespace quillet
