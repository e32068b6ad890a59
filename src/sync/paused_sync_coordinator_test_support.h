// PausedSyncCoordinator: a sync coordinator for tests of what shows a pause; it runs nothing and
// reports the pause reason the test sets.
#pragma once

#include <optional>

#include "platform/concurrency/task.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/sync_pause_reason.h"

namespace quillet::testing {

class PausedSyncCoordinator final : public CloudSyncCoordinator {
public:
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override { co_return; }
    std::optional<SyncPauseReason> visiblePauseReason() const override { return reason; }
    std::optional<SyncPauseReason> reason;
};

}  // namespace quillet::testing
