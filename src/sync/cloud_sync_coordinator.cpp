#include "sync/cloud_sync_coordinator.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

Installed<CloudSyncCoordinator>& installed() {
    static Installed<CloudSyncCoordinator> coordinator;
    return coordinator;
}

}  // namespace

std::shared_ptr<CloudSyncCoordinator> CloudSyncCoordinator::shared() { return installed().get(); }

std::shared_ptr<CloudSyncCoordinator> CloudSyncCoordinator::install(std::shared_ptr<CloudSyncCoordinator> coordinator) {
    return installed().install(std::move(coordinator));
}

}  // namespace quillet
