/*
 * Answers the user's update check with an alert framed by two delegate callbacks, and asks the
 * updater's delegate for its channels.
 */
#include "platform/system/updater.h"

namespace quillet {

void StandardUserDriver::showModalAlert(const std::string& message) {
    // Locked once, so the delegate stays alive from the first callback to the second.
    const auto receiver = delegate();
    if (receiver) receiver->willShowModalAlert();
    shownAlerts_.push_back(message);
    if (receiver) receiver->didShowModalAlert();
}

void Updater::start() { throw UpdaterError("This build has no update feed"); }

void Updater::checkForUpdates() { userDriver_->showModalAlert(kNotAvailableMessage); }

void Updater::checkForUpdatesInBackground() {}

std::set<std::string> Updater::allowedChannels() const {
    const auto receiver = delegate();
    return receiver ? receiver->allowedChannels() : std::set<std::string>{};
}

}  // namespace quillet
