// The software-update framework: an updater that checks a feed and its standard user driver
// that shows the framework's windows, each with a delegate that answers a few callbacks (named
// here by their role). This build's updater has no feed: start() throws, a background check
// finds nothing, and a check the user asks for shows one alert, through the driver's
// modal-alert callbacks, saying that update checks are not available. It never downloads or
// runs anything. sim::SimUpdater scripts found updates for tests. Main thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/error.h"

namespace quillet {

// The autosave names of the framework's two update-alert windows.
inline constexpr const char* kUpdateAlertAutosaveName = "QuilletUpdateAlert";
inline constexpr const char* kUpdatePermissionAlertAutosaveName = "QuilletUpdatePermissionAlert";

struct SoftwareUpdate {
    std::string displayVersion;
};

struct UserUpdateState {
    // The check that found the update was the user's (not a scheduled one).
    bool userInitiated = false;
};

class UpdaterError : public Error {
public:
    using Error::Error;
};

class StandardUserDriverDelegate {
public:
    virtual ~StandardUserDriverDelegate() = default;
    virtual bool supportsGentleScheduledUpdateReminders() { return false; }
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const SoftwareUpdate& update,
                                         const UserUpdateState& state) {
        (void)handleShowingUpdate, (void)update, (void)state;
    }
    virtual void didReceiveUserAttention(const SoftwareUpdate& update) { (void)update; }
    virtual void willShowModalAlert() {}
    virtual void didShowModalAlert() {}
    virtual void willFinishUpdateSession() {}
};

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The feed's channels the updater may offer besides the default one.
    virtual std::set<std::string> allowedChannels() { return {}; }
};

class StandardUserDriver {
public:
    explicit StandardUserDriver(std::weak_ptr<StandardUserDriverDelegate> delegate) : delegate_(std::move(delegate)) {}

    std::shared_ptr<StandardUserDriverDelegate> delegate() const { return delegate_.lock(); }
    // A modal alert of the framework's: the delegate hears its start and end; recorded.
    void showModalAlert(const std::string& message);
    const std::vector<std::string>& shownAlerts() const { return shownAlerts_; }

private:
    std::weak_ptr<StandardUserDriverDelegate> delegate_;
    std::vector<std::string> shownAlerts_;
};

class Updater {
public:
    static constexpr const char* kNotAvailableMessage = "Update checks are not available in this build.";

    Updater(std::shared_ptr<StandardUserDriver> userDriver, std::weak_ptr<UpdaterDelegate> delegate)
        : userDriver_(std::move(userDriver)), delegate_(std::move(delegate)) {}
    virtual ~Updater() = default;

    // Throws UpdaterError when it cannot run (here: always, there is no feed).
    virtual void start();
    // The user's check.
    virtual void checkForUpdates();
    virtual void checkForUpdatesInBackground();
    bool hasStarted() const { return started_; }
    // Whether the updater looks for updates on its own schedule; on until turned off.
    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool checks) { automaticallyChecks_ = checks; }

    const std::shared_ptr<StandardUserDriver>& userDriver() const { return userDriver_; }
    std::shared_ptr<UpdaterDelegate> delegate() const { return delegate_.lock(); }
    // What the delegate allows now (asked afresh each time).
    std::set<std::string> allowedChannels() const;

protected:
    bool started_ = false;
    bool automaticallyChecks_ = true;

private:
    std::shared_ptr<StandardUserDriver> userDriver_;
    std::weak_ptr<UpdaterDelegate> delegate_;
};

}  // namespace quillet
