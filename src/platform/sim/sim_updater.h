// SimUpdater: an updater whose feed a test scripts: an update found by the user's check or a
// scheduled one, the user attending to it, the end of the session. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/system/updater.h"

namespace quillet::sim {

class SimUpdater final : public Updater {
public:
    using Updater::Updater;

    // Whether start() throws, as an updater without a feed does.
    bool failsToStart = false;
    int backgroundChecks = 0;
    int userChecks = 0;

    void start() override;
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    // The driver is about to show a found update.
    void findUpdate(bool userInitiated, const std::string& version = "2.0");
    void userAttends(const std::string& version = "2.0");
    void endSession();
};

}  // namespace quillet::sim
