/*
 * Turns a test's calls into callbacks on the user driver's delegate, doing nothing while no
 * delegate is set.
 */
#include "platform/sim/sim_updater.h"

namespace quillet::sim {

void SimUpdater::start() {
    // Throws before started_ is set, so a failed start leaves the flag as it was.
    if (failsToStart) throw UpdaterError("The scripted updater fails to start");
    started_ = true;
}

void SimUpdater::findUpdate(bool userInitiated, const std::string& version) {
    if (const auto delegate = userDriver()->delegate()) {
        delegate->willHandleShowingUpdate(true, SoftwareUpdate{version}, UserUpdateState{userInitiated});
    }
}

void SimUpdater::userAttends(const std::string& version) {
    if (const auto delegate = userDriver()->delegate()) delegate->didReceiveUserAttention(SoftwareUpdate{version});
}

void SimUpdater::endSession() {
    if (const auto delegate = userDriver()->delegate()) delegate->willFinishUpdateSession();
}

}  // namespace quillet::sim
