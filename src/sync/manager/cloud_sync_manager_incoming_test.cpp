// The applying side on simulated machines: the merge rule, remote deletions into the recycle
// bin, what preparing stages, key announcements and their forgeries, a failed batch owing a
// refetch, and two machines exchanging records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/cloud/ck_error.h"
#include "storage/user_input_record_json.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/records/sync_payloads.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using testing::SyncMachine;

constexpr const char* kID = "0190F7A2-3C4D-7E5F-8A9B-0C1D2E3F4A5B";

class SyncApplyOnMachines : public testing::SyncManagerFixture {
public:
    std::shared_ptr<CloudSyncManager> enabled(SyncMachine& m) {
        auto made = manager(m);
        run([&] { return made->enable(); });
        EXPECT_EQ(made->state(), State::active());
        return made;
    }

    std::pair<std::string, SymmetricKey> ownKey(SyncMachine& m) {
        auto key = run([&] { return m.keyStore->ownKey(); });
        EXPECT_TRUE(key.has_value());
        return *key;
    }

    // The record as another machine would send it, sealed under the key.
    static SyncEnvelope sealed(const UserInputRecord& record, const std::pair<std::string, SymmetricKey>& key,
                               std::optional<std::string> nameID = std::nullopt) {
        const std::string id = nameID.value_or(*record.id);
        const Bytes payload = SyncPayloadCodec::encode(record, "elsewhere", {true});
        SyncEnvelope envelope = SyncSealing::seal(SyncRecordType::userInput, id, key.first, key.second, payload);
        envelope.recordName = "UserInput:" + id;
        envelope.systemFieldsArchive = Bytes{9, 9, 9};
        return envelope;
    }

    static SyncEnvelope announcement(const std::string& recordID, const std::pair<std::string, SymmetricKey>& key,
                                     const std::string& payloadKeyID, const std::string& deviceID,
                                     const std::string& deviceName) {
        SyncKeyAnnouncementPayload payload;
        payload.setSchemaVersion(1);
        payload.setKeyID(payloadKeyID);
        payload.setDeviceName(deviceName);
        payload.setCreatedAtMs(1'736'154'000'000);
        payload.setDeviceID(deviceID);
        payload.setDeviceModel("Model9,9");
        SyncEnvelope envelope =
            SyncSealing::seal(SyncRecordType::syncKey, recordID, key.first, key.second, payload.serializedBytes());
        envelope.recordName = "SyncKey:" + recordID;
        return envelope;
    }

    void fetch(CloudSyncManager& mgr, std::vector<SyncEnvelope> envelopes, std::vector<std::string> deleted = {}) {
        run([&] { return mgr.didFetchRecordZoneChanges(std::move(envelopes), std::move(deleted)); });
    }

    static void insertQuietly(SyncMachine& m, const UserInputRecord& record) {
        m.database->databaseQueue().write([&](Database& db) {
            db.execute(SyncSchema::kCloseTriggerGate);
            insertRecord(db, record);
            db.execute(SyncSchema::kOpenTriggerGate);
        });
    }
    static std::optional<UserInputRecord> row(SyncMachine& m, const std::string& id = kID) {
        return m.database->databaseQueue().read(
            [&](Database& db) { return fetchRecord<UserInputRecord>(db, DatabaseValue(id)); });
    }
    static std::vector<SyncPendingRecord> pending(SyncMachine& m) {
        return m.database->databaseQueue().read(
            [](Database& db) { return SyncChangeTracker::pendingRecords(db, std::nullopt, std::nullopt); });
    }
    static std::vector<SyncDeviceRow> devices(SyncMachine& m) {
        return m.database->databaseQueue().read([](Database& db) { return SyncChangeTracker::allDevices(db); });
    }
    // A typing-history record in the zone under a key no machine of the test holds, saved by a
    // client of the account outside it: staged wherever it is fetched.
    void saveUnopenable(const std::string& id) {
        auto delegate = std::make_shared<testing::RecordingEngineDelegate>();
        auto adapter =
            CKSyncEngineAdapter::make(std::nullopt, CKContainer(CKSyncEngineAdapter::kContainerIdentifier,
                                                                cloud.addDevice("outsider-" + id, machines.account())));
        UserInputRecord record = testing::mailRecord();
        record.id = id;
        delegate->envelopes["UserInput:" + id] = sealed(record, {"OUTSIDER-KEY", SymmetricKey::random()});
        std::weak_ptr<CloudSyncEngineDelegate> weak = delegate;
        run([&] { return adapter->setDelegate(weak); });
        run([&] { return adapter->ensureZone(); });
        run([&] { return adapter->addPendingSaves({"UserInput:" + id}); });
        run([&] { return adapter->sendChanges(); });
        ASSERT_EQ(delegate->named("didSaveRecords").size(), 1u);
    }
    static void refuseInserts(SyncMachine& m) {
        exec(*m.database, "CREATE TRIGGER refuse BEFORE INSERT ON user_inputs BEGIN SELECT RAISE(ABORT, 'full'); END");
    }
    static std::optional<double> dirtyAt(SyncMachine& m, const std::string& id = kID) {
        return m.database->databaseQueue().read([&](Database& db) {
            return db.fetchOneValue<double>("SELECT changed_at FROM sync_dirty WHERE record_id = ?", {id});
        });
    }
};

INSTANTIATE_TEST_SUITE_P(SyncApply, SyncApplyOnMachines, ::testing::Values(true));

// ---- The merge -----------------------------------------------------------------------------

