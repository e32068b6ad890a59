// The coordinator on simulated machines: the switch, polling and wake, the pump loop, the pause
// reason it remembers and shows, the build change, the buttons and the removal of the cloud data.
#include "sync/coordinator/sync_coordinator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "foundation/outside_input.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/cloud/ck_error.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/sync_stuck_monitor.h"
#include "sync/sync_preference_keys.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using testing::SyncMachine;

// Forwards to the machine's adapter, counting sends; with `sends` false nothing is sent, so every
// dirty record stays due.
class CountingEngine final : public CloudSyncEngineProtocol {
public:
    explicit CountingEngine(std::shared_ptr<CloudSyncEngineProtocol> inner) : inner_(std::move(inner)) {}
    bool sends = true;
    int sendCalls = 0;
    int fetchCalls = 0;
    int fullFetches = 0;

    Task<void> sendChanges() override {
        ++sendCalls;
        if (!sends) co_return;
        co_await inner_->sendChanges();
    }
    Task<void> fetchChanges() override {
        ++fetchCalls;
        co_await inner_->fetchChanges();
    }
    Task<void> setDelegate(std::weak_ptr<CloudSyncEngineDelegate> d) override { return inner_->setDelegate(d); }
    Task<void> detach() override { return inner_->detach(); }
    Task<void> ensureZone() override { return inner_->ensureZone(); }
    Task<void> deleteZone() override { return inner_->deleteZone(); }
    Task<std::optional<std::string>> currentUserRecordName() override { return inner_->currentUserRecordName(); }
    Task<void> addPendingSaves(std::vector<std::string> n) override { return inner_->addPendingSaves(std::move(n)); }
    Task<void> addPendingDeletes(std::vector<std::string> n) override {
        return inner_->addPendingDeletes(std::move(n));
    }
    Task<std::vector<std::string>> fetchAllRecords() override {
        ++fullFetches;
        co_return co_await inner_->fetchAllRecords();
    }

private:
    std::shared_ptr<CloudSyncEngineProtocol> inner_;
};

class SyncCoordinatorTest : public testing::SyncManagerFixture {
public:
    // A started coordinator of the machine, its engines counted.
    std::shared_ptr<SyncCoordinator> started(SyncMachine& m, bool enabled = true,
                                             SyncMachine::CoordinatorOptions options = {}) {
        if (!options.makeEngine) {
            options.makeEngine = [this, &m](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
                auto engine = std::make_shared<CountingEngine>(m.makeAdapter(std::move(state)));
                engine->sends = sends;
                counted.push_back(engine);
                co_return engine;
            };
        }
        auto coordinator = m.makeCoordinator(std::move(options));
        if (m.settings.syncEnabled) m.settings.syncEnabled->setValue(enabled);
        coordinator->start();
        runtime.runUntilIdle();
        return coordinator;
    }
    std::shared_ptr<SyncCoordinator> machineWithSettings(SyncMachine& m) {
        // The settings exist once a coordinator was made.
        return m.makeCoordinator();
    }
    CountingEngine& lastCounted() { return *counted.back(); }

    bool sends = true;
    std::vector<std::shared_ptr<CountingEngine>> counted;
};

INSTANTIATE_TEST_SUITE_P(SyncCoordinator, SyncCoordinatorTest, ::testing::Values(true));

TEST_P(SyncCoordinatorTest, OffAtLaunchMakesNoManagerYetThePurgeRuns) {
    SyncMachine& m = machine();
    const double now = Date::now().timeIntervalSince1970;
    exec(*m.database, "INSERT INTO sync_tombstones VALUES ('UserInput', 'old', ?, ?)",
         {now - 366 * 86'400.0, now - 366 * 86'400.0});
    machineWithSettings(m);
    auto coordinator = started(m, false);
    EXPECT_EQ(coordinator->syncManager(), nullptr);
    EXPECT_EQ(coordinator->pollTimer(), nullptr);
    EXPECT_FALSE(coordinator->observesWake());
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_tombstones"), 0);
}

