// What the URL commands need of subsystems that own them: each a small interface that its
// owner implements and installs. Until one is installed the command skips that step.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/concurrency/task.h"
#include "preferences/urlcommands/pane_identifier.h"

namespace quillet {

class Updater;

// The application delegate as the commands see it. The shell's delegate class derives from
// this and from NSApplicationDelegate; a delegate that does not is "not the AppDelegate".
class AppDelegateCommands {
public:
    virtual ~AppDelegateCommands() = default;

    // Brings the application forward and shows the settings window at the pane (none: a new
    // window starts at its default pane, an open one keeps its pane).
    virtual void showSettings(std::optional<PaneIdentifier> pane) = 0;
    // The delegate's software-update framework checks for updates in the background.
    virtual void checkForUpdatesInBackground() = 0;
    // The settings window is closing: the delegate stops counting it for the activation policy.
    virtual void settingsWindowWillClose() {}
    // The delegate's software-update framework; none when it was never made.
    virtual std::shared_ptr<Updater> softwareUpdater() const { return nullptr; }
    // Starts analytics and crash reporting as the launch does; when analytics already started
    // in this process, only switches the adapters back on.
    virtual void startCrashReportingAndAnalytics() {}

    // The application object's delegate when it is the AppDelegate; null otherwise. Main thread.
    static std::shared_ptr<AppDelegateCommands> current();
};

// The support-request service: composes a request with its metadata and attachments and
// presents the support form in its own window.
class SupportRequestService {
public:
    virtual ~SupportRequestService() = default;
    // No extra attachments are passed from here.
    virtual void createRequest(const std::optional<std::string>& body, const std::optional<std::string>& customSubject,
                               const std::optional<std::string>& threadId) = 0;

    static std::shared_ptr<SupportRequestService> installed();
    static void install(std::shared_ptr<SupportRequestService> service);
};

// The sync coordinator's restore of the typing history from the user's cloud database.
class CloudRestoreService {
public:
    virtual ~CloudRestoreService() = default;
    // Runs on the main thread; reports nothing back.
    virtual Task<void> restoreFromCloud() = 0;

    static std::shared_ptr<CloudRestoreService> installed();
    static void install(std::shared_ptr<CloudRestoreService> service);
};

// The commands' analytics events. The sink sends them through the analytics entry point with
// a sample rate of 1.0 and no flags; tests install one that records.
class URLCommandEvents {
public:
    using Attributes = std::map<std::string, std::string>;
    using Sink = std::function<void(std::string_view name, const Attributes& attributes)>;

    static void log(std::string_view name, const Attributes& attributes = {});
    // Returns the previous sink; an empty one sends nothing.
    static Sink install(Sink sink);
};

}  // namespace quillet