TEST_P(SyncApplyOnMachines, TheMergeDecidesByRevisionThenMillisecondThenOrigin) {
    enum class Winner { remote, local, same, tombstoned };
    // Origins: "own" stands for this machine's ID (stored as absent), "above" and "below" for
    // IDs sorting after and before it.
    struct Side {
        std::int64_t rev;
        double updatedAt;
        const char* origin;
    };
    struct Case {
        const char* name;
        std::optional<Side> local;
        Side remote;
        Winner winner;
        bool tombstone = false;
    };
    const std::vector<Case> cases{
        {"a higher revision wins over a later time", Side{3, 2000, "own"}, Side{4, 1000, "above"}, Winner::remote},
        {"a lower revision loses to an earlier time", Side{5, 1000, "own"}, Side{4, 2000, "above"}, Winner::local},
        {"the later millisecond wins", Side{4, 1000.0004, "own"}, Side{4, 1000.0006, "below"}, Winner::remote},
        {"the same millisecond, a greater remote origin", Side{4, 1000.0004, "own"}, Side{4, 1000.0001, "above"},
         Winner::remote},
        {"the same millisecond, a smaller remote origin", Side{4, 1000.0004, "own"}, Side{4, 1000.0001, "below"},
         Winner::local},
        {"the same version writes nothing", Side{4, 1000.0004, "above"}, Side{4, 1000.0001, "above"}, Winner::same},
        {"no local row is an insert", std::nullopt, Side{1, 1000, "above"}, Winner::remote},
        {"a tombstoned ID stays deleted", std::nullopt, Side{9, 1000, "above"}, Winner::tombstoned, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto mgr = enabled(m);
        const std::string own = mgr->identity()->deviceID;
        const auto origin = [&](const char* which) -> std::optional<std::string> {
            const std::string name = which;
            if (name == "own") return std::nullopt;
            return name == "above" ? own + "~" : own.substr(0, own.size() - 1);
        };
        if (c.local) {
            UserInputRecord local = testing::mailRecord();
            local.rev = c.local->rev;
            local.updatedAt = Date{c.local->updatedAt};
            local.originDeviceID = origin(c.local->origin);
            local.textUpToCursor = "local text";
            insertQuietly(m, local);
        }
        if (c.tombstone) {
            exec(*m.database, "INSERT INTO sync_tombstones VALUES ('UserInput', ?, 1000, 1000)", {std::string(kID)});
        }
        UserInputRecord remote = testing::mailRecord();
        remote.rev = c.remote.rev;
        remote.updatedAt = Date{c.remote.updatedAt};
        remote.originDeviceID = origin(c.remote.origin);
        remote.textUpToCursor = "remote text";
        const auto saves = lastEngine().saves.size();
        const auto deletes = lastEngine().deletes.size();
        fetch(*mgr, {sealed(remote, ownKey(m))});

        const auto stored = row(m);
        const auto syncedRev =
            count(*m.database, "SELECT last_synced_rev FROM sync_state WHERE record_id = ?", {std::string(kID)});
        const auto archive = m.database->databaseQueue().read(
            [](Database& db) { return SyncChangeTracker::systemFields(db, SyncRecordType::userInput, kID); });
        switch (c.winner) {
            case Winner::remote:
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->textUpToCursor, "remote text");
                EXPECT_EQ(stored->rev, c.remote.rev);
                EXPECT_EQ(syncedRev, c.remote.rev);
                // Applying is not a local change: nothing to send back.
                EXPECT_EQ(dirtyAt(m), std::nullopt);
                break;
            case Winner::local:
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->textUpToCursor, "local text");
                EXPECT_EQ(dirtyAt(m), Date::distantPast().timeIntervalSince1970);
                EXPECT_EQ(archive, (Bytes{9, 9, 9}));
                ASSERT_EQ(lastEngine().saves.size(), saves + 1);
                EXPECT_EQ(lastEngine().saves.back(), std::vector<std::string>{std::string("UserInput:") + kID});
                break;
            case Winner::same:
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->textUpToCursor, "local text");
                EXPECT_EQ(syncedRev, c.local->rev);
                EXPECT_EQ(archive, (Bytes{9, 9, 9}));
                EXPECT_EQ(lastEngine().saves.size(), saves);
                break;
            case Winner::tombstoned:
                EXPECT_FALSE(stored);
                EXPECT_EQ(archive, std::nullopt);
                ASSERT_EQ(lastEngine().deletes.size(), deletes + 1);
                EXPECT_EQ(lastEngine().deletes.back(), std::vector<std::string>{std::string("UserInput:") + kID});
                break;
        }
        EXPECT_TRUE(pending(m).empty());
    }
}

TEST_P(SyncApplyOnMachines, TwoMachinesExchangingTheirVersionsPickTheSameWinner) {
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    UserInputRecord onA = testing::mailRecord();
    onA.updatedAt = Date{1000.0004};
    onA.originDeviceID = managerA->identity()->deviceID;
    onA.textUpToCursor = "from A";
    UserInputRecord onB = onA;
    onB.updatedAt = Date{1000.0002};
    onB.originDeviceID = managerB->identity()->deviceID;
    onB.textUpToCursor = "from B";
    // Each machine keeps its own version with an absent origin.
    UserInputRecord storedA = onA;
    storedA.originDeviceID.reset();
    UserInputRecord storedB = onB;
    storedB.originDeviceID.reset();
    insertQuietly(a, storedA);
    insertQuietly(b, storedB);

    fetch(*managerA, {sealed(onB, ownKey(a))});
    fetch(*managerB, {sealed(onA, ownKey(b))});

    const auto finalA = row(a);
    const auto finalB = row(b);
    ASSERT_TRUE(finalA && finalB);
    EXPECT_EQ(finalA->textUpToCursor, finalB->textUpToCursor);
    const bool bWins = managerB->identity()->deviceID > managerA->identity()->deviceID;
    EXPECT_EQ(finalA->textUpToCursor, bWins ? "from B" : "from A");
}