TEST_P(SyncCoordinatorTest, TheSwitchMakesOneManagerAndTurningItOffStopsEverything) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    auto coordinator = started(m, false);
    coordinator->setSyncEnabled(true);
    coordinator->setSyncEnabled(false);
    coordinator->setSyncEnabled(true);
    runtime.runUntilIdle();
    ASSERT_NE(coordinator->syncManager(), nullptr);
    EXPECT_EQ(coordinator->syncManager()->state(), State::active());
    EXPECT_EQ(counted.size(), 1u) << "one manager enabled";
    ASSERT_NE(coordinator->pollTimer(), nullptr);
    EXPECT_EQ(coordinator->pollTimer()->timeInterval(), fromSeconds(900));
    EXPECT_TRUE(coordinator->observesWake());

    // A pause seen, then the switch off.
    auto manager = coordinator->syncManager();
    run([&] { return manager->handleSyncFailure(SyncFailure::quotaExceeded(), {}); });
    run([&] { return coordinator->refreshPauseReason(); });
    ASSERT_TRUE(coordinator->pauseReason().has_value());
    coordinator->setSyncEnabled(false);
    runtime.runUntilIdle();
    EXPECT_EQ(coordinator->syncManager(), nullptr);
    EXPECT_EQ(coordinator->pollTimer(), nullptr);
    EXPECT_FALSE(coordinator->observesWake());
    EXPECT_EQ(coordinator->pauseReason(), std::nullopt);
    EXPECT_EQ(coordinator->pauseReasonFirstSeen(), std::nullopt);
    EXPECT_EQ(manager->state(), State::disabled());
}

// The switch goes off while the enable still waits for its engine: nothing of the old manager
// goes on afterwards, neither the update check nor the polling.
TEST_P(SyncCoordinatorTest, TurnedOffWhileEnablingLeavesNoTimerBehind) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    SyncMachine::CoordinatorOptions options;
    options.buildText = "42";
    options.makeEngine = [&m](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
        co_await sleepFor(std::chrono::hours(1));
        co_return m.makeAdapter(std::move(state));
    };
    auto coordinator = started(m, true, options);
    ASSERT_NE(coordinator->syncManager(), nullptr);
    coordinator->setSyncEnabled(false);
    runtime.runUntilIdle();
    runtime.advance(std::chrono::hours(1));
    runtime.runUntilIdle();
    EXPECT_EQ(coordinator->syncManager(), nullptr);
    EXPECT_EQ(coordinator->pollTimer(), nullptr);
    EXPECT_FALSE(coordinator->observesWake());
    EXPECT_EQ(m.settings.lastSeenBuild->value(), 0) << "the update check belongs to a running manager";
}

TEST_P(SyncCoordinatorTest, WithoutTheEntitlementOrADatabaseTurningSyncOnDoesNothing) {
    for (const bool entitlement : {false, true}) {
        SyncMachine& m = machine(entitlement ? "NoDatabase" : "NoEntitlement");
        SyncMachine::CoordinatorOptions options;
        options.entitlement = entitlement;
        options.database = !entitlement;
        machineWithSettings(m);
        auto coordinator = started(m, true, options);
        EXPECT_EQ(coordinator->syncManager(), nullptr);
        EXPECT_EQ(coordinator->pollTimer(), nullptr);
        EXPECT_EQ(coordinator->hasCloudKitEntitlement(), entitlement);
    }
}

TEST_P(SyncCoordinatorTest, ThePollPeriodIsAtLeastAMinuteAndAlwaysFinite) {
    struct Case {
        double stored;
        double seconds;
    };
    const std::vector<Case> cases = {
        {10, 60},
        {60, 60},
        {1'800, 1'800},
        {std::numeric_limits<double>::quiet_NaN(), 60},
        {std::numeric_limits<double>::infinity(), 60},
        {-5, 60},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SyncMachine& m = machine("M" + std::to_string(n++));
        machineWithSettings(m);
        m.settings.pollInterval->setValue(c.stored);
        auto coordinator = started(m);
        ASSERT_NE(coordinator->pollTimer(), nullptr);
        EXPECT_EQ(coordinator->pollTimer()->timeInterval(), fromSeconds(c.seconds));
        coordinator->setSyncEnabled(false);
        runtime.runUntilIdle();
    }
}

