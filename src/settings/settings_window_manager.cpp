#include "settings/settings_window_manager.h"

#include "platform/concurrency/thread_checks.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet {

SettingsWindowManager& SettingsWindowManager::shared() {
    static SettingsWindowManager manager;
    return manager;
}

void SettingsWindowManager::showSettings(std::optional<PaneIdentifier> pane) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!controller_) controller_ = std::make_shared<SettingsWindowController>();
    if (pane) {
        controller_->pane = pane;
    } else if (!controller_->isShown) {
        controller_->pane = PaneIdentifier::general;
    }
    controller_->isShown = true;
    ++showCount_;
}

void SettingsWindowManager::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!isShown()) return;
    controller_->isShown = false;
    if (const auto delegate = AppDelegateCommands::current()) delegate->settingsWindowWillClose();
}

}  // namespace quillet