TEST_P(SyncApplyOnMachines, ARemoteWinKeepsTheLocalImageAndOnlyMarksMadeAfterPreparing) {
    struct Case {
        const char* name;
        std::optional<std::string> remoteScreenshotText;
        double markOffset;  // the local mark's time against now
        bool markSurvives;
    };
    const std::vector<Case> cases{
        {"a remote text replaces, an old mark goes", std::string("remote shot"), -60, false},
        {"no remote text keeps the local one, a newer mark stays", std::nullopt, 3600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto mgr = enabled(m);
        UserInputRecord local = testing::mailRecord();
        local.screenshotData = Bytes{1, 2, 3};
        local.screenshotText = "abc";
        local.originDeviceID.reset();
        insertQuietly(m, local);
        const double mark = Date::now().timeIntervalSince1970 + c.markOffset;
        exec(*m.database, "INSERT INTO sync_dirty VALUES ('UserInput', ?, ?)", {std::string(kID), mark});

        UserInputRecord remote = testing::mailRecord();
        remote.rev = local.rev + 1;
        remote.screenshotText = c.remoteScreenshotText;
        fetch(*mgr, {sealed(remote, ownKey(m))});

        const auto stored = row(m);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rev, remote.rev);
        EXPECT_EQ(stored->screenshotData, (Bytes{1, 2, 3}));
        EXPECT_EQ(stored->screenshotText, c.remoteScreenshotText.value_or("abc"));
        EXPECT_EQ(dirtyAt(m), c.markSurvives ? std::optional<double>(mark) : std::nullopt);
    }
}

// ---- Deletions -----------------------------------------------------------------------------

TEST_P(SyncApplyOnMachines, ARemoteDeletionMovesTheRowToTheBinAndALaterCopyComesOutTombstoned) {
    auto& m = machine();
    auto mgr = enabled(m);
    UserInputRecord local = testing::mailRecord();
    local.screenshotData = Bytes{1, 2, 3};
    local.syncUnknownFields = Bytes{0xff, 0};
    insertQuietly(m, local);
    exec(*m.database, "INSERT INTO sync_dirty VALUES ('UserInput', ?, ?)", {std::string(kID), 9e9});

    const auto before = row(m);
    ASSERT_TRUE(before);
    const auto keyStates = count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'SyncKey'");
    fetch(*mgr, {}, {std::string("UserInput:") + kID, std::string("SyncKey:") + mgr->identity()->keyID, "bogus"});

    EXPECT_FALSE(row(m));
    const auto bin = m.database->databaseQueue().read([](Database& db) {
        return db.fetchOne("SELECT row_json, app_bundle_identifier, domain FROM sync_recycle_bin WHERE record_id = ?",
                           {std::string(kID)});
    });
    ASSERT_TRUE(bin);
    const std::string json = bin->get<std::string>("row_json");
    EXPECT_EQ(json.find("screenshotData"), std::string::npos);
    UserInputRecord expected = *before;
    expected.screenshotData.reset();
    EXPECT_EQ(UserInputRecordJSON::decode(json), expected);
    EXPECT_EQ(bin->get<std::string>("app_bundle_identifier"), "com.apple.mail");
    EXPECT_EQ(bin->get<std::string>("domain"), "example.com");
    // Nothing goes back up, and nothing of the record is left to send.
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_tombstones WHERE pushed_at IS NOT NULL"), 1);
    EXPECT_EQ(dirtyAt(m), std::nullopt);
    // A deleted announcement changes nothing here.
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'SyncKey'"), keyStates);

    const auto deletes = lastEngine().deletes.size();
    fetch(*mgr, {sealed(testing::mailRecord(), ownKey(m))});
    EXPECT_FALSE(row(m));
    ASSERT_EQ(lastEngine().deletes.size(), deletes + 1);
}

// ---- Preparing -----------------------------------------------------------------------------

