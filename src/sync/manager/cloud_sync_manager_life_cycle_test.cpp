// The manager's life cycle on one simulated machine: the first enable and its bootstrap, enable
// again, failures, stop and resume, the start-up purge, the key announcement marks, and a zone
// removed elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/cloud/ck_error.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/last_sync_date.h"
#include "sync/manager/pre_sync_backup.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using Code = CKError::Code;
using testing::SyncMachine;

class SyncManagerLifeCycle : public testing::SyncManagerFixture {
public:
    std::vector<fs::path> backups(const SyncMachine& m) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m.folder)) {
            if (entry.path().filename().string().starts_with(PreSyncBackup::kFilePrefix)) found.push_back(entry.path());
        }
        return found;
    }
    std::int64_t synced(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'UserInput'");
    }
    std::int64_t dirty(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'");
    }
    bool zoneExists() {
        const auto names = cloud.zoneNames(machines.account());
        return std::find(names.begin(), names.end(), CKSyncEngineAdapter::kZoneName) != names.end();
    }
};

INSTANTIATE_TEST_SUITE_P(SyncManager, SyncManagerLifeCycle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

// ---- The first enable ------------------------------------------------------------------------

TEST_P(SyncManagerLifeCycle, AThousandRowsBackUpBootstrapAndUploadInBatchesOfFourHundredThatOpenWithTheKey) {
    auto& m = machine();
    const auto ids = insertRows(*m.database, 1000);
    auto manager = this->manager(m);

    run([&] { return manager->enable(); });
    EXPECT_EQ(manager->state(), State::active());
    EXPECT_EQ(backups(m).size(), 1u);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kBootstrapCompletedKey), "1");
    // Every row was marked, and enable's own cycle sent the 400 oldest.
    EXPECT_EQ(synced(m), 400);
    EXPECT_EQ(dirty(m), 600);

    std::vector<std::int64_t> after{synced(m)};
    std::vector<bool> more;
    for (int i = 0; i < 2; ++i) {
        more.push_back(run([&] { return manager->runCycle(true, true); }));
        after.push_back(synced(m));
    }
    EXPECT_EQ(after, (std::vector<std::int64_t>{400, 800, 1000}));
    EXPECT_EQ(more, (std::vector<bool>{true, false}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty"), 0);
    EXPECT_TRUE(manager->inFlight().empty());

    // Every record in the cloud opens with this machine's key and is the row it came from.
    auto reader = std::make_shared<testing::RecordingEngineDelegate>();
    auto adapter = m.makeAdapter();
    std::weak_ptr<CloudSyncEngineDelegate> weak = reader;
    run([&] { return adapter->setDelegate(weak); });
    run([&] { return adapter->fetchChanges(); });
    const auto own = run([&] { return m.keyStore->ownKey(); });
    ASSERT_TRUE(own);
    std::set<std::string> opened;
    for (const auto& call : reader->named("didFetchRecordZoneChanges")) {
        for (const SyncEnvelope& envelope : call.envelopes) {
            if (!envelope.recordName.starts_with("UserInput:")) continue;
            EXPECT_EQ(envelope.keyID, own->first);
            const UserInputRecord record = SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, own->second));
            EXPECT_EQ("UserInput:" + record.id.value_or(""), envelope.recordName);
            EXPECT_EQ(record.textUpToCursor, testing::mailRecord().textUpToCursor);
            opened.insert(*record.id);
        }
    }
    EXPECT_EQ(opened, std::set<std::string>(ids.begin(), ids.end()));
}

TEST_P(SyncManagerLifeCycle, EnableWhileBootstrappingOrActiveDoesNoFurtherWork) {
    auto& m = machine();
    auto manager = this->manager(m);
    // A second enable that arrives while the first bootstraps waits, then finds it active.
    auto first = Task<void>::spawn(mainQueue(), [&] { return manager->enable(); });
    auto second = Task<void>::spawn(mainQueue(), [&] { return manager->enable(); });
    runtime.runUntilIdle();
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    EXPECT_EQ(manager->state(), State::active());
    ASSERT_EQ(engines.size(), 1u);
    const auto calls = lastEngine().calls;

    run([&] { return manager->enable(); });
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(lastEngine().calls, calls);
}

