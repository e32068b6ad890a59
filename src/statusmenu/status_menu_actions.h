// What the status menu's items and the accessory button's menu do, and the two global
// shortcuts' toggles, on the model repository and its completion manager. An action writes
// its overrides and settings at once on the main thread; what it changes in the completion
// manager follows in a task on CompletionManagerActor, with the manager of the moment the
// action ran. Main thread unless a member says otherwise.
//
// Start-up installs one StatusMenuActionsWiring for the life of the main loop: it serves as
// the status menu's StatusMenuActions and as the shortcuts' CompletionToggles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "completion/manager/completion_toggles.h"
#include "statusmenu/status_item.h"

namespace quillet {

class CompletionManager;
class ModelRepository;

struct StatusMenuCommands {
    StatusMenuCommands() = delete;

    // The item's represented object when it is text.
    static std::optional<std::string> menuTarget(const NSMenuItem& item);
    // "ModelRepository." and the action's name, with the target and the duration it has.
    static void logMenuAction(std::string_view action, const std::optional<std::string>& target,
                              std::optional<std::int64_t> duration);

    // ---- Pauses (a duration below 1: indefinitely) ---------------------------------------------
    static void includeApplication(const std::optional<std::string>& target);
    static void enableCompletionsForApplication(const std::optional<std::string>& target);
    static void excludeApplication(const std::optional<std::string>& target, std::int64_t duration);
    static void enableCompletionsGlobally();
    static void disableCompletionsGlobally(std::int64_t duration);
    static void toggleTabShortcuts(const std::optional<std::string>& target);

    // ---- The shortcuts --------------------------------------------------------------------------
    // On CompletionManagerActor: any stored global date counts as a pause, a lapsed one too.
    static void toggleCompletionsGlobally(CompletionManager& manager);
    static void toggleCompletionsForCurrentApp(std::int64_t duration);

    // ---- Recording --------------------------------------------------------------------------------
    static void enableTrainingDataCollection(const std::optional<std::string>& target);
    static void disableTrainingDataCollection(const std::optional<std::string>& target);
    static void disableAndEraseTrainingData(const std::optional<std::string>& target);

    // ---- The application ------------------------------------------------------------------------
    static void openSettings();
    static void checkForUpdates();
    static void contactSupport();
    // The product's website; without a web host in this build, an alert says so.
    static void openWebsite();
    // The statistics saved, then the application asked to terminate.
    static void quit(const void* sender);
    static void toggleShowWordCount();
    // Flips the accessory-button setting; turned off, every accessory window goes out.
    static void toggleAccessoryButtons();
    static void resolveAttentionIssue(const NSMenuItem& item);
};

// The menu's actions by selector name, and the shortcuts' toggles.
class StatusMenuActionHandler final : public StatusMenuActions, public CompletionToggles {
public:
    void perform(std::string_view action, NSMenuItem& item) override;
    void toggleCompletionsGlobally() override;
    void toggleCompletionsForCurrentApp(std::int64_t durationSeconds) override;
};

// Installs one handler as both; when it goes, puts back what it replaced.
class StatusMenuActionsWiring {
public:
    StatusMenuActionsWiring();
    ~StatusMenuActionsWiring();
    StatusMenuActionsWiring(const StatusMenuActionsWiring&) = delete;
    StatusMenuActionsWiring& operator=(const StatusMenuActionsWiring&) = delete;

private:
    std::shared_ptr<StatusMenuActions> previousActions_;
    std::shared_ptr<CompletionToggles> previousToggles_;
};

}  // namespace quillet