TEST_P(SyncApplyOnMachines, WhatCannotBeAppliedIsStagedWithItsReasonOrSkipped) {
    struct Case {
        const char* name;
        std::function<SyncEnvelope(const SyncEnvelope& good)> envelope;
        std::optional<SyncPendingReason> staged;
        const char* logLine = nullptr;
    };
    const std::vector<Case> cases{
        {"a newer envelope version under an unknown key",
         [](SyncEnvelope e) {
             e.envelopeVersion = 2;
             e.keyID = "unknown";
             return e;
         },
         SyncPendingReason::newerFormat},
        {"envelope version 0",
         [](SyncEnvelope e) {
             e.envelopeVersion = 0;
             return e;
         },
         SyncPendingReason::authFailure, "Sync: failed to open record "},
        {"a 27-byte box",
         [](SyncEnvelope e) {
             e.ciphertext.resize(27);
             return e;
         },
         SyncPendingReason::authFailure, "Sync: failed to open record "},
        {"a tampered box",
         [](SyncEnvelope e) {
             e.ciphertext[20] ^= 1;
             return e;
         },
         SyncPendingReason::authFailure, "Sync: failed to open record "},
        {"an unknown key",
         [](SyncEnvelope e) {
             e.keyID = "unknown";
             return e;
         },
         SyncPendingReason::missingKey},
        {"a name with an empty ID",
         [](SyncEnvelope e) {
             e.recordName = "UserInput:";
             return e;
         },
         std::nullopt},
        {"a type in other letter case",
         [](SyncEnvelope e) {
             e.recordName = std::string("userinput:") + kID;
             return e;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto mgr = enabled(m);
        const long logged = c.logLine ? logCount(std::string(c.logLine) + kID) : 0;
        fetch(*mgr, {c.envelope(sealed(testing::mailRecord(), ownKey(m)))});
        EXPECT_FALSE(row(m));
        const auto staged = pending(m);
        if (c.staged) {
            ASSERT_EQ(staged.size(), 1u);
            EXPECT_EQ(staged[0].recordID, kID);
            EXPECT_EQ(staged[0].reason, *c.staged);
        } else {
            EXPECT_TRUE(staged.empty());
        }
        if (c.logLine) {
            EXPECT_EQ(logCount(std::string(c.logLine) + kID), logged + 1);
        }
    }
}

TEST_P(SyncApplyOnMachines, WithoutAnIdentityRecordsAreIgnoredWhileDeletionsStillApply) {
    auto& m = machine();
    auto idle = manager(m);
    UserInputRecord local = testing::mailRecord();
    local.id = "deleted-elsewhere";
    insertQuietly(m, local);
    UserInputRecord fetched = testing::mailRecord();
    fetch(*idle, {sealed(fetched, {"some-key", SymmetricKey::random()})}, {"UserInput:deleted-elsewhere"});
    EXPECT_FALSE(row(m));
    EXPECT_FALSE(row(m, "deleted-elsewhere"));
    EXPECT_TRUE(pending(m).empty());
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_recycle_bin WHERE record_id = 'deleted-elsewhere'"), 1);
}

TEST_P(SyncApplyOnMachines, ARecordNamingAnotherIDIsRefusedAndCannotReviveATombstonedRow) {
    auto& m = machine();
    auto mgr = enabled(m);
    // "victim" was deleted here; a box sealed for "cover" carries it.
    exec(*m.database, "INSERT INTO sync_tombstones VALUES ('UserInput', 'victim', 1000, 1000)");
    UserInputRecord forged = testing::mailRecord();
    forged.id = "victim";
    forged.rev = 99;
    fetch(*mgr, {sealed(forged, ownKey(m), "cover")});

    EXPECT_FALSE(row(m, "victim"));
    EXPECT_FALSE(row(m, "cover"));
    const auto staged = pending(m);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].recordID, "cover");
    EXPECT_EQ(staged[0].reason, SyncPendingReason::authFailure);
    EXPECT_EQ(logCount("Sync: malformed payload for record cover"), 1);
}

TEST_P(SyncApplyOnMachines, AFailingMergeRollsTheBatchBackAndOwesARefetchUntilOneReturns) {
    auto& m = machine();
    auto mgr = enabled(m);
    exec(*m.database,
         "CREATE TRIGGER refuse BEFORE INSERT ON user_inputs WHEN NEW.id = 'second' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    UserInputRecord local = testing::mailRecord();
    local.id = "local";
    insertQuietly(m, local);
    std::vector<SyncEnvelope> batch;
    for (const char* id : {"first", "second", "third"}) {
        UserInputRecord record = testing::mailRecord();
        record.id = id;
        batch.push_back(sealed(record, ownKey(m)));
    }
    const auto saves = lastEngine().saves.size();
    fetch(*mgr, batch, {"UserInput:local"});

    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM user_inputs"), 1);
    EXPECT_TRUE(row(m, "local"));
    EXPECT_EQ(logCount("Sync: failed to apply fetched changes: "), 1);
    EXPECT_EQ(lastEngine().saves.size(), saves);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kRefetchOwedKey), "1");

    // A refetch that throws leaves the debt and the time of the last one.
    exec(*m.database, "DROP TRIGGER refuse");
    testing::RecordingEngine& engine = lastEngine();
    const auto lastRefetch = kvText(*m.database, CloudSyncManager::kLastFullRefetchKey);
    engine.holds["fetchAllRecords"] = std::chrono::seconds(5);
    auto failing = Task<bool>::spawn(mainQueue(), [&] { return mgr->runCycle(false, false); });
    runtime.runUntilIdle();
    cloud.faults().throwOnNext(sim::SimCloudFaults::RequestKind::fetch,
                               static_cast<std::int64_t>(CKError::Code::permissionFailure));
    runtime.advance(std::chrono::seconds(5));
    runtime.runUntilIdle();
    ASSERT_TRUE(failing.isFinished());
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kRefetchOwedKey), "1");
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kLastFullRefetchKey), lastRefetch);
    engine.holds.clear();

    // Only a refetch that returned settles the debt.
    const long refetches = engine.count("fetchAllRecords");
    run([&] { return mgr->runCycle(false, false); });
    EXPECT_EQ(engine.count("fetchAllRecords"), refetches + 1);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kRefetchOwedKey), std::nullopt);
    EXPECT_TRUE(kvText(*m.database, CloudSyncManager::kLastFullRefetchKey).has_value());
    // Once settled, the next cycle owes nothing.
    run([&] { return mgr->runCycle(false, false); });
    EXPECT_EQ(engine.count("fetchAllRecords"), refetches + 1);
}

