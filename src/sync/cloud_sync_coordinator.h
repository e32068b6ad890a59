// CloudSyncCoordinator: what the rest of the program asks of the cloud sync while it runs. The
// sync engine installs its coordinator at start-up; until then shared() gives none and callers
// skip the request.
#pragma once

#include <memory>
#include <optional>

#include "platform/concurrency/task.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

class CloudSyncCoordinator {
public:
    virtual ~CloudSyncCoordinator() = default;

    // Main thread, once at launch: installs the coordinator's observers and starts its start-up
    // work over the shared database; returns at once.
    virtual void start() {}

    // Main thread: when the sync manager is active, it flushes local changes and runs one
    // pump cycle (flushLocalChanges true after the typing history wrote its snapshots).
    virtual void requestPump(bool flushLocalChanges) = 0;
    // Reads the sync manager's state and updates the coordinator's pause reason.
    virtual Task<void> refreshPauseReason() = 0;
    // Main thread: the pause reason the user is shown, as the last refresh left it; none while
    // the sync runs or is off.
    virtual std::optional<SyncPauseReason> visiblePauseReason() const { return std::nullopt; }

    // None until the sync engine installed its coordinator.
    static std::shared_ptr<CloudSyncCoordinator> shared();
    // None uninstalls; returns the one it replaces.
    static std::shared_ptr<CloudSyncCoordinator> install(std::shared_ptr<CloudSyncCoordinator> coordinator);
};

}  // namespace quillet
