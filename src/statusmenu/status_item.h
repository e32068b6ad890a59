// The status item's side of the repository, as free functions over it: the button's refresh,
// the click that builds and shows the status menu, and the menu's parts. Start-up installs
// the refresh and the click as the repository's status-item hooks. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"
#include "models/model_repository.h"
#include "platform/concurrency/task.h"
#include "storage/context_properties.h"
#include "telemetry/statistics/completion_stats.h"

namespace quillet {

class CompletionManager;
class NSMenu;
class NSMenuItem;
class NSRunningApplication;

// What a click reads of the completion manager: the global pause's end and the timed pauses
// on its actor, then the field's application on the main queue. All absent without a manager.
struct StatusMenuInputs {
    std::optional<Date> disabledUntil;
    std::optional<std::map<std::string, Date>> pausedTargets;
    std::optional<ContextAppProperties> appProperties;
};
// Starts and ends on the main queue.
Task<StatusMenuInputs> readStatusMenuInputs(std::shared_ptr<CompletionManager> manager);

// The menu's item actions, by their selector names ("openSettings:", "quit:", …); a handler
// installed at start-up carries them out. Without one a chosen item does nothing.
class StatusMenuActions {
public:
    virtual ~StatusMenuActions() = default;
    virtual void perform(std::string_view action, NSMenuItem& item) = 0;

    static std::shared_ptr<StatusMenuActions> installed();
    // None uninstalls; returns the one it replaces.
    static std::shared_ptr<StatusMenuActions> install(std::shared_ptr<StatusMenuActions> actions);
};

// An item's action: the installed handler's, by the selector's name.
std::function<void(NSMenuItem&)> statusMenuAction(std::string name);

// The repository's status-item hooks: the refresh and the click below.
ModelRepository::StatusItemHooks statusItemHooks();

// Brings the button's dimmed look, image and title in line with the repository and the
// settings, writing each only when it changes.
void refreshStatusItemButton(ModelRepository& repository);
// The word count the title shows: the day's short and long words together; 0 without a record.
std::int64_t wordsSavedToday(const std::optional<CompletionStats::DayRecord>& today);

// The click's task: reads the inputs, waits for the sync's pause reason, re-applies the global
// pause, builds and shows the menu and, once it closed, saves the statistics.
Task<void> runStatusMenu(std::shared_ptr<CompletionManager> manager);

std::shared_ptr<NSMenu> buildStatusMenu(ModelRepository& repository,
                                        const std::optional<CompletionStats::DayRecord>& today,
                                        const StatusMenuInputs& inputs);
// One item per attention issue with a menu entry, then a separator; nothing without issues.
void addAttentionIssueItems(NSMenu& menu);
// The pausing of completions per application and page, with the process's pause durations
// (status_menu_section.h); nothing without a completion manager.
void addCompletionsSection(const std::shared_ptr<NSRunningApplication>& frontApplication, NSMenu& menu,
                           const StatusMenuInputs& inputs, const std::optional<std::string>& domain);

// The field's application (by its process), else the frontmost one; may be none.
std::shared_ptr<NSRunningApplication> statusMenuFrontApplication(
    const std::optional<ContextAppProperties>& appProperties);
// The page's domain: the context's, else the front window's web area's host, lower-cased and
// without one leading "www."; none for the applications never queried, or when any step fails.
std::optional<std::string> statusMenuDomain(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                            const std::optional<ContextAppProperties>& appProperties);

}  // namespace quillet