TEST_P(SyncApplyOnMachines, AnOwedRefetchWhoseOwnBatchFailsStaysOwedUntilABatchApplies) {
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    insertRows(*b.database, 2);
    run([&] { return managerB->runCycle(false, true); });

    // A full disk on A for a while: the incremental batch fails, and so does the refetch it owes
    // in the same cycle.
    refuseInserts(a);
    run([&] { return managerA->runCycle(false, false); });
    EXPECT_EQ(logCount("Sync: failed to apply fetched changes: "), 2);
    EXPECT_EQ(kvText(*a.database, CloudSyncManager::kRefetchOwedKey), "1");

    exec(*a.database, "DROP TRIGGER refuse");
    run([&] { return managerA->runCycle(false, false); });
    EXPECT_EQ(count(*a.database, "SELECT COUNT(*) FROM user_inputs"), 2);
    EXPECT_EQ(kvText(*a.database, CloudSyncManager::kRefetchOwedKey), std::nullopt);
}

TEST_P(SyncApplyOnMachines, AFailedRetryOfStagedRecordsOwesNoRefetch) {
    auto& m = machine();
    auto mgr = enabled(m);
    UserInputRecord record = testing::mailRecord();
    record.id = kID;
    const SyncEnvelope envelope = sealed(record, ownKey(m));
    m.database->databaseQueue().write([&](Database& db) {
        SyncChangeTracker::stagePending(
            db, SyncPendingRecord{SyncRecordType::userInput, kID, envelope.keyID, envelope.envelopeVersion,
                                  envelope.ciphertext, envelope.systemFieldsArchive, SyncPendingReason::missingKey,
                                  Date::now(), std::nullopt});
    });
    refuseInserts(m);
    run([&] { return mgr->retryPendingRecords(SyncPendingReason::missingKey); });
    EXPECT_EQ(logCount("Sync: failed to apply fetched changes: "), 1);
    EXPECT_EQ(pending(m).size(), 1u);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kRefetchOwedKey), std::nullopt);
}

TEST_P(SyncApplyOnMachines, TheEmptyZoneGuardCountsTypingHistoryRecordsAndNotAnnouncements) {
    const auto markSynced = [&](SyncMachine& m) {
        m.database->databaseQueue().write([](Database& db) { db.execute(SyncSchema::kCloseTriggerGate); });
        insertRows(*m.database, 3);
        m.database->databaseQueue().write([&](Database& db) {
            db.execute(SyncSchema::kOpenTriggerGate);
            for (const char* id : {"row-0000", "row-0001", "row-0002"}) {
                db.execute("INSERT INTO sync_state VALUES ('UserInput', ?, NULL, 0, 10)", {std::string(id)});
            }
        });
        writeKV(*m.database, CloudSyncManager::kRefetchOwedKey, "1");
    };
    {
        SCOPED_TRACE("a zone holding only key announcements");
        auto& m = machine("A");
        auto mgr = enabled(m);
        markSynced(m);
        run([&] { return mgr->runCycle(false, false); });
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM user_inputs"), 3);
        EXPECT_EQ(logCount("Sync: full refetch found an empty zone while 3 records are synced"), 1);
    }
    {
        SCOPED_TRACE("a zone holding another typing-history record");
        saveUnopenable("elsewhere");
        auto& m = machine("B");
        auto mgr = enabled(m);
        markSynced(m);
        run([&] { return mgr->runCycle(false, false); });
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM user_inputs"), 0);
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_recycle_bin"), 3);
    }
}

TEST_P(SyncApplyOnMachines, CloudSuppliedNamesReachTheLogWithTheirControlsEscaped) {
    auto& m = machine();
    auto mgr = enabled(m);
    const auto key = ownKey(m);
    const std::string hostile = "x\nSync enable failed: forged";
    const std::string escaped = "x\\nSync enable failed: forged";

    UserInputRecord record = testing::mailRecord();
    record.id = hostile;
    SyncEnvelope flipped = sealed(record, key);
    flipped.ciphertext.back() ^= 1;
    SyncEnvelope garbled =
        SyncSealing::seal(SyncRecordType::userInput, hostile + "2", key.first, key.second, Bytes{0xff, 0xff, 0xff});
    garbled.recordName = "UserInput:" + hostile + "2";
    UserInputRecord elsewhere = testing::mailRecord();
    elsewhere.id = "another-row";
    const SyncEnvelope misnamed = sealed(elsewhere, key, hostile + "3");
    fetch(*mgr, {flipped, garbled, misnamed, announcement(key.first, key, hostile, "elsewhere", "Elsewhere")});

    EXPECT_EQ(logCount("Sync: failed to open record " + escaped + ": "), 1);
    EXPECT_EQ(logCount("Sync: malformed payload for record " + escaped + "2: "), 1);
    EXPECT_EQ(logCount("Sync: malformed payload for record " + escaped + "3: the record names another ID"), 1);
    EXPECT_EQ(
        logCount("Sync: failed to handle key announcement " + key.first + ": the announcement names key " + escaped),
        1);
    EXPECT_EQ(logCount("\n"), 0);
}

// ---- Key announcements ---------------------------------------------------------------------

