// CloudSyncCoordinator: what the rest of the program asks of the cloud sync while it runs. The
// sync engine installs its coordinator at start-up; until then shared() gives none and callers
// skip the request.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/concurrency/task.h"
#include "sync/cloud_sync_status.h"
#include "sync/sync_pause_reason.h"

namespace quillet {

// The running sync manager as the settings read it. Each call hops onto the manager's own
// executor; none throws, and a failed read gives zeros and empty lists.
class CloudSyncStatusSource {
public:
    virtual ~CloudSyncStatusSource() = default;

    virtual Task<SyncState> currentState() = 0;
    virtual Task<CloudSyncStatus> status() = 0;
    // This machine first when it has an identity, the others by record count, largest first.
    virtual Task<std::vector<CloudSyncDeviceSummary>> deviceSummaries() = 0;
};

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

    // ---- What the settings read and the buttons they run (main thread) -------------------------

    // Whether this build may sync at all; false leaves every other call without effect.
    virtual bool hasCloudKitEntitlement() const { return false; }
    // The sync-enabled setting. Writing it is the switch: the coordinator follows the setting
    // and starts or stops the sync itself.
    virtual bool syncEnabled() const { return false; }
    virtual void setSyncEnabled(bool) {}
    // The running manager; none while sync is off or cannot run.
    virtual std::shared_ptr<CloudSyncStatusSource> manager() const { return nullptr; }

    // "Sync Now": a flushing pump.
    virtual Task<void> syncNow() { co_return; }
    // While paused for another account: forgets the binding and starts over; then a pump.
    virtual Task<void> syncWithThisAccount() { co_return; }
    // While paused because the cloud data was removed elsewhere: starts over; then a pump.
    virtual Task<void> uploadEverythingAgain() { co_return; }
    // Downloads the whole history again, then a pump.
    virtual Task<void> restoreFromCloud() { co_return; }
    // Deletes the synced data from the cloud and turns sync off. Throws when the deletion
    // failed; the setting then stays as it was.
    virtual Task<void> removeCloudData() { co_return; }

    // None until the sync engine installed its coordinator.
    static std::shared_ptr<CloudSyncCoordinator> shared();
    // None uninstalls; returns the one it replaces.
    static std::shared_ptr<CloudSyncCoordinator> install(std::shared_ptr<CloudSyncCoordinator> coordinator);
};

}  // namespace quillet
