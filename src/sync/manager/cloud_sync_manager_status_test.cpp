// The status the settings show: counts of typing-history rows only, the stored numbers read
// strictly, the machines waiting for a key, and one summary per contributing machine.
#include <gtest/gtest.h>

#include <functional>

#include "sync/keys/sync_key_store.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/last_sync_date.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using testing::SyncMachine;

constexpr double kDay = 86'400;

class SyncStatus : public testing::SyncManagerFixture {
public:
    // One bookkeeping row of each kind for both record types.
    static void seedBothTypes(DatabaseManager& database) {
        database.databaseQueue().write([](Database& db) {
            for (const char* type : {"UserInput", "SyncKey"}) {
                db.execute("INSERT INTO sync_dirty VALUES (?, 'd1', 0)", {type});
                db.execute("INSERT INTO sync_dirty VALUES (?, 'd2', 5)", {type});
                db.execute("INSERT INTO sync_unsyncable VALUES (?, 'u1', 'tooLarge', NULL, 0)", {type});
                db.execute(
                    "INSERT INTO sync_state(record_type, record_id, last_synced_rev, payload_bytes) "
                    "VALUES (?, 's1', 1, 700)",
                    {type});
                db.execute(
                    "INSERT INTO sync_state(record_type, record_id, last_synced_rev, payload_bytes) "
                    "VALUES (?, 's2', 1, NULL)",
                    {type});
                int n = 0;
                for (const char* reason :
                     {"missingKey", "missingKey", "newerFormat", "authFailure", "authFailure", "authFailure"}) {
                    db.execute(
                        "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, reason, "
                        "fetched_at) VALUES (?, ?, 'k', x'00', ?, ?)",
                        {type, "p" + std::to_string(n++), reason, Date::now()});
                }
            }
        });
    }