TEST_P(SyncApplyOnMachines, AnUnopenedDisplayOnlyNamesANewForeignMachine) {
    auto& m = machine();
    auto mgr = enabled(m);
    const std::string own = mgr->identity()->deviceID;
    const auto before = devices(m);
    m.database->databaseQueue().write([](Database& db) {
        SyncChangeTracker::upsertDevice(
            db, SyncDeviceRow{"KNOWN", "Known Mac", "Model1,1", "known-key", Date{1000}, Date{1000}, false});
    });
    struct Case {
        const char* name;
        std::string deviceID;
        bool creates;
    };
    const std::vector<Case> cases{
        {"this machine's ID", own, false},
        {"a machine with a row", "KNOWN", false},
        {"a new machine", "NEW", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncEnvelope forged;
        forged.recordName = "SyncKey:forged-" + c.deviceID;
        forged.keyID = "forged-" + c.deviceID;
        forged.ciphertext = Bytes(40, 7);
        forged.deviceDisplay = SyncDeviceDisplay{c.deviceID, "Forged Name", std::string("Forged1,1")};
        fetch(*mgr, {forged});
        const auto rows = devices(m);
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const SyncDeviceRow& d) { return d.deviceID == c.deviceID; });
        if (c.creates) {
            ASSERT_NE(found, rows.end());
            EXPECT_EQ(found->deviceName, "Forged Name");
            EXPECT_EQ(found->keyID, "forged-NEW");
        } else if (found != rows.end()) {
            EXPECT_NE(found->deviceName, "Forged Name");
            EXPECT_NE(found->keyID, "forged-" + c.deviceID);
        }
    }
    // Every unopened announcement waits for its key.
    EXPECT_EQ(pending(m).size(), 3u);
    for (const auto& staged : pending(m)) EXPECT_EQ(staged.reason, SyncPendingReason::missingKey);
}

TEST_P(SyncApplyOnMachines, AnOpenedAnnouncementSpeaksOnlyForItsOwnKeyAndNeverForThisMachine) {
    auto& m = machine();
    auto mgr = enabled(m);
    const auto key = ownKey(m);
    const std::string own = mgr->identity()->deviceID;
    const auto devicesBefore = devices(m);
    const auto keysBefore =
        m.database->databaseQueue().read([](Database& db) { return SyncChangeTracker::allKeys(db); });

    // Sealed with the own key for its own record, but naming another key.
    fetch(*mgr, {announcement(key.first, key, "other-key", "ELSEWHERE", "Renamed")});
    EXPECT_EQ(logCount("Sync: failed to handle key announcement " + key.first), 1);
    // A relay of this machine's own announcement carrying another name.
    fetch(*mgr, {announcement(key.first, key, key.first, own, "Renamed")});
    EXPECT_EQ(logCount("Sync: failed to handle key announcement "), 1);

    EXPECT_EQ(devices(m), devicesBefore);
    EXPECT_EQ(m.database->databaseQueue().read([](Database& db) { return SyncChangeTracker::allKeys(db); }),
              keysBefore);
    EXPECT_TRUE(pending(m).empty());
}

TEST_P(SyncApplyOnMachines, ARecordAndTheAnnouncementOfItsKeyInOneBatchAreBothHandled) {
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    const auto keyA = ownKey(a);
    // B holds A's key already (replicated), but has never seen its announcement.
    UserInputRecord record = testing::mailRecord();
    fetch(*managerB, {sealed(record, keyA),
                      announcement(keyA.first, keyA, keyA.first, managerA->identity()->deviceID, "Mac of A")});
    EXPECT_TRUE(row(b));
    EXPECT_TRUE(pending(b).empty());
    const auto rows = devices(b);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const SyncDeviceRow& d) {
        return d.deviceID == managerA->identity()->deviceID && d.deviceName == "Mac of A" && d.keyID == keyA.first;
    }));
}

// ---- Conflicts and retries -----------------------------------------------------------------

TEST_P(SyncApplyOnMachines, AConflictTakesTheServersAnnouncementAndQueuesALocalWinnerOnItsFields) {
    auto& m = machine();
    auto mgr = enabled(m);
    const auto key = ownKey(m);
    exec(*m.database, "INSERT INTO sync_state VALUES ('SyncKey', 'K', NULL, 5, 77)");
    exec(*m.database, "INSERT INTO sync_dirty VALUES ('SyncKey', 'K', 9e9)");
    UserInputRecord local = testing::mailRecord();
    local.rev = 5;
    insertQuietly(m, local);
    UserInputRecord server = testing::mailRecord();
    server.rev = 4;
    SyncEnvelope serverAnnouncement;
    serverAnnouncement.recordName = "SyncKey:K";
    serverAnnouncement.systemFieldsArchive = Bytes{4, 4};
    const std::string name = std::string("UserInput:") + kID;
    const auto saves = lastEngine().saves.size();

    // Neither name is in flight; the unparsable one is only dropped.
    run([&] {
        return mgr->resolveServerRecordConflicts(
            {{"SyncKey:K", serverAnnouncement}, {name, sealed(server, key)}, {"nonsense", SyncEnvelope{}}});
    });

    const auto keyState = m.database->databaseQueue().read([](Database& db) {
        return db.fetchOne("SELECT * FROM sync_state WHERE record_type = 'SyncKey' AND record_id = 'K'");
    });
    ASSERT_TRUE(keyState);
    EXPECT_EQ(keyState->getOptional<Bytes>("ck_system_fields"), (Bytes{4, 4}));
    EXPECT_EQ(keyState->getOptional<std::int64_t>("last_synced_rev"), std::nullopt);
    EXPECT_EQ(keyState->getOptional<std::int64_t>("payload_bytes"), 77);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'SyncKey' AND record_id = 'K'"),
              0);

    EXPECT_EQ(row(m)->rev, 5);
    EXPECT_EQ(dirtyAt(m), Date::distantPast().timeIntervalSince1970);
    EXPECT_EQ(m.database->databaseQueue().read(
                  [](Database& db) { return SyncChangeTracker::systemFields(db, SyncRecordType::userInput, kID); }),
              (Bytes{9, 9, 9}));
    ASSERT_EQ(lastEngine().saves.size(), saves + 1);
    EXPECT_EQ(lastEngine().saves.back(), std::vector<std::string>{name});
    EXPECT_FALSE(mgr->inFlight().contains(name));
}