TEST_P(SyncCoordinatorTest, TheTimerAndAWakeEachRequestAPump) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    auto coordinator = started(m);
    const int before = lastCounted().fetchCalls;
    runtime.advance(fromSeconds(900));
    runtime.runUntilIdle();
    EXPECT_EQ(lastCounted().fetchCalls, before + 1);
    m.workspaceCenter->post(NSWorkspaceDidWakeNotification);
    runtime.runUntilIdle();
    EXPECT_EQ(lastCounted().fetchCalls, before + 2);
}

TEST_P(SyncCoordinatorTest, ABacklogThatNeverDrainsStopsAfterOneHundredPushOnlyCycles) {
    SyncMachine& m = machine();
    insertRows(*m.database, 401);
    sends = false;
    machineWithSettings(m);
    auto coordinator = started(m);
    // The enable's own cycle, then the first request's 1 + 100.
    EXPECT_EQ(lastCounted().sendCalls, 1 + 101);
    EXPECT_EQ(logCount("Sync: backlog still remains after 100 pumps; continuing on the next cycle"), 1);
    EXPECT_EQ(logCount("after 101 pumps"), 0);

    run([&] { return coordinator->pump(false); });
    EXPECT_EQ(lastCounted().sendCalls, 1 + 2 * 101);
    EXPECT_EQ(logCount("Sync: backlog still remains after 100 pumps"), 2);
}