    static void pendAnnouncement(DatabaseManager& database, const std::string& keyID, Date fetchedAt) {
        exec(database,
             "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, reason, fetched_at) "
             "VALUES ('SyncKey', ?, ?, x'00', 'missingKey', ?)",
             {keyID, keyID, fetchedAt});
    }
    static void device(DatabaseManager& database, const std::string& id, std::optional<std::string> name,
                       std::optional<std::string> keyID, Date firstSeen = Date{1'700'000'000}) {
        database.databaseQueue().write([&](Database& db) {
            SyncChangeTracker::upsertDevice(
                db, SyncDeviceRow{id, name, std::string("Model7,1"), keyID, firstSeen, Date{1'700'000'500}, false});
        });
    }
    // `count` typing-history rows from the origin (none: written here).
    static void rowsFrom(DatabaseManager& database, std::optional<std::string> origin, int count, int first) {
        database.databaseQueue().write([&](Database& db) {
            for (int i = first; i < first + count; ++i) {
                UserInputRecord record = testing::mailRecord();
                record.id = "row-" + std::to_string(i);
                record.originDeviceID = origin;
                insertRecord(db, record);
            }
        });
    }

    CloudSyncStatus status(CloudSyncManager& mgr) {
        return run([&] { return mgr.status(); });
    }
    std::vector<CloudSyncDeviceSummary> summaries(CloudSyncManager& mgr) {
        return run([&] { return mgr.deviceSummaries(); });
    }
};

INSTANTIATE_TEST_SUITE_P(SyncStatus, SyncStatus, ::testing::Values(true));

TEST_P(SyncStatus, CountsTypingHistoryRowsOnlyAndNeverKeyAnnouncements) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    seedBothTypes(*m.database);
    writeKV(*m.database, LastSyncDate::kKey, "1736154000.25");

    const CloudSyncStatus s = status(*mgr);
    EXPECT_EQ(s.state, State::disabled());
    EXPECT_EQ(s.dirtyCount, 2);
    EXPECT_EQ(s.pendingMissingKey, 2);
    EXPECT_EQ(s.pendingNewerFormat, 1);
    EXPECT_EQ(s.pendingDamaged, 3);
    EXPECT_EQ(s.unsyncable, 1);
    EXPECT_EQ(s.cloudRecordCount, 2);
    EXPECT_EQ(s.cloudByteCount, 700);
    EXPECT_EQ(s.lastSyncDate, Date{1736154000.25});
    // The two staged announcements name keys that no machine holds here: awaited, not counted.
    ASSERT_EQ(s.devicesAwaitingKeys.size(), 2u);
    EXPECT_EQ(s.devicesAwaitingKeys[0].keyID, "p0");
    EXPECT_EQ(s.devicesAwaitingKeys[0].deviceName, std::nullopt);
}

TEST_P(SyncStatus, TheStoredNumbersAreReadStrictly) {
    struct Case {
        std::optional<std::string> skipped;
        std::optional<std::int64_t> unapplied;
        std::optional<std::string> lastSync;
        std::optional<Date> lastSyncDate;
    };
    const std::vector<Case> cases = {
        {"51", 51, "1736154000", Date{1736154000}},
        {"+51", 51, "-5.5", Date{-5.5}},
        {" 51", std::nullopt, " 1736154000", std::nullopt},
        {"51 ", std::nullopt, "1736154000x", std::nullopt},
        {"5l", std::nullopt, "nan", std::nullopt},
        {"99999999999999999999", std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    SyncMachine& m = machine();
    auto mgr = manager(m);
    for (const Case& c : cases) {
        writeKV(*m.database, CloudSyncManager::kSkippedReconciliationKey, c.skipped.value_or(""));
        writeKV(*m.database, LastSyncDate::kKey, c.lastSync.value_or(""));
        if (!c.skipped)
            exec(*m.database, "DELETE FROM sync_kv WHERE key = ?", {CloudSyncManager::kSkippedReconciliationKey});
        if (!c.lastSync) exec(*m.database, "DELETE FROM sync_kv WHERE key = ?", {LastSyncDate::kKey});
        const CloudSyncStatus s = status(*mgr);
        EXPECT_EQ(s.unappliedDeletionCount, c.unapplied) << c.skipped.value_or("(none)");
        EXPECT_EQ(s.lastSyncDate, c.lastSyncDate) << c.lastSync.value_or("(none)");
    }
    // Bytes that are not UTF-8 read as absent too.
    exec(*m.database, "UPDATE sync_kv SET value = x'35FF' WHERE key = ?",
         {CloudSyncManager::kSkippedReconciliationKey});
    EXPECT_EQ(status(*mgr).unappliedDeletionCount, std::nullopt);
}

TEST_P(SyncStatus, AwaitedKeysAreNamedByTheirFirstDeviceAndOrderedByWaitingTime) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    const Date now = Date::now();
    // Fetched out of order; the 6-day wait alone is inside the 7-day grace.
    pendAnnouncement(*m.database, "key-six", now.addingTimeInterval(-6 * kDay));
    pendAnnouncement(*m.database, "key-eight", now.addingTimeInterval(-8 * kDay));
    pendAnnouncement(*m.database, "key-unknown", now.addingTimeInterval(-1 * kDay));
    device(*m.database, "dev-1", "Study iMac", "key-six", Date{1});
    device(*m.database, "dev-2", "Later claim", "key-six", Date{2});
    device(*m.database, "dev-3", std::nullopt, "key-eight");

    CloudSyncStatus s = status(*mgr);
    ASSERT_EQ(s.devicesAwaitingKeys.size(), 3u);
    EXPECT_EQ(s.devicesAwaitingKeys[0],
              (CloudSyncAwaitingDevice{"key-eight", std::nullopt, now.addingTimeInterval(-8 * kDay)}));
    EXPECT_EQ(s.devicesAwaitingKeys[1],
              (CloudSyncAwaitingDevice{"key-six", "Study iMac", now.addingTimeInterval(-6 * kDay)}));
    EXPECT_EQ(s.devicesAwaitingKeys[2].keyID, "key-unknown");
    EXPECT_TRUE(s.keyDeliveryLikelyBroken);

    exec(*m.database, "DELETE FROM sync_pending WHERE record_id = 'key-eight'");
    s = status(*mgr);
    EXPECT_EQ(s.devicesAwaitingKeys.size(), 2u);
    EXPECT_FALSE(s.keyDeliveryLikelyBroken);
}

TEST_P(SyncStatus, AnUnreadableDatabaseGivesTheStateWithZerosAndNoDevices) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    run([&] { return mgr->enable(); });
    ASSERT_EQ(mgr->state(), State::active());
    rowsFrom(*m.database, std::nullopt, 2, 0);
    writeKV(*m.database, CloudSyncManager::kSkippedReconciliationKey, "3");
    pendAnnouncement(*m.database, "key-x", Date::now());
    for (const char* table : {"sync_dirty", "sync_pending", "sync_devices"}) {
        exec(*m.database, std::string("DROP TABLE ") + table);
    }

    CloudSyncStatus expected;
    expected.state = State::active();
    EXPECT_EQ(status(*mgr), expected);
    EXPECT_TRUE(summaries(*mgr).empty());
}

TEST_P(SyncStatus, SummariesCountThisMacsRowsTogetherAndListOnlyContributingMachines) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    run([&] { return mgr->enable(); });
    ASSERT_TRUE(mgr->identity().has_value());
    const std::string thisID = mgr->identity()->deviceID;
    // An ID this machine used before its current one.
    writeKV(*m.database, SyncKeyStore::kRetiredDeviceIDsKey, "retired-id\n");

    rowsFrom(*m.database, std::nullopt, 1, 0);
    rowsFrom(*m.database, thisID, 1, 10);
    rowsFrom(*m.database, std::string("retired-id"), 1, 20);
    rowsFrom(*m.database, std::string("dev-big"), 5, 30);
    rowsFrom(*m.database, std::string("dev-nameless"), 2, 40);
    device(*m.database, "dev-big", "[Open](https://example.com)", std::nullopt);
    // Known, but neither contributed nor waited for: left out.
    device(*m.database, "dev-idle", "Idle Mac", "key-idle");
    // Contributed nothing yet, but two records wait for its key.
    device(*m.database, "dev-waiting", "Waiting Mac", "key-waiting");
    for (const char* id : {"w1", "w2"}) {
        exec(*m.database,
             "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, reason, fetched_at) "
             "VALUES ('UserInput', ?, 'key-waiting', x'00', 'missingKey', 0)",
             {id});
    }

    const std::vector<CloudSyncDeviceSummary> list = summaries(*mgr);
    ASSERT_EQ(list.size(), 4u);
    // This machine first although another contributed more; its own rows under any of its IDs.
    EXPECT_TRUE(list[0].isThisMac);
    EXPECT_EQ(list[0].deviceID, thisID);
    EXPECT_EQ(list[0].recordCount, 3);
    EXPECT_EQ(list[0].deviceModel, kModel);
    EXPECT_EQ(list[0].lastSeenAt, std::nullopt);
    // The name exactly as announced.
    EXPECT_EQ(list[1], (CloudSyncDeviceSummary{"dev-big", "[Open](https://example.com)", "Model7,1", 5, 0,
                                               Date{1'700'000'500}, false}));
    EXPECT_EQ(list[2],
              (CloudSyncDeviceSummary{"dev-nameless", "Another Mac", std::nullopt, 2, 0, std::nullopt, false}));
    EXPECT_EQ(list[3],
              (CloudSyncDeviceSummary{"dev-waiting", "Waiting Mac", "Model7,1", 0, 2, Date{1'700'000'500}, false}));
}

TEST_P(SyncStatus, WithoutAnIdentityThisMacIsListedNowhere) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    rowsFrom(*m.database, std::nullopt, 2, 0);
    rowsFrom(*m.database, std::string("dev-other"), 1, 10);

    const std::vector<CloudSyncDeviceSummary> list = summaries(*mgr);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].deviceID, "dev-other");
    EXPECT_FALSE(list[0].isThisMac);
}

}  // namespace
}  // namespace quillet
