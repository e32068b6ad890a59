// Killing a simulated machine where its tasks wait: every frame of it goes at once, nothing of it
// runs again, the cloud and the other machine go on, and the machine rebuilt from its folder
// syncs what it had not sent.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/concurrency/async_mutex.h"
#include "sync/coordinator/sync_coordinator.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using State = CloudSyncManager::State;
using testing::SyncMachine;

class SyncMachineKill : public testing::SyncManagerFixture {
public:
    SyncMachine& started(const std::string& name) {
        SyncMachine& m = machine(name);
        auto coordinator = m.makeCoordinator();
        m.settings.syncEnabled->setValue(true);
        coordinator->start();
        runtime.runUntilIdle();
        EXPECT_EQ(coordinator->syncManager()->state(), State::active()) << name;
        return m;
    }
    std::int64_t cloudRecords() {
        return static_cast<std::int64_t>(cloud.withStore([&](const sim::SimCloudStore& store) {
            return store.recordCount(machines.account(), CKSyncEngineAdapter::kZoneName);
        }));
    }
    static std::int64_t rows(SyncMachine& m) { return count(*m.database, "SELECT COUNT(*) FROM user_inputs"); }
};

INSTANTIATE_TEST_SUITE_P(SyncMachineKill, SyncMachineKill, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncMachineKill, AKillWhileAPumpWaitsInTheCloudFreesEveryFrameAndStopsTheMachine) {
    SyncMachine& a = started("A");
    SyncMachine& b = started("B");
    const std::int64_t before = cloudRecords();
    insertRows(*a.database, 1, 0);
    // Every request now waits on the clock inside the engine adapter.
    cloud.options().latency = 5s;
    a.coordinator->requestPump(true);
    runtime.runUntilIdle();
    std::shared_ptr<CloudSyncManager> manager = a.coordinator->syncManager();
    ASSERT_TRUE(manager->operationMutex().isHeld()) << "the pump should be waiting inside its cycle";

    // A token in a frame of each kind the machine has: a second pump queued behind the first,
    // and tasks of its own on each of its executors, sleeping, queued or waiting for the manager.
    auto token = std::make_shared<int>(0);
    int ran = 0;
    a.coordinator->requestPump(false);
    (void)Task<void>::spawn(*a.queue, [token, &ran]() -> Task<void> {
        co_await sleepFor(1h);
        ++ran;
    });
    (void)Task<void>::spawn(*a.queue, [token, manager, &ran]() -> Task<void> {
        auto cycling = manager->runCycle(false, false);
        co_await std::move(cycling);
        ++ran;
    });
    (void)Task<void>::spawn(manager->executor(), [token, manager, &ran]() -> Task<void> {
        co_await sleepFor(1h);
        ++ran;
    });
    (void)Task<void>::spawn(a.keyStore->executor(), [token, keys = a.keyStore, &ran]() -> Task<void> {
        co_await sleepFor(1h);
        ++ran;
    });
    runtime.runUntilIdle();
    ASSERT_EQ(manager->operationMutex().waiterCount(), 2u);
    (void)Task<void>::spawn(a.adapter->executor(), [token, adapter = a.adapter, &ran]() -> Task<void> {
        ++ran;
        co_return;
    });
    const std::weak_ptr<CloudSyncManager> managerGone = manager;
    const std::weak_ptr<SyncCoordinator> coordinatorGone = a.coordinator;
    const std::weak_ptr<CKSyncEngineAdapter> adapterGone = a.adapter;
    const std::weak_ptr<SyncKeyStore> keyStoreGone = a.keyStore;
    manager.reset();

    a.kill();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_TRUE(managerGone.expired());
    EXPECT_TRUE(coordinatorGone.expired());
    EXPECT_TRUE(adapterGone.expired());
    EXPECT_TRUE(keyStoreGone.expired());

    // Nothing of A runs again: its row never reaches the cloud, however long the clock runs.
    runtime.advance(2h);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(cloudRecords(), before);
    // The service and B go on.
    cloud.options().latency = Duration::zero();
    runtime.advance(10s);
    insertRows(*b.database, 1, 1);
    run([&] { return b.coordinator->syncNow(); });
    EXPECT_EQ(cloudRecords(), before + 1);

    // Rebuilt from its folder alone, A sends the row it never sent and takes B's.
    a.rebuild();
    EXPECT_EQ(count(*a.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'"), 1);
    auto coordinator = a.makeCoordinator();
    coordinator->start();
    runtime.runUntilIdle();
    runtime.advance(1min);
    run([&] { return coordinator->syncNow(); });
    run([&] { return b.coordinator->syncNow(); });
    EXPECT_EQ(coordinator->syncManager()->state(), State::active());
    EXPECT_EQ(cloudRecords(), before + 2);
    EXPECT_EQ(rows(a), 2);
    EXPECT_EQ(rows(b), 2);
}

TEST_P(SyncMachineKill, AKillWithTheMachineHeldFromOutsideFailsNamingWhatSurvived) {
    SyncMachine& a = started("A");
    // A task of the test on the main queue, outside the machine, keeps its manager.
    (void)Task<void>::spawn(mainQueue(),
                            [manager = a.coordinator->syncManager()]() -> Task<void> { co_await sleepFor(1h); });
    runtime.runUntilIdle();
    EXPECT_NONFATAL_FAILURE(a.kill(), "A's manager, engine adapter, key store, database outlived the kill");
    runtime.advance(2h);
}

}  // namespace
}  // namespace quillet
