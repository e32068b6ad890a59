/*
 * Carries out the commands that arrive as "quillet" URLs. Each handler first compares scheme and
 * host and returns false on a mismatch, before it logs or changes anything; after that it logs its
 * event and acts. The support pane and the contact command share createSupportRequest. Restoring
 * and diagnostics ask in a modal alert first, and a cancelled alert still returns true, because
 * the URL was taken.
 */
#include "preferences/urlcommands/preference_url_commands.h"

#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/net/url.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/relaunch.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"

namespace quillet {

namespace {

bool isCommand(const URL& url, std::string_view host) {
    return url.scheme() == URLCommand::kScheme && url.host() == host;
}

// The first path component other than "/": the command's argument.
std::optional<std::string> argument(const URL& url) {
    for (const std::string& component : url.pathComponents()) {
        if (component != "/") return component;
    }
    return std::nullopt;
}

}  // namespace

// ---- panes ----------------------------------------------------------------------------

std::optional<std::string_view> ShowPreferencePaneURLCommand::paneAlias(std::string_view name) {
    // Gives a raw value, not a pane, so that aliases and real names go through the same lookup in
    // handle: "permissions" becomes "setup".
    if (name == "permissions") return rawValue(PaneIdentifier::setup);
    return std::nullopt;
}

bool ShowPreferencePaneURLCommand::handle(const URL& url) {
    if (!isCommand(url, kHost)) return false;
    std::optional<PaneIdentifier> pane;
    if (auto name = argument(url)) {
        // May be a view into name's string, so it is turned into a pane while name is still in
        // scope.
        const std::string_view resolved = paneAlias(*name).value_or(*name);
        pane = paneIdentifierFromRawValue(resolved);
    }
    URLCommandEvents::log("ShowPreferencePaneURLCommand.handle",
                          {{"pane", pane ? std::string(rawValue(*pane)) : std::string("(default)")}});
    // Decided before the delegate is looked up, so a support request works without one.
    if (pane == PaneIdentifier::contactSupport) {
        createSupportRequest();
        return true;
    }
    auto delegate = AppDelegateCommands::current();
    if (!delegate) return false;
    // An absent or unknown name arrives here as an empty pane and still opens the settings.
    delegate->showSettings(pane);
    return true;
}

// ---- preference actions ---------------------------------------------------------------

bool PerformPreferenceActionURLCommand::confirmRestoreFromCloud() {
    NSAlert alert;
    alert.messageText = "Restore Your Writing From iCloud";
    alert.informativeText =
        "Quillet downloads everything in your iCloud and puts back whatever is missing on this Mac. Texts already "
        "here are kept, and anything you deleted stays deleted.\n\nOnly recorded texts come back. Screenshots, "
        "per-app settings and statistics were never synced.";
    alert.addButton("Restore");
    alert.addButton("Cancel");
    // The result is tied to button order: "Restore" has to be added first.
    return alert.runModal() == NSAlertFirstButtonReturn;
}

bool PerformPreferenceActionURLCommand::handle(const URL& url) {
    if (!isCommand(url, kHost)) return false;
    // An absent argument compares unequal as well, so missing and unknown actions are both
    // declined before the event is logged.
    if (argument(url) != kRestoreSyncFromCloud) return false;
    URLCommandEvents::log("PerformPreferenceActionURLCommand.handle", {{"action", std::string(kRestoreSyncFromCloud)}});
    // The pane opens before the question and stays open after a cancel. Without a delegate the
    // command goes straight to the question.
    if (auto delegate = AppDelegateCommands::current()) delegate->showSettings(PaneIdentifier::labs);
    if (!confirmRestoreFromCloud()) return true;
    if (auto service = CloudRestoreService::installed()) {
        // Not awaited: the restore reports to the sync, not to the command.
        (void)Task<void>::spawn(mainQueue(), [service]() -> Task<void> { co_await service->restoreFromCloud(); });
    }
    return true;
}

// ---- support --------------------------------------------------------------------------

void createSupportRequest() {
    const auto skipUpdateCheck =
        MainAppPreferences::sharedInstance().storedBool(PreferenceKeys::supportRequestSkipsUpdateCheck);
    // The stored value is optional: unset and false both run the check, and only a stored true
    // skips it.
    if (skipUpdateCheck != true) {
        if (auto delegate = AppDelegateCommands::current()) delegate->checkForUpdatesInBackground();
    }
    URLCommandEvents::log("AppDelegate.createSupportRequest");
    if (auto service = SupportRequestService::installed()) {
        service->createRequest(std::nullopt, std::nullopt, std::nullopt);
    }
}

bool ContactSupportURLCommand::handle(const URL& url) {
    if (!isCommand(url, kHost)) return false;
    URLCommandEvents::log("ContactSupportURLCommand.handle");
    createSupportRequest();
    return true;
}

// ---- diagnostics ----------------------------------------------------------------------

bool SDC::confirm() {
    NSAlert alert;
    alert.messageText = kMessageText;
    alert.informativeText = kInformativeText;
    alert.addButton(std::string(kConfirmButton));
    alert.addButton(std::string(kCancelButton));
    return alert.runModal() == NSAlertFirstButtonReturn;
}

void SDC::relaunch() {
    // An unset preference does not equal true, so the relaunch is the default.
    if (MainAppPreferences::sharedInstance().storedBool(PreferenceKeys::diagnosticsCommandSuppressesRelaunch) == true) {
        return;
    }
    // A failure to start the helper is ignored: the application ends all the same.
    Relaunch::startHelper(Relaunch::helperArguments(1));
    Relaunch::terminateApplication();
}

bool SDC::handle(const URL& url) {
    if (!isCommand(url, kHost)) return false;
    URLCommandEvents::log(kEventName);
    NSApplication& application = NSApplication::shared();
    // Policy and activation change before the question, and a cancel does not put them back.
    application.setActivationPolicy(NSApplication::ActivationPolicy::regular);
    application.activate(true);
    if (!confirm()) return true;
    // Has to come before relaunch, which may end the application. With the relaunch suppressed,
    // the capture stays prepared for the next launch.
    DLS::shared().prepareCapture();
    relaunch();
    return true;
}

}  // namespace quillet