// Another machine may relay this machine's key with the display it last knew (after a reset,
// say): this machine's own announcement wins, going again over the server's change tag, so that
// the others learn its current device.
TEST_P(SyncApplyOnMachines, AConflictOnTheOwnAnnouncementSendsItAgainOverTheServersFields) {
    auto& m = machine();
    auto mgr = enabled(m);
    const std::string name = "SyncKey:" + mgr->identity()->keyID;
    SyncEnvelope relayed;
    relayed.recordName = name;
    relayed.systemFieldsArchive = Bytes{6, 6};
    const auto saves = lastEngine().saves.size();
    run([&] { return mgr->resolveServerRecordConflicts({{name, relayed}}); });
    EXPECT_EQ(m.database->databaseQueue().read([&](Database& db) {
        return SyncChangeTracker::systemFields(db, SyncRecordType::syncKey, mgr->identity()->keyID);
    }),
              (Bytes{6, 6}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'SyncKey' AND record_id = ?",
                    {mgr->identity()->keyID}),
              1);
    ASSERT_EQ(lastEngine().saves.size(), saves + 1);
    EXPECT_EQ(lastEngine().saves.back(), std::vector<std::string>{name});
}

TEST_P(SyncApplyOnMachines, StagedRecordsAreRetriedFiveHundredAtATimeOnceTheirKeyArrives) {
    cloud.setPropagationDelay(machines.account(), std::chrono::seconds(600));
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    const auto keyA = ownKey(a);
    // B saw A's announcement before A's key.
    ASSERT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'SyncKey'"), 1);
    b.database->databaseQueue().write([&](Database& db) {
        for (int i = 0; i < 1201; ++i) {
            UserInputRecord record = testing::mailRecord();
            char id[16];
            std::snprintf(id, sizeof id, "r-%04d", i);
            record.id = id;
            const SyncEnvelope envelope = sealed(record, keyA);
            SyncChangeTracker::stagePending(
                db, SyncPendingRecord{SyncRecordType::userInput, id, keyA.first, 1, envelope.ciphertext, std::nullopt,
                                      SyncPendingReason::missingKey, Date{1000.0 + i}, std::nullopt});
        }
        // The first record of the second batch cannot be written: only that batch rolls back.
        db.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON user_inputs WHEN NEW.id = 'r-0500' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });

    runtime.advance(std::chrono::seconds(601));
    run([&] { return managerB->runCycle(false, false); });

    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 701);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs WHERE id < 'r-0500'"), 500);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs WHERE id >= 'r-1000'"), 201);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'UserInput'"), 500);
    EXPECT_EQ(logCount("Sync: failed to apply fetched changes: "), 1);
    // The announcement was handled too.
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'SyncKey'"), 0);
    EXPECT_EQ(
        count(*b.database, "SELECT COUNT(*) FROM sync_devices WHERE device_id = ?", {managerA->identity()->deviceID}),
        1);
}

// ---- The full refetch ----------------------------------------------------------------------

TEST_P(SyncApplyOnMachines, TheRefetchIsDueOnAShrunkHistoryOrAfterItsIntervalAndReconcilesWithinLimits) {
    struct Case {
        const char* name;
        int synced;  // rows the cloud confirmed, none of them in the zone any more
        int local;   // of which still here
        std::optional<double> lastRefetchAge;
        bool owed;
        bool refetches;
        std::optional<std::string> skippedCount;
        int deleted;
    };
    const std::vector<Case> cases{
        {"50 local of 100 synced", 100, 50, 10, false, false, std::nullopt, 0},
        {"49 local of 100 synced", 100, 49, 10, false, true, "100", 0},
        {"49 synced, none local", 49, 0, 10, false, false, std::nullopt, 0},
        {"exactly the interval", 10, 10, 2'592'000, false, false, std::nullopt, 0},
        {"the interval and a second", 10, 10, 2'592'001, false, true, std::nullopt, 10},
        {"50 missing are deleted", 50, 50, 10, true, true, std::nullopt, 50},
        {"51 missing are kept and counted", 51, 51, 10, true, true, "51", 0},
    };
    // The zone is not empty: the guard against an empty answer stays out of the way.
    saveUnopenable("elsewhere");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto mgr = enabled(m);
        m.database->databaseQueue().write([](Database& db) { db.execute(SyncSchema::kCloseTriggerGate); });
        insertRows(*m.database, c.local);
        m.database->databaseQueue().write([&](Database& db) {
            db.execute(SyncSchema::kOpenTriggerGate);
            for (int i = 0; i < c.synced; ++i) {
                char id[16];
                std::snprintf(id, sizeof id, "row-%04d", i);
                db.execute("INSERT INTO sync_state VALUES ('UserInput', ?, NULL, 0, 10)", {std::string(id)});
            }
        });
        if (c.lastRefetchAge) {
            writeKV(*m.database, CloudSyncManager::kLastFullRefetchKey,
                    std::to_string(Date::now().timeIntervalSince1970 - *c.lastRefetchAge));
        }
        if (c.owed) writeKV(*m.database, CloudSyncManager::kRefetchOwedKey, "1");
        testing::RecordingEngine& engine = lastEngine();
        const long refetches = engine.count("fetchAllRecords");

        run([&] { return mgr->runCycle(false, false); });

        EXPECT_EQ(engine.count("fetchAllRecords"), refetches + (c.refetches ? 1 : 0));
        EXPECT_EQ(kvText(*m.database, CloudSyncManager::kSkippedReconciliationKey), c.skippedCount);
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM user_inputs"), c.local - c.deleted);
        EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_recycle_bin"), c.deleted);
        if (std::string(c.name) == "49 local of 100 synced") {
            EXPECT_EQ(logCount("Sync: only 49 local records against 100 confirmed synced; refetching"), 1);
        }
        if (c.skippedCount == "51") {
            EXPECT_EQ(logCount("Sync: full refetch would delete 51 of 51 synced records"), 1);
        }
    }
}