TEST_P(SyncManagerLifeCycle, EnableFailuresPauseByKindAndOnlyOtherErrorsAreLogged) {
    struct Case {
        const char* name;
        std::function<void(sim::SimCloudService&, SyncMachine&)> fault;
        bool noAccount;
    };
    const std::vector<Case> cases{
        {"signed out", [](sim::SimCloudService& c, SyncMachine& m) { c.faults().signOut(m.device); }, true},
        {"zone refused",
         [](sim::SimCloudService& c, SyncMachine&) {
             c.faults().failZone(CKSyncEngineAdapter::kZoneName, static_cast<std::int64_t>(Code::permissionFailure));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto manager = this->manager(m);
        c.fault(cloud, m);
        const long before = logCount("Sync enable failed: ");
        run([&] { return manager->enable(); });
        const Reason* reason = manager->state().pauseReason();
        ASSERT_NE(reason, nullptr);
        if (c.noAccount) {
            EXPECT_EQ(*reason, Reason::noAccount());
            EXPECT_EQ(logCount("Sync enable failed: "), before);
        } else {
            const auto* error = std::get_if<Reason::Error>(&reason->value);
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->text.starts_with("zoneOperationFailed(")) << error->text;
            EXPECT_EQ(logCount("Sync enable failed: " + error->text), 1);
        }
        // What was set stays for the next try; nothing was marked or backed up.
        EXPECT_TRUE(manager->identity());
        EXPECT_TRUE(backups(m).empty());
        EXPECT_FALSE(kvText(*m.database, CloudSyncManager::kBootstrapCompletedKey));
    }
}

TEST_P(SyncManagerLifeCycle, ResumeAfterAFailedEnableRunsItAgainAndABootstrappedDatabaseSkipsTheBootstrap) {
    auto& m = machine();
    insertRows(*m.database, 3);
    auto manager = this->manager(m);
    cloud.faults().failZone(CKSyncEngineAdapter::kZoneName, static_cast<std::int64_t>(Code::permissionFailure));
    run([&] { return manager->enable(); });
    ASSERT_TRUE(manager->state().isPaused());

    run([&] { return manager->resumeIfPaused(); });
    EXPECT_EQ(manager->state(), State::active());
    EXPECT_EQ(backups(m).size(), 1u);
    EXPECT_EQ(lastEngine().count("fetchAllRecords"), 1);
    EXPECT_EQ(synced(m), 3);

    // Enabled again over the bootstrapped database: no backup, no first refetch, and a row the
    // triggers did not see stays unmarked.
    run([&] { return manager->stop(); });
    for (const auto& backup : backups(m)) fs::remove(backup);
    m.database->databaseQueue().write([](Database& db) {
        db.execute(SyncSchema::kCloseTriggerGate);
        UserInputRecord record = testing::mailRecord();
        record.id = "unseen";
        insertRecord(db, record);
        db.execute(SyncSchema::kOpenTriggerGate);
    });
    run([&] { return manager->enable(); });
    EXPECT_EQ(manager->state(), State::active());
    EXPECT_TRUE(backups(m).empty());
    EXPECT_EQ(lastEngine().count("fetchAllRecords"), 0);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_id = 'unseen'"), 0);
}

TEST_P(SyncManagerLifeCycle, AGapLongerThanTheThresholdReconcilesBeforeGoingActive) {
    struct Case {
        double age;
        bool bootstrapped;
        long refetches;
        long reconcileLines;
    };
    const std::vector<Case> cases{
        {604'801, true, 1, 1},
        {604'800, true, 0, 0},
        // On a first bootstrap the reconciliation comes on top of the first refetch.
        {604'801, false, 2, 1},
        {604'800, false, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.age << (c.bootstrapped ? " bootstrapped" : " first"));
        auto& m = machine("M" + std::to_string(n++));
        if (c.bootstrapped) writeKV(*m.database, CloudSyncManager::kBootstrapCompletedKey, "1");
        m.database->databaseQueue().write(
            [&](Database& db) { LastSyncDate::write(db, Date::now().addingTimeInterval(-c.age)); });
        auto manager = this->manager(m);
        const long before = logCount("Sync: resuming after a long pause; reconciling deletions");
        run([&] { return manager->enable(); });
        EXPECT_EQ(manager->state(), State::active());
        EXPECT_EQ(lastEngine().count("fetchAllRecords"), c.refetches);
        EXPECT_EQ(logCount("Sync: resuming after a long pause; reconciling deletions") - before, c.reconcileLines);
    }
}

TEST_P(SyncManagerLifeCycle, AStopWhileTheEngineFactoryWaitsDetachesTheNewEngine) {
    auto& m = machine();
    auto manager = this->manager(m, configuration(), std::chrono::seconds(5));
    auto enabling = Task<void>::spawn(mainQueue(), [&] { return manager->enable(); });
    runtime.runUntilIdle();
    ASSERT_EQ(manager->state(), State::bootstrapping());
    run([&] { return manager->stop(); });
    runtime.advance(std::chrono::seconds(5));
    ASSERT_TRUE(enabling.isFinished());
    EXPECT_EQ(manager->state(), State::disabled());
    EXPECT_EQ(manager->engine(), nullptr);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(lastEngine().calls, std::vector<std::string>{"detach"});
    EXPECT_FALSE(zoneExists());
}

TEST_P(SyncManagerLifeCycle, StopsAndResumesByState) {
    auto& m = machine();
    auto manager = this->manager(m);
    run([&] { return manager->enable(); });
    const auto epoch = manager->lifecycleEpoch();

    // The pauses that wait for the user stay.
    for (bool recover : {false}) run([&] { return manager->handleSyncFailure(SyncFailure::zoneLost(recover), {}); });
    run([&] { return manager->resumeIfPaused(); });
    EXPECT_EQ(manager->state(), State::paused(Reason::cloudDataRemoved()));

    // A pause time may mend goes straight back to active with the engine it has.
    run([&] { return manager->stop(); });
    exec(*m.database, "DELETE FROM sync_kv WHERE key = ?", {CloudSyncManager::kZoneLostKey});
    run([&] { return manager->enable(); });
    run([&] { return manager->handleSyncFailure(SyncFailure::quotaExceeded(), {}); });
    EXPECT_EQ(manager->state(), State::paused(Reason::quotaExceeded()));
    const auto made = engines.size();
    run([&] { return manager->resumeIfPaused(); });
    EXPECT_EQ(manager->state(), State::active());
    EXPECT_EQ(engines.size(), made);

    run([&] { return manager->stop(); });
    run([&] { return manager->stop(); });
    EXPECT_EQ(manager->state(), State::disabled());
    EXPECT_EQ(manager->lifecycleEpoch(), epoch + 3);
    EXPECT_FALSE(manager->engine());
    EXPECT_FALSE(manager->identity());
}

TEST_P(SyncManagerLifeCycle, TheLazyEngineComesFromTheSavedStateAndAnUnreadableStateGivesAFreshOne) {
    auto& m = machine();
    writeKV(*m.database, CloudSyncManager::kEngineStateKey, "not an engine state");
    auto manager = this->manager(m);
    const auto engine = run([&] { return manager->currentEngine(); });
    ASSERT_TRUE(engine);
    EXPECT_EQ(run([&] { return manager->currentEngine(); }), engine);
    EXPECT_EQ(engines.size(), 1u);
    EXPECT_EQ(lastEngine().calls, std::vector<std::string>{"setDelegate"});
    EXPECT_FALSE(m.adapter->stateSerialization());
    EXPECT_EQ(manager->state(), State::disabled());
}

TEST_P(SyncManagerLifeCycle, TheEngineStateIsStoredAndTheNextManagerStartsItsEngineFromIt) {
    auto& m = machine();
    auto manager = this->manager(m);
    run([&] { return manager->enable(); });
    const auto stored = m.database->databaseQueue().read(
        [](Database& db) { return SyncChangeTracker::readValue(db, CloudSyncManager::kEngineStateKey); });
    ASSERT_TRUE(stored);
    ASSERT_TRUE(m.adapter->stateSerialization());
    EXPECT_EQ(*stored, CKSyncEngineAdapter::encodeState(*m.adapter->stateSerialization()));

    run([&] { return manager->stop(); });
    m.rebuild();
    auto restarted = this->manager(m);
    run([&] { return restarted->currentEngine(); });
    ASSERT_TRUE(m.adapter->stateSerialization());
    EXPECT_EQ(m.adapter->stateSerialization(), CKSyncEngineAdapter::decodeState(*stored));
}

// ---- Bookkeeping steps -------------------------------------------------------------------------

TEST_P(SyncManagerLifeCycle, KeyAnnouncementsAreMarkedForTheOwnKeyAndForKnownKeysOfOtherDevices) {
    auto& m = machine();
    m.database->databaseQueue().write([](Database& db) {
        db.execute("INSERT INTO sync_dirty VALUES ('SyncKey', 'own', 77.0)");
        for (const char* key : {"own", "known"}) {
            SyncChangeTracker::upsertKey(db, SyncKeyRow{key, Bytes(32, 1), std::nullopt, Date{1}, false});
        }
        const auto device = [](const char* id, std::optional<std::string> key) {
            return SyncDeviceRow{id, std::nullopt, std::nullopt, std::move(key), Date{1}, Date{1}, false};
        };
        SyncChangeTracker::upsertDevice(db, device("d-own", "own"));
        SyncChangeTracker::upsertDevice(db, device("d-known", "known"));
        SyncChangeTracker::upsertDevice(db, device("d-unknown", "unknown"));
        SyncChangeTracker::upsertDevice(db, device("d-keyless", std::nullopt));
        CloudSyncManager::markKeyAnnouncementsDirty(db, "own");
    });
    const auto rows = m.database->databaseQueue().read([](Database& db) {
        std::vector<std::pair<std::string, double>> out;
        for (const Row& row : db.fetchAll("SELECT record_id, changed_at FROM sync_dirty ORDER BY record_id")) {
            out.emplace_back(row.get<std::string>("record_id"), row.get<double>("changed_at"));
        }
        return out;
    });
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, double>>{{"known", -62'135'769'600.0}, {"own", -62'135'769'600.0}}));
}

TEST_P(SyncManagerLifeCycle, TheStartUpPurgeKeepsUnsentTombstonesOnceBootstrapped) {
    const double day = 86'400;
    struct Case {
        bool bootstrapped;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {false, {"pushed364", "unpushed729"}},
        {true, {"pushed364", "unpushed729", "unpushed731"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bootstrapped);
        auto& m = machine("P" + std::to_string(n++));
        const double now = Date::now().timeIntervalSince1970;
        m.database->databaseQueue().write([&](Database& db) {
            const auto tombstone = [&](const char* id, double age, bool pushed) {
                db.execute("INSERT INTO sync_tombstones VALUES ('UserInput', ?, ?, ?)",
                           {id, now - age * day, pushed ? DatabaseValue(now - age * day) : DatabaseValue()});
            };
            tombstone("pushed366", 366, true);
            tombstone("pushed364", 364, true);
            tombstone("unpushed731", 731, false);
            tombstone("unpushed729", 729, false);
            if (c.bootstrapped) {
                SyncChangeTracker::writeValue(db, CloudSyncManager::kBootstrapCompletedKey, Bytes{'1'});
            }
        });
        CloudSyncManager::purgeExpiredTombstones(*m.database, CloudSyncManager::Configuration{});
        const auto kept = m.database->databaseQueue().read([](Database& db) {
            std::vector<std::string> out;
            for (const Row& row : db.fetchAll("SELECT record_id FROM sync_tombstones ORDER BY record_id")) {
                out.push_back(row.get<std::string>("record_id"));
            }
            return out;
        });
        EXPECT_EQ(kept, c.kept);
    }
}

// ---- A zone removed elsewhere --------------------------------------------------------------------

TEST_P(SyncManagerLifeCycle, AStoredZoneLossKeepsANewManagerPausedWithoutRecreatingTheZone) {
    for (const char* why : {CloudSyncManager::kZoneLostByUser, CloudSyncManager::kZoneLostForRecovery}) {
        SCOPED_TRACE(why);
        const bool recover = std::string(why) == CloudSyncManager::kZoneLostForRecovery;
        auto& m = machine(why);
        writeKV(*m.database, CloudSyncManager::kZoneLostKey, why);
        // The recovery, when one starts, waits in its own zone call.
        engineHolds["ensureZone"] = std::chrono::hours(1);
        auto manager = this->manager(m);
        run([&] { return manager->enable(); });
        EXPECT_EQ(manager->state(), State::paused(Reason::cloudDataRemoved()));
        EXPECT_FALSE(zoneExists());
        EXPECT_EQ(lastEngine().count("ensureZone"), recover ? 1 : 0);
        // Only the reset's loss starts the recovery, which makes the zone again.
        EXPECT_EQ(manager->deferredWork().has_value(), recover);
        runtime.advance(std::chrono::hours(1));
        runtime.runUntilIdle();
        EXPECT_EQ(manager->state(), recover ? State::active() : State::paused(Reason::cloudDataRemoved()));
        EXPECT_EQ(zoneExists(), recover);
        EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey),
                  recover ? std::nullopt : std::optional<std::string>(why));
        engineHolds.clear();
    }
}

TEST_P(SyncManagerLifeCycle, AZoneEventStoresWhyTheZoneWentAndTheLatestWins) {
    auto& m = machine();
    auto manager = this->manager(m);
    run([&] { return manager->enable(); });
    // The recovery the reset's loss starts waits in its zone call meanwhile.
    lastEngine().holds["ensureZone"] = std::chrono::hours(1);
    run([&] { return manager->handleSyncFailure(SyncFailure::zoneLost(true), {}); });
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), "recover");
    EXPECT_TRUE(manager->deferredWork());
    run([&] { return manager->cloudZoneWasDeleted(); });
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), "user");
    EXPECT_EQ(manager->state(), State::paused(Reason::cloudDataRemoved()));
}

TEST_P(SyncManagerLifeCycle, AMachineOffWhileItsZoneWasRemovedPausesAfterEightDaysInsteadOfRecreatingIt) {
    auto& m = machine();
    insertRows(*m.database, 5);
    auto manager = this->manager(m);
    run([&] { return manager->enable(); });
    ASSERT_EQ(manager->state(), State::active());
    ASSERT_EQ(synced(m), 5);
    run([&] { return manager->stop(); });
    m.rebuild();

    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName, cloud::ZoneDeletionReason::deleted);
    runtime.setWallClock(Date::now().addingTimeInterval(8 * 86'400));

    auto restarted = this->manager(m);
    run([&] { return restarted->enable(); });
    EXPECT_EQ(restarted->state(), State::paused(Reason::cloudDataRemoved()));
    EXPECT_FALSE(zoneExists());
    EXPECT_EQ(lastEngine().count("ensureZone"), 0);
    EXPECT_EQ(lastEngine().count("fetchAllRecords"), 0);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), "user");
}
}  // namespace
}  // namespace quillet