TEST_P(SyncCoordinatorTest, ThePauseReasonKeepsItsFirstTextAndDateAndErrorsWaitOutTheGrace) {
    SyncMachine& m = machine();
    int made = 0;
    SyncMachine::CoordinatorOptions options;
    options.makeEngine = [&](std::optional<Bytes>) -> Task<CloudSyncManager::Engine> {
        throw SyncEngineError::zoneOperationFailed("attempt " + std::to_string(++made));
        co_return nullptr;
    };
    machineWithSettings(m);
    const Date t0 = Date::now();
    auto coordinator = started(m, true, options);
    // The enable failed, and so did the first request's resume.
    ASSERT_EQ(made, 2);
    EXPECT_EQ(coordinator->pauseReason(), Reason::error("zoneOperationFailed(attempt 2)"));
    EXPECT_EQ(coordinator->pauseReasonFirstSeen(), t0);
    EXPECT_EQ(coordinator->visiblePauseReason(), std::nullopt);

    runtime.setWallClock(t0.addingTimeInterval(3'599));
    run([&] { return coordinator->pump(false); });
    EXPECT_EQ(made, 3);
    EXPECT_EQ(coordinator->pauseReason(), Reason::error("zoneOperationFailed(attempt 2)"));
    EXPECT_EQ(coordinator->pauseReasonFirstSeen(), t0);
    EXPECT_EQ(coordinator->visiblePauseReason(), std::nullopt);
    runtime.setWallClock(t0.addingTimeInterval(3'600));
    EXPECT_EQ(coordinator->visiblePauseReason(), Reason::error("zoneOperationFailed(attempt 2)"));
    // A shorter grace shows it sooner.
    m.settings.errorPauseGracePeriod->setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(coordinator->visiblePauseReason().has_value()) << "NaN reads as the default";
}

TEST_P(SyncCoordinatorTest, AnotherReasonTakesANewDateAndShowsAtOnce) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    auto coordinator = started(m);
    auto manager = coordinator->syncManager();
    const Date t0 = Date::now();
    run([&] { return manager->handleSyncFailure(SyncFailure::quotaExceeded(), {}); });
    run([&] { return coordinator->refreshPauseReason(); });
    EXPECT_EQ(coordinator->visiblePauseReason(), Reason::quotaExceeded());
    EXPECT_EQ(coordinator->pauseReasonFirstSeen(), t0);
    runtime.setWallClock(t0.addingTimeInterval(60));
    run([&] { return manager->cloudZoneWasDeleted(); });
    run([&] { return coordinator->refreshPauseReason(); });
    EXPECT_EQ(coordinator->visiblePauseReason(), Reason::cloudDataRemoved());
    EXPECT_EQ(coordinator->pauseReasonFirstSeen(), t0.addingTimeInterval(60));
}

TEST_P(SyncCoordinatorTest, TheAccountButtonsResetOnlyInThePauseTheyMend) {
    struct Case {
        const char* name;
        bool forAccount;
        std::function<Task<void>(CloudSyncManager&, const std::string&)> pause;
        bool resets;
    };
    const auto quota = [](CloudSyncManager& mgr, const std::string&) {
        return mgr.handleSyncFailure(SyncFailure::quotaExceeded(), {});
    };
    const auto mismatch = [](CloudSyncManager& mgr, const std::string& other) { return mgr.accountDidChange(other); };
    const auto removed = [](CloudSyncManager& mgr, const std::string&) { return mgr.cloudZoneWasDeleted(); };
    const std::vector<Case> cases = {
        {"this account, paused for the quota", true, quota, false},
        {"this account, paused for another account", true, mismatch, true},
        {"upload again, paused for another account", false, mismatch, false},
        {"upload again, paused for removed data", false, removed, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncMachine& m = machine("M" + std::to_string(n++));
        machineWithSettings(m);
        auto coordinator = started(m);
        auto manager = coordinator->syncManager();
        const std::string bob = cloud.userRecordName("bob");
        if (c.forAccount && c.resets) cloud.faults().switchAccount(m.device, "bob");
        run([&] { return c.pause(*manager, bob); });
        const auto engineBefore = manager->engine();
        run([&] { return c.forAccount ? coordinator->syncWithThisAccount() : coordinator->uploadEverythingAgain(); });
        EXPECT_EQ(manager->engine() != engineBefore, c.resets);
        if (c.resets) {
            EXPECT_EQ(manager->state(), State::active());
        }
        coordinator->setSyncEnabled(false);
        runtime.runUntilIdle();
    }
}

TEST_P(SyncCoordinatorTest, ABuildChangeActsOnceAndABuildTextWithADotIsZero) {
    struct Case {
        std::optional<std::string> text;
        std::int64_t lastSeen;
        std::int64_t stored;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"7", 0, 7, true},           {"7", 7, 7, false},  {"1.2", 0, 0, false},   {"1.2", 5, 0, true},
        {std::nullopt, 0, 0, false}, {"-3", 0, -3, true}, {"+12", 12, 12, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        SyncMachine& m = machine("M" + std::to_string(n++));
        machineWithSettings(m);
        m.settings.lastSeenBuild->setValue(c.lastSeen);
        exec(*m.database, "INSERT INTO sync_unsyncable VALUES ('UserInput', 'aside', 'tooLarge', NULL, 0)");
        SyncMachine::CoordinatorOptions options;
        options.buildText = c.text;
        auto coordinator = started(m, true, options);
        EXPECT_EQ(m.settings.lastSeenBuild->value(), c.stored);
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_unsyncable"), c.acts ? 0 : 1);

        // Once per new number: off and on again with the same build leaves a new row aside.
        exec(*m.database, "INSERT OR REPLACE INTO sync_unsyncable VALUES ('UserInput', 'aside', 'tooLarge', NULL, 0)");
        coordinator->setSyncEnabled(false);
        runtime.runUntilIdle();
        coordinator->setSyncEnabled(true);
        runtime.runUntilIdle();
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_unsyncable"), 1);
        coordinator->setSyncEnabled(false);
        runtime.runUntilIdle();
    }
    EXPECT_EQ(SyncCoordinator::buildNumber("99999999999999999999"), 0);
    EXPECT_EQ(SyncCoordinator::buildNumber(" 7"), 0);
}

TEST_P(SyncCoordinatorTest, RemovingTheCloudData) {
    // Without a database.
    {
        SyncMachine& m = machine("NoDatabase");
        machineWithSettings(m);
        SyncMachine::CoordinatorOptions options;
        options.database = false;
        auto coordinator = started(m, false, options);
        try {
            run([&] { return coordinator->removeCloudData(); });
            ADD_FAILURE() << "no error";
        } catch (const SyncEngineError& error) {
            EXPECT_EQ(error.message(), "no database is available");
        }
    }
    // Sync off and the deletion fails: the manager made for it goes again, and sync turned on
    // later starts.
    {
        SyncMachine& m = machine("OffFailing");
        machineWithSettings(m);
        auto coordinator = started(m, false);
        cloud.faults().failZone(CKSyncEngineAdapter::kZoneName,
                                static_cast<std::int64_t>(CKError::Code::serverRejectedRequest));
        EXPECT_THROW(run([&] { return coordinator->removeCloudData(); }), SyncEngineError);
        EXPECT_EQ(coordinator->syncManager(), nullptr);
        EXPECT_FALSE(coordinator->syncEnabled());
        coordinator->setSyncEnabled(true);
        runtime.runUntilIdle();
        ASSERT_NE(coordinator->syncManager(), nullptr);
        EXPECT_EQ(coordinator->syncManager()->state(), State::active());
    }
    // Sync on: a failure keeps it on with its manager; a success turns it off.
    {
        SyncMachine& m = machine("On");
        insertRows(*m.database, 2);
        machineWithSettings(m);
        auto coordinator = started(m);
        auto manager = coordinator->syncManager();
        cloud.faults().failZone(CKSyncEngineAdapter::kZoneName,
                                static_cast<std::int64_t>(CKError::Code::serverRejectedRequest));
        EXPECT_THROW(run([&] { return coordinator->removeCloudData(); }), SyncEngineError);
        EXPECT_EQ(coordinator->syncManager(), manager);
        EXPECT_TRUE(coordinator->syncEnabled());

        run([&] { return coordinator->removeCloudData(); });
        EXPECT_EQ(coordinator->syncManager(), nullptr);
        EXPECT_EQ(coordinator->pollTimer(), nullptr);
        EXPECT_FALSE(coordinator->syncEnabled());
        EXPECT_FALSE(m.preferences->storedBool(SyncPreferenceKeys::syncEnabled).value_or(true));
        EXPECT_EQ(manager->state(), State::disabled());
    }
}

// ---- The stuck-sync notice ------------------------------------------------------------------

TEST_P(SyncCoordinatorTest, EachPermissionAnswerDecidesWhetherTheNoticeIsShown) {
    using Status = UNAuthorizationStatus;
    struct Case {
        const char* name;
        ScriptedUserNotificationCenter::Script script;
        bool shown;
        int requests;
    };
    const std::vector<Case> cases = {
        {"authorized", {Status::authorized, true, false}, true, 0},
        {"provisional", {Status::provisional, true, false}, true, 0},
        {"not determined, granted", {Status::notDetermined, true, false}, true, 1},
        {"not determined, refused", {Status::notDetermined, false, false}, false, 1},
        {"not determined, the request fails", {Status::notDetermined, std::nullopt, false}, false, 1},
        {"denied", {Status::denied, true, false}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto center = std::make_shared<ScriptedUserNotificationCenter>();
        center->setScript(c.script);
        run([&] { return SyncCoordinator::postStuckSyncNotification(center, "Title", "Body"); });
        EXPECT_EQ(center->shown().size(), c.shown ? 1u : 0u);
        EXPECT_EQ(center->authorizationRequests(), c.requests);
    }
    EXPECT_EQ(logCount("stuck-sync notification"), 0);
}

TEST_P(SyncCoordinatorTest, ANewerNoticeReplacesTheOlderAndAFailedAddIsLoggedOnce) {
    auto center = std::make_shared<ScriptedUserNotificationCenter>();
    run([&] { return SyncCoordinator::postStuckSyncNotification(center, "Title", "first"); });
    run([&] { return SyncCoordinator::postStuckSyncNotification(center, "Title", "second"); });
    ASSERT_EQ(center->shown().size(), 1u);
    EXPECT_EQ(center->shown()[0],
              (UNNotificationRequest{"app.quillet.Quillet.sync.stuck", UNNotificationContent{"Title", "second"}}));
    EXPECT_EQ(center->deliveries().size(), 2u);

    center->setScript({UNAuthorizationStatus::authorized, true, true});
    run([&] { return SyncCoordinator::postStuckSyncNotification(center, "Title", "third"); });
    EXPECT_EQ(logCount("Sync: could not post the stuck-sync notification: the notification could not be added"), 1);
    EXPECT_EQ(center->shown()[0].content.body, "second");
}

TEST_P(SyncCoordinatorTest, ALongPauseIsNoticedOnlyWhileTheNoticesAreOn) {
    for (const bool noticesOn : {false, true}) {
        SCOPED_TRACE(noticesOn);
        SyncMachine& m = machine(noticesOn ? "On" : "Off");
        machineWithSettings(m);
        m.settings.stuckNoticesEnabled->setValue(noticesOn);
        auto coordinator = started(m);
        cloud.faults().setQuota(machines.account(), 1);
        insertRows(*m.database, 1, 50);
        const Date t0 = Date::now();
        for (const double at : {0.0, 3'600.0, 90'000.0}) {
            runtime.setWallClock(t0.addingTimeInterval(at));
            run([&] { return coordinator->syncNow(); });
            EXPECT_EQ(coordinator->pauseReason(), Reason::quotaExceeded());
        }
        const auto stored = kvText(*m.database, "sync.stuckMonitor");
        if (!noticesOn) {
            EXPECT_EQ(stored, std::nullopt);
            EXPECT_TRUE(m.notifications->deliveries().empty());
        } else {
            ASSERT_EQ(m.notifications->deliveries().size(), 1u);
            EXPECT_EQ(m.notifications->deliveries()[0].content,
                      (UNNotificationContent{"Quillet Sync Needs Attention",
                                             "Your iCloud storage is full, so your writing hasn\u2019t been backed "
                                             "up for a while."}));
        }
        cloud.faults().setQuota(machines.account(), std::numeric_limits<std::int64_t>::max() / 2);
        coordinator->setSyncEnabled(false);
        runtime.runUntilIdle();
    }
}

TEST_P(SyncCoordinatorTest, ADeniedNoticeStillAdvancesTheRecord) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    m.settings.stuckNoticesEnabled->setValue(true);
    m.notifications->setScript({UNAuthorizationStatus::denied, true, false});
    auto coordinator = started(m);
    cloud.faults().setQuota(machines.account(), 1);
    insertRows(*m.database, 1, 50);
    const Date t0 = Date::now();
    for (const double at : {0.0, 3'600.0, 90'000.0}) {
        runtime.setWallClock(t0.addingTimeInterval(at));
        run([&] { return coordinator->syncNow(); });
    }
    EXPECT_TRUE(m.notifications->deliveries().empty());
    const auto stored = m.database->databaseQueue().read(
        [](Database& db) { return SyncChangeTracker::readValue(db, "sync.stuckMonitor"); });
    ASSERT_TRUE(stored.has_value());
    const auto monitor = SyncStuckMonitor::decode(*stored);
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->consecutiveCycles, 3);
    EXPECT_EQ(monitor->lastNotified, t0.addingTimeInterval(90'000));
}

// ---- Settings from outside and the shared observers -----------------------------------------

TEST(SyncPreferenceKeysTest, LinksMayOnlyProposeTheNoticesAndNothingThatDecidesWhatLeavesTheMachine) {
    const auto previous = OutsideInputRegistry::exchangeTablesForTesting({});
    SyncPreferenceKeys::registerOutsideInput();
    using Keys = SyncPreferenceKeys;
    struct Case {
        std::string_view key;
        OutsideInput policy;
    };
    for (const Case& c :
         {Case{Keys::syncEnabled, OutsideInput::refused}, Case{Keys::syncScreenText, OutsideInput::refused},
          Case{Keys::pollInterval, OutsideInput::refused}, Case{Keys::uploadDebounce, OutsideInput::refused},
          Case{Keys::errorPauseGracePeriod, OutsideInput::refused}, Case{Keys::lastSeenBuild, OutsideInput::refused},
          Case{Keys::stuckNoticesEnabled, OutsideInput::confirmFirst}}) {
        EXPECT_EQ(OutsideInputRegistry::policy(c.key), c.policy) << c.key;
    }
    OutsideInputRegistry::exchangeTablesForTesting(previous);
}

TEST_P(SyncCoordinatorTest, AMachineOnTheSharedObserversFollowsTheProcesssSwitch) {
    SyncMachine& m = machine();
    SyncMachine::CoordinatorOptions options;
    options.sharedSettings = true;
    auto coordinator = m.makeCoordinator(options);
    const SyncSettings shared = SyncSettings::shared();
    ASSERT_EQ(coordinator->settings().syncEnabled, shared.syncEnabled);
    shared.syncEnabled->setValue(false);
    coordinator->start();
    runtime.runUntilIdle();
    EXPECT_EQ(coordinator->syncManager(), nullptr);

    shared.syncEnabled->setValue(true);
    runtime.runUntilIdle();
    ASSERT_NE(coordinator->syncManager(), nullptr);
    EXPECT_EQ(coordinator->syncManager()->state(), State::active());
    EXPECT_TRUE(coordinator->syncEnabled());
    shared.syncEnabled->reset();
    runtime.runUntilIdle();
    EXPECT_EQ(coordinator->syncManager(), nullptr);
}

// The callers hold only the interfaces: the completion manager's teardown and the menus ask
// CloudSyncCoordinator::shared(), the restore command CloudRestoreService::installed().
TEST_P(SyncCoordinatorTest, TheCallersInterfacesReachTheInstalledCoordinator) {
    SyncMachine& m = machine();
    machineWithSettings(m);
    auto coordinator = started(m);
    const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installedSync{&CloudSyncCoordinator::install,
                                                                             coordinator};
    CloudRestoreService::install(coordinator);

    const int fetches = lastCounted().fetchCalls;
    CloudSyncCoordinator::shared()->requestPump(true);
    runtime.runUntilIdle();
    EXPECT_EQ(lastCounted().fetchCalls, fetches + 1) << "the teardown's pump";

    run([&] { return coordinator->syncManager()->handleSyncFailure(SyncFailure::quotaExceeded(), {}); });
    run([&] { return CloudSyncCoordinator::shared()->refreshPauseReason(); });
    EXPECT_EQ(CloudSyncCoordinator::shared()->visiblePauseReason(), Reason::quotaExceeded()) << "the menus' reason";

    const auto restoring = CloudRestoreService::installed();
    ASSERT_NE(restoring, nullptr);
    const int fullFetches = lastCounted().fullFetches;
    run([&] { return restoring->restoreFromCloud(); });
    CloudRestoreService::install(nullptr);
    // The restore ran from the quota pause, then its pump resumed.
    EXPECT_EQ(lastCounted().fullFetches, fullFetches + 1);
    EXPECT_EQ(coordinator->syncManager()->state(), State::active());
    EXPECT_EQ(CloudSyncCoordinator::shared()->manager(), coordinator->syncManager());
}

}  // namespace
}  // namespace quillet