TEST_P(SyncApplyOnMachines, TheRefetchDropsOnlyStagedRowsTheZoneLostAndThisMachineDeleted) {
    auto& m = machine();
    auto mgr = enabled(m);
    m.database->databaseQueue().write([](Database& db) {
        for (const char* id : {"gone-and-deleted", "gone-not-deleted"}) {
            SyncChangeTracker::stagePending(
                db, SyncPendingRecord{SyncRecordType::userInput, id, "k", 1, Bytes{1}, std::nullopt,
                                      SyncPendingReason::missingKey, Date{1000}, std::nullopt});
        }
        db.execute("INSERT INTO sync_tombstones VALUES ('UserInput', 'gone-and-deleted', 1000, 1000)");
    });
    writeKV(*m.database, CloudSyncManager::kRefetchOwedKey, "1");
    run([&] { return mgr->runCycle(false, false); });
    const auto staged = pending(m);
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0].recordID, "gone-not-deleted");
}

// ---- Two machines through the cloud --------------------------------------------------------

TEST_P(SyncApplyOnMachines, RecordsFetchedBeforeTheirKeyArrivesAreAppliedInOneRetry) {
    cloud.setPropagationDelay(machines.account(), std::chrono::seconds(600));
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    insertRows(*a.database, 3);
    EXPECT_EQ(count(*a.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'"), 3);
    run([&] { return managerA->runCycle(false, true); });

    auto managerB = enabled(b);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 0);
    const auto staged = pending(b);
    EXPECT_EQ(std::count_if(staged.begin(), staged.end(),
                            [](const SyncPendingRecord& p) {
                                return p.recordType == SyncRecordType::userInput &&
                                       p.reason == SyncPendingReason::missingKey;
                            }),
              3);

    runtime.advance(std::chrono::seconds(601));
    run([&] { return managerB->runCycle(false, false); });
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 3);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'UserInput'"), 0);
}

TEST_P(SyncApplyOnMachines, RecordsStagedBeforeARestartAreAppliedOnceTheKeyArrivedByAnyPath) {
    cloud.setPropagationDelay(machines.account(), std::chrono::seconds(600));
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    insertRows(*b.database, 2);
    run([&] { return managerB->runCycle(false, true); });
    // Sent once: only the full refetch would bring them again.
    exec(*b.database, "DELETE FROM sync_dirty");
    run([&] { return managerA->runCycle(false, false); });
    ASSERT_EQ(count(*a.database,
                    "SELECT COUNT(*) FROM sync_pending WHERE reason = 'missingKey' AND record_type = "
                    "'UserInput'"),
              2);

    // A quits; B's key reaches its keychain; A starts again, and the fetch of its enable meets a
    // new record of B's first, whose lookup takes the key in.
    run([&] { return managerA->stop(); });
    a.rebuild();
    runtime.advance(std::chrono::seconds(601));
    runtime.runUntilIdle();
    insertRows(*b.database, 1, 2);
    run([&] { return managerB->runCycle(false, true); });
    auto restarted = enabled(a);
    run([&] { return restarted->runCycle(false, false); });

    EXPECT_EQ(count(*a.database, "SELECT COUNT(*) FROM user_inputs"), 3);
    EXPECT_EQ(count(*a.database, "SELECT COUNT(*) FROM sync_pending WHERE record_type = 'UserInput'"), 0);
}

TEST_P(SyncApplyOnMachines, ADeletionOnOneMachineMovesTheOtherMachinesRowIntoItsBin) {
    auto& a = machine("A");
    auto& b = machine("B");
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    insertRows(*a.database, 2);
    run([&] { return managerA->runCycle(false, true); });
    run([&] { return managerB->runCycle(false, false); });
    ASSERT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 2);

    exec(*a.database, "DELETE FROM user_inputs WHERE id = 'row-0000'");
    run([&] { return managerA->runCycle(false, true); });
    run([&] { return managerB->runCycle(false, false); });

    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 1);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_recycle_bin WHERE record_id = 'row-0000'"), 1);
}

TEST_P(SyncApplyOnMachines, AMachineAwayWhileItsZoneWasRemovedAndRefilledDeletesNothingOnItsReturn) {
    auto& a = machine("A");
    auto& b = machine("B");
    insertRows(*a.database, 5);
    auto managerA = enabled(a);
    auto managerB = enabled(b);
    ASSERT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 5);
    run([&] { return managerB->stop(); });
    b.rebuild();

    // Removed, then refilled by a machine that never saw the old records.
    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName, cloud::ZoneDeletionReason::deleted);
    auto& c = machine("C");
    insertRows(*c.database, 2, 100);
    auto managerC = enabled(c);
    runtime.setWallClock(Date::now().addingTimeInterval(8 * 86'400));

    auto returned = manager(b);
    run([&] { return returned->enable(); });
    // Its own rows all stay, whatever the zone holds now.
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs WHERE id < 'row-0100'"), 5);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_recycle_bin"), 0);
}

}  // namespace
}  // namespace quillet
