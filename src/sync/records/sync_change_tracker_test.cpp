/*
 * Runs the static functions of SyncChangeTracker against a real SQLite file that is migrated
 * afresh for each fixture-based test. The database tests seed the sync tables, by raw SQL or
 * through the tracker itself, then call the tracker inside a read or write block of the queue and
 * compare what the tables or the return values hold. The tracker takes the Database handle from
 * its caller, so the transaction belongs to the caller, and one test relies on that to undo the
 * tracker's work. Name parsing and SQL assembly are checked without a database, as plain tables of
 * inputs and expected results.
 */
#include "sync/records/sync_change_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "storage/database_manager_internal.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/sqlite/database_queue.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// One row of sync_tombstones as the tests compare it. An empty pushedAt stands for NULL in
// pushed_at, meaning that the deletion has yet to be sent.
struct Tombstone {
    std::string type;
    std::string id;
    double deletedAt;
    std::optional<double> pushedAt;
    // Compares all four fields, with exact equality on the doubles, so expected times must be the
    // very values that were stored.
    friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

// GoogleTest picks this up to print rows when an expectation fails. It tells whether a row was
// pushed but leaves out the push time.
std::ostream& operator<<(std::ostream& out, const Tombstone& t) {
    return out << t.type << ":" << t.id << " at " << t.deletedAt << (t.pushedAt ? " pushed" : "");
}

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and
// database and no rows carry over.
class SyncChangeTrackerTest : public ::testing::Test {
protected:
    // The tables come from the registered migrations rather than from SQL written here, so the
    // tests run against the schema those migrations produce. This has to happen before the first
    // statement of a test.
    void SetUp() override {
        DatabaseMigrator migrator;
        database_manager_internal::registerMigrations(migrator);
        migrator.migrate(*queue);
    }

    // Inserts with raw SQL instead of stagePending so that the type and the reason can be text no
    // enum value stands for. Key 'k1' and fetch time 1.0 are fixed, and later expectations count
    // on both.
    void stage(const std::string& type, const std::string& id, const std::string& reason = "missingKey") {
        queue->write([&](Database& db) {
            db.execute(
                "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, reason, fetched_at) "
                "VALUES (?, ?, 'k1', x'00', ?, 1.0)",
                {type, id, reason});
        });
    }

    // Sorted by type and id so the result can be compared with a literal list, whatever order the
    // rows were written in. It opens its own read, so call it between the test's queue blocks, not
    // inside one.
    std::vector<Tombstone> tombstones() {
        return queue->read([](Database& db) {
            std::vector<Tombstone> out;
            db.forEachRow("SELECT * FROM sync_tombstones ORDER BY record_type, record_id", {}, [&](const Row& row) {
                out.push_back({row.get<std::string>("record_type"), row.get<std::string>("record_id"),
                               row.get<double>("deleted_at"), row.getOptional<double>("pushed_at")});
            });
            return out;
        });
    }

    // Gives "type:id" strings straight from the table, so rows whose reason can't be read as an
    // enum value show up here too.
    std::vector<std::string> staged() {
        return queue->read([](Database& db) {
            std::vector<std::string> out;
            db.forEachRow(
                "SELECT record_type, record_id FROM sync_pending ORDER BY record_type, record_id", {},
                [&](const Row& row) {
                    out.push_back(row.get<std::string>("record_type") + ":" + row.get<std::string>("record_id"));
                });
            return out;
        });
    }

    // Declaration order matters: the queue's initializer uses dir, so dir must come first. Members
    // are destroyed in reverse, which closes the queue before the directory object goes away.
    ManualRuntime runtime;
    testing::TempDir dir;
    std::unique_ptr<DatabaseQueue> queue = std::make_unique<DatabaseQueue>((dir.path() / "sync.db").string());
};

TEST_F(SyncChangeTrackerTest, StagedRecordsBecomeUnpushedTombstonesAndOtherTypesStay) {
    // Taken before the call and later compared exactly with the stored deletion time, so the test
    // needs a clock that reads the same at both moments.
    const double now = Date::now().timeIntervalSince1970;
    stage("UserInput", "a");
    stage("UserInput", "b", "not-a-reason");  // unreadable rows are turned over too
    stage("SyncKey", "k");
    // An earlier, already pushed tombstone of a staged record is sent again.
    queue->write([](Database& db) {
        // Values are deleted_at, then pushed_at. 'a' is also staged, so its row must turn from
        // (5.0, 6.0) into (now, NULL). 'z' is not staged and must come through unchanged, which
        // shows that the upsert is limited to staged ids.
        db.execute("INSERT INTO sync_tombstones VALUES ('UserInput', 'a', 5.0, 6.0), ('UserInput', 'z', 5.0, 6.0)");
    });

    queue->write([](Database& db) { SyncChangeTracker::tombstoneAllPending(db, SyncRecordType::userInput); });

    EXPECT_EQ(tombstones(), (std::vector<Tombstone>{{"UserInput", "a", now, std::nullopt},
                                                    {"UserInput", "b", now, std::nullopt},
                                                    {"UserInput", "z", 5.0, 6.0}}));
    // The staged rows of the given type are gone once their tombstones exist, while the SyncKey
    // row stays because the call names one type.
    EXPECT_EQ(staged(), (std::vector<std::string>{"SyncKey:k"}));
}

TEST_F(SyncChangeTrackerTest, NothingStagedWritesNothingAndSucceeds) {
    // A row of another type keeps sync_pending from being empty, so this covers "nothing of this
    // type" rather than "empty table".
    stage("SyncKey", "k");
    EXPECT_NO_THROW(
        queue->write([](Database& db) { SyncChangeTracker::tombstoneAllPending(db, SyncRecordType::userInput); }));
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(staged(), (std::vector<std::string>{"SyncKey:k"}));
}

TEST_F(SyncChangeTrackerTest, TheCallersRollbackUndoesIt) {
    stage("UserInput", "a");
    // The exception leaves the write block after the tracker has finished its work. Both the new
    // tombstone and the removal of the staged row must vanish, which holds only if
    // tombstoneAllPending doesn't commit by itself.
    EXPECT_THROW(queue->write([](Database& db) {
        SyncChangeTracker::tombstoneAllPending(db, SyncRecordType::userInput);
        throw std::runtime_error("the caller fails later");
    }),
                 std::runtime_error);
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(staged(), (std::vector<std::string>{"UserInput:a"}));
}

TEST_F(SyncChangeTrackerTest, ADatabaseErrorIsThrown) {
    // Dropping the table in a write of its own commits the change, so the later call meets a
    // schema where the tombstone can't be stored.
    queue->write([](Database& db) { db.execute("DROP TABLE sync_tombstones"); });
    stage("UserInput", "a");
    EXPECT_THROW(
        queue->write([](Database& db) { SyncChangeTracker::tombstoneAllPending(db, SyncRecordType::userInput); }),
        DatabaseError);
    // The failed call must not lose the staged row: without a tombstone to replace it, the record
    // would otherwise leave no trace.
    EXPECT_EQ(staged(), (std::vector<std::string>{"UserInput:a"}));
}

// ---- Named values, counts and record names ------------------------------------------------------

using T = SyncChangeTracker;
using Type = SyncRecordType;

TEST_F(SyncChangeTrackerTest, MissingValuesAndEmptyTablesGiveNothingAndZero) {
    queue->write([](Database& db) {
        EXPECT_EQ(T::readValue(db, "sync.deviceID"), std::nullopt);
        EXPECT_NO_THROW(T::writeValue(db, "sync.deviceID", std::nullopt));  // absent on a missing key
        // Confirms that writing an absent value to a missing key leaves no row behind, not even
        // one holding NULL.
        EXPECT_EQ(*db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_kv"), 0);
        // A row that exists with a NULL value must read the same as a missing row, so callers have
        // one "no value" case to handle.
        db.execute("INSERT INTO sync_kv VALUES ('sync.lastSyncDate', NULL)");
        EXPECT_EQ(T::readValue(db, "sync.lastSyncDate"), std::nullopt);

        EXPECT_EQ(T::dirtyCount(db, std::nullopt, std::nullopt), 0);
        EXPECT_EQ(T::dirtyCount(db, Type::userInput, Date{1e9}), 0);
        EXPECT_EQ(T::unpushedTombstoneCount(db, Type::userInput), 0);
        EXPECT_EQ(T::pendingCount(db, std::nullopt, std::nullopt), 0);
        EXPECT_EQ(T::unsyncableCount(db, Type::syncKey), 0);
        // SQLite's SUM over no rows yields NULL, yet usage has to come back as plain zeros. Counts
        // likewise give 0, whereas lookups of a single row or field give an empty optional.
        EXPECT_EQ(T::syncedUsage(db, Type::userInput), (T::SyncedUsage{0, 0}));
        EXPECT_TRUE(T::pendingCountsByKeyID(db, Type::userInput).empty());
        EXPECT_FALSE(T::hasTombstone(db, Type::userInput, "a"));
        EXPECT_EQ(T::systemFields(db, Type::userInput, "a"), std::nullopt);
        EXPECT_EQ(T::lastSyncedRev(db, Type::userInput, "a"), std::nullopt);
        EXPECT_EQ(T::ownKeyRow(db), std::nullopt);
        EXPECT_EQ(T::keyRow(db, "k"), std::nullopt);
        EXPECT_EQ(T::deviceForKey(db, "k"), std::nullopt);
        EXPECT_TRUE(T::recordCountsByOriginDevice(db).empty());
    });
}

TEST_F(SyncChangeTrackerTest, NamedValuesAreWrittenReplacedAndRemoved) {
    queue->write([](Database& db) {
        T::writeValue(db, "sync.deviceID", Bytes{1, 2});
        // A second write under the same key replaces the first value, so the read below gives the
        // one byte 3 and nothing of {1, 2}.
        T::writeValue(db, "sync.deviceID", Bytes{3});
        EXPECT_EQ(T::readValue(db, "sync.deviceID"), (Bytes{3}));
        T::writeValue(db, "sync.other", Bytes{});
        EXPECT_EQ(T::readValue(db, "sync.other"), Bytes{});  // empty, not absent
        // Writing an empty optional is how a value is removed. That differs from writing zero
        // bytes, which keeps the key with an empty value.
        T::writeValue(db, "sync.deviceID", std::nullopt);
        EXPECT_EQ(T::readValue(db, "sync.deviceID"), std::nullopt);
    });
}

TEST(ParseSyncRecordName, SplitsAtTheFirstColonAndNamesExactlyOneType) {
    using Result = std::optional<std::pair<SyncRecordType, std::string>>;
    // Only the first colon splits, so "UserInput:a:b:" gives the id "a:b:" and "UserInput::" gives
    // ":". An empty id is refused. The type must match exactly: other letter case, a leading space
    // or an unknown name gives no result instead of a guess.
    const std::vector<std::pair<std::string, Result>> cases = {
        {"UserInput:abc", Result({Type::userInput, "abc"})},
        {"SyncKey:k-1", Result({Type::syncKey, "k-1"})},
        {"UserInput:a:b:", Result({Type::userInput, "a:b:"})},
        {"UserInput::", Result({Type::userInput, ":"})},
        {"UserInput:", std::nullopt},
        {":abc", std::nullopt},
        {"userinput:abc", std::nullopt},
        {"SYNCKEY:abc", std::nullopt},
        {"UserInput", std::nullopt},
        {"", std::nullopt},
        {"Other:abc", std::nullopt},
        {" UserInput:abc", std::nullopt},
    };
    // The name is streamed into the failure message because the loop would otherwise not tell
    // which case failed.
    for (const auto& [name, expected] : cases) EXPECT_EQ(parseSyncRecordName(name), expected) << name;
}

// ---- Statement assembly ----------------------------------------------------------------------------

TEST(SyncChangeTrackerStatements, OptionalFiltersAddTextAndArgumentsInOrder) {
    using S = T::Statement;
    // A date is bound as its number of seconds, so this one must appear as 12.5 among the
    // arguments.
    const Date d{12.5};
    const std::string dirty = "SELECT record_id FROM sync_dirty WHERE record_type = ?";
    // Placeholders are positional, so each filter has to add its text and its argument in the same
    // order: type, then date or reason, then limit. The first filter present brings WHERE and a
    // second brings AND, so a date alone gives "WHERE changed_at < ?". A limit of 0 still produces
    // LIMIT with the argument 0, because zero is a real limit and not a missing one.
    const std::vector<std::pair<S, S>> cases = {
        {T::dirtyRecordIDsStatement(Type::userInput, std::nullopt, std::nullopt),
         {dirty + " ORDER BY changed_at ASC", {"UserInput"}}},
        {T::dirtyRecordIDsStatement(Type::syncKey, d, std::nullopt),
         {dirty + " AND changed_at < ? ORDER BY changed_at ASC", {"SyncKey", 12.5}}},
        {T::dirtyRecordIDsStatement(Type::userInput, std::nullopt, 7),
         {dirty + " ORDER BY changed_at ASC LIMIT ?", {"UserInput", std::int64_t{7}}}},
        {T::dirtyRecordIDsStatement(Type::userInput, d, 0),
         {dirty + " AND changed_at < ? ORDER BY changed_at ASC LIMIT ?", {"UserInput", 12.5, std::int64_t{0}}}},

        {T::dirtyCountStatement(std::nullopt, std::nullopt), {"SELECT COUNT(*) FROM sync_dirty", {}}},
        {T::dirtyCountStatement(Type::userInput, std::nullopt),
         {"SELECT COUNT(*) FROM sync_dirty WHERE record_type = ?", {"UserInput"}}},
        {T::dirtyCountStatement(std::nullopt, d), {"SELECT COUNT(*) FROM sync_dirty WHERE changed_at < ?", {12.5}}},
        {T::dirtyCountStatement(Type::syncKey, d),
         {"SELECT COUNT(*) FROM sync_dirty WHERE record_type = ? AND changed_at < ?", {"SyncKey", 12.5}}},

        {T::unpushedTombstoneIDsStatement(Type::userInput, std::nullopt),
         {"SELECT record_id FROM sync_tombstones WHERE record_type = ? AND pushed_at IS NULL ORDER BY deleted_at ASC",
          {"UserInput"}}},
        {T::unpushedTombstoneIDsStatement(Type::userInput, 3),
         {"SELECT record_id FROM sync_tombstones WHERE record_type = ? AND pushed_at IS NULL ORDER BY deleted_at ASC "
          "LIMIT ?",
          {"UserInput", std::int64_t{3}}}},

        {T::pendingRecordsStatement(std::nullopt, std::nullopt),
         {"SELECT * FROM sync_pending ORDER BY fetched_at ASC", {}}},
        {T::pendingRecordsStatement(Type::userInput, std::nullopt),
         {"SELECT * FROM sync_pending WHERE record_type = ? ORDER BY fetched_at ASC", {"UserInput"}}},
        {T::pendingRecordsStatement(std::nullopt, SyncPendingReason::newerFormat),
         {"SELECT * FROM sync_pending WHERE reason = ? ORDER BY fetched_at ASC", {"newerFormat"}}},
        {T::pendingRecordsStatement(Type::syncKey, SyncPendingReason::authFailure),
         {"SELECT * FROM sync_pending WHERE record_type = ? AND reason = ? ORDER BY fetched_at ASC",
          {"SyncKey", "authFailure"}}},

        {T::pendingCountStatement(std::nullopt, std::nullopt), {"SELECT COUNT(*) FROM sync_pending", {}}},
        {T::pendingCountStatement(Type::userInput, std::nullopt),
         {"SELECT COUNT(*) FROM sync_pending WHERE record_type = ?", {"UserInput"}}},
        {T::pendingCountStatement(std::nullopt, SyncPendingReason::missingKey),
         {"SELECT COUNT(*) FROM sync_pending WHERE reason = ?", {"missingKey"}}},
        {T::pendingCountStatement(Type::userInput, SyncPendingReason::missingKey),
         {"SELECT COUNT(*) FROM sync_pending WHERE record_type = ? AND reason = ?", {"UserInput", "missingKey"}}},
    };
    for (const auto& [actual, expected] : cases) {
        // Text and arguments are checked separately, so a failure shows which half differs. The
        // expected SQL labels an argument mismatch, since arguments alone would not identify the
        // case.
        EXPECT_EQ(actual.sql, expected.sql);
        EXPECT_EQ(actual.arguments, expected.arguments) << expected.sql;
    }
}

// ---- Dirty marks and tombstones ---------------------------------------------------------------------

class SyncStoreTest : public SyncChangeTrackerTest {
protected:
    // Each call is a write of its own and is finished before the next queue block starts. Don't
    // call it from inside such a block.
    void exec(const std::string& sql) {
        queue->write([&](Database& db) { db.execute(sql); });
    }
    // Fills the other listed user_inputs columns with fixed values, so tests vary just the
    // revision and the origin device. Without an origin, originDeviceID is stored as NULL.
    void addRow(const std::string& id, std::int64_t rev, const std::optional<std::string>& origin = std::nullopt) {
        queue->write([&](Database& db) {
            db.execute(
                "INSERT INTO user_inputs (id, createdAt, updatedAt, appBundleIdentifier, appProperties, "
                "textFieldProperties, textUpToCursor, rev, originDeviceID) VALUES (?, 1.5, 2.5, 'com.x', '{}', '{}', "
                "'typed', ?, ?)",
                {id, rev, origin});
        });
    }
    // Keyed by "type:id" with the mark's time as value, so a test sees both which records are
    // marked and whether an existing mark kept its time.
    std::map<std::string, double> dirtyMarks() {
        return queue->read([](Database& db) {
            std::map<std::string, double> out;
            db.forEachRow("SELECT * FROM sync_dirty", {}, [&](const Row& row) {
                out[row.get<std::string>("record_type") + ":" + row.get<std::string>("record_id")] =
                    row.get<double>("changed_at");
            });
            return out;
        });
    }
};

// Without the force flag a row is marked when the cloud has no known revision for it or a lower
// one: "newer" has 3 against 2. "same" (2 against 2) and "older" (1 against 2) are skipped. The
// SyncKey state with the id 'never' shows that state is matched by type as well as id; matched by
// id alone, its revision 9 would hide the user input 'never'.
TEST_F(SyncStoreTest, MarkingUnsyncedRowsSkipsThoseTheCloudHasAtTheirRevAndKeepsMarks) {
    addRow("never", 0);   // no sync_state row
    addRow("noRev", 2);   // synced rev NULL
    addRow("newer", 3);   // synced at 2
    addRow("same", 2);    // synced at 2
    addRow("older", 1);   // synced at 2: the cloud is ahead
    addRow("marked", 5);  // already marked at 9
    exec(
        "INSERT INTO sync_state(record_type, record_id, last_synced_rev) VALUES ('UserInput', 'noRev', NULL), "
        "('UserInput', 'newer', 2), ('UserInput', 'same', 2), ('UserInput', 'older', 2), ('SyncKey', 'never', 9)");
    exec("INSERT INTO sync_dirty VALUES ('UserInput', 'marked', 9.0)");

    // New marks get time 0, which places them ahead of marks with a later time when dirty ids are
    // read oldest first. The existing mark at 9 is not reset to 0.
    queue->write([](Database& db) { T::markUnsyncedDirty(db, false); });
    EXPECT_EQ(dirtyMarks(),
              (std::map<std::string, double>{
                  {"UserInput:never", 0}, {"UserInput:noRev", 0}, {"UserInput:newer", 0}, {"UserInput:marked", 9}}));
    // With true the revision comparison is dropped, so "same" and "older" are marked as well. Even
    // then "marked" keeps its 9.
    queue->write([](Database& db) { T::markUnsyncedDirty(db, true); });
    EXPECT_EQ(dirtyMarks(), (std::map<std::string, double>{{"UserInput:never", 0},
                                                           {"UserInput:noRev", 0},
                                                           {"UserInput:newer", 0},
                                                           {"UserInput:same", 0},
                                                           {"UserInput:older", 0},
                                                           {"UserInput:marked", 9}}));
}

TEST_F(SyncStoreTest, DirtyIDsComeOldestFirstWithinTheirTypeAndCutOff) {
    // Inserted out of time order, so a result in insertion order would fail. The SyncKey row is
    // the oldest of all and would come first if the type filter were lost.
    exec(
        "INSERT INTO sync_dirty VALUES ('UserInput', 'c', 30.0), ('UserInput', 'a', 10.0), "
        "('UserInput', 'b', 20.0), ('SyncKey', 'k', 5.0)");
    queue->read([](Database& db) {
        using Ids = std::vector<std::string>;
        EXPECT_EQ(T::dirtyRecordIDs(db, Type::userInput, std::nullopt, std::nullopt), (Ids{"a", "b", "c"}));
        // The cut-off is strict: 'c', changed at exactly 30, is left out.
        EXPECT_EQ(T::dirtyRecordIDs(db, Type::userInput, Date{30}, std::nullopt), (Ids{"a", "b"}));
        EXPECT_EQ(T::dirtyRecordIDs(db, Type::userInput, std::nullopt, 2), (Ids{"a", "b"}));
        EXPECT_EQ(T::dirtyRecordIDs(db, Type::userInput, std::nullopt, 0), Ids{});
        EXPECT_EQ(T::dirtyCount(db, std::nullopt, std::nullopt), 4);
        EXPECT_EQ(T::dirtyCount(db, Type::userInput, std::nullopt), 3);
        // Rows before 20 are 'a' at 10 and 'k' at 5, which makes 2, as 'b' at exactly 20 doesn't
        // count. Adding the type drops 'k' and leaves 1.
        EXPECT_EQ(T::dirtyCount(db, std::nullopt, Date{20}), 2);
        EXPECT_EQ(T::dirtyCount(db, Type::userInput, Date{20}), 1);
    });
}

TEST_F(SyncStoreTest, TombstonesAreListedCountedAndPurgedByDeletionTime) {
    // Pushed long after their deletion: both cut-offs look at deleted_at only.
    exec(
        "INSERT INTO sync_tombstones VALUES ('UserInput', 'oldPushed', 10.0, 500.0), "
        "('UserInput', 'newPushed', 200.0, 210.0), ('UserInput', 'oldUnpushed', 5.0, NULL), "
        "('UserInput', 'newUnpushed', 150.0, NULL), ('SyncKey', 'k', 1.0, NULL)");
    queue->write([](Database& db) {
        using Ids = std::vector<std::string>;
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "oldPushed"));
        // Tombstones are identified by type and id together, so the same id under another type is
        // not a match.
        EXPECT_FALSE(T::hasTombstone(db, Type::syncKey, "oldPushed"));
        EXPECT_EQ(T::unpushedTombstoneIDs(db, Type::userInput, std::nullopt), (Ids{"oldUnpushed", "newUnpushed"}));
        EXPECT_EQ(T::unpushedTombstoneIDs(db, Type::userInput, 1), (Ids{"oldUnpushed"}));
        EXPECT_EQ(T::unpushedTombstoneIDs(db, Type::userInput, 0), Ids{});
        EXPECT_EQ(T::unpushedTombstoneCount(db, Type::userInput), 2);

        // The first date applies to pushed tombstones and the second to unpushed ones. 'oldPushed'
        // was deleted at 10 and goes although it was pushed at 500; 'newPushed', deleted at 200,
        // stays. With no second date, 'oldUnpushed' survives despite its time of 5, since purging
        // it would lose a deletion not yet sent.
        T::purgeTombstones(db, Date{100}, std::nullopt);  // never an unpushed one, however old
        EXPECT_FALSE(T::hasTombstone(db, Type::userInput, "oldPushed"));
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "newPushed"));
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "oldUnpushed"));
        // Now unpushed tombstones before 100 go too: 'oldUnpushed' at 5 and the SyncKey row at 1,
        // as purging spans record types. 'newUnpushed' at 150 is past the cut-off.
        T::purgeTombstones(db, Date{100}, Date{100});
        EXPECT_FALSE(T::hasTombstone(db, Type::userInput, "oldUnpushed"));
        EXPECT_FALSE(T::hasTombstone(db, Type::syncKey, "k"));
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "newUnpushed"));
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "newPushed"));
    });
}

TEST_F(SyncStoreTest, CloudStateIsReadByRecord) {
    // Values after the id are the system fields, the last synced revision and the size. The id 'a'
    // exists under both types with different values, so a lookup that ignored the type could
    // return the wrong row.
    exec(
        "INSERT INTO sync_state VALUES ('UserInput', 'a', x'0102', 4, 100), ('UserInput', 'b', NULL, NULL, NULL), "
        "('UserInput', 'c', NULL, 1, 20), ('SyncKey', 'a', x'09', 7, 1000)");
    queue->read([](Database& db) {
        EXPECT_EQ(T::systemFields(db, Type::userInput, "a"), (Bytes{1, 2}));
        EXPECT_EQ(T::systemFields(db, Type::userInput, "b"), std::nullopt);
        EXPECT_EQ(T::lastSyncedRev(db, Type::userInput, "a"), 4);
        EXPECT_EQ(T::lastSyncedRev(db, Type::userInput, "b"), std::nullopt);
        EXPECT_EQ(T::lastSyncedRev(db, Type::syncKey, "a"), 7);
        // Three UserInput rows count, including 'b' with no size, and the sizes add up to 100 + 20
        // = 120. The 1000 belongs to SyncKey and stays out.
        EXPECT_EQ(T::syncedUsage(db, Type::userInput), (T::SyncedUsage{3, 120}));  // NULL sizes add nothing
    });
}

// ---- Staged records ---------------------------------------------------------------------------------

SyncPendingRecord pending(std::string id, SyncPendingReason reason, double fetchedAt) {
    // Defaults to a user input under 'k1', the same key that stage() writes. Tests that need
    // another type or no key change the returned value before staging it.
    return {Type::userInput, std::move(id),      "k1", 1, Bytes{0xAA}, Bytes{0x01}, reason,
            Date{fetchedAt}, Date{fetchedAt + 1}};
}

TEST_F(SyncStoreTest, StagingAgainKeepsTheFirstFetchTimeAndTakesTheRest) {
    // Apart from type and id, each field differs from the first staging, and several are empty
    // where the first had a value. That shows that empty values overwrite stored ones, unlike in
    // upsertDevice, where they leave the stored value alone.
    const SyncPendingRecord second{Type::userInput,
                                   "a",
                                   std::nullopt,
                                   std::nullopt,
                                   Bytes{0xBB},
                                   std::nullopt,
                                   SyncPendingReason::authFailure,
                                   Date{99},
                                   std::nullopt};
    queue->write([&](Database& db) {
        T::stagePending(db, pending("a", SyncPendingReason::missingKey, 10));
        T::stagePending(db, second);
    });
    auto expected = second;
    // The one field taken from the first staging: 10 stays and 99 is dropped. Since pendingRecords
    // sorts by fetch time, a record fetched again keeps its place in the order.
    expected.fetchedAt = Date{10};
    EXPECT_EQ(queue->read([](Database& db) { return T::pendingRecords(db, std::nullopt, std::nullopt); }),
              std::vector<SyncPendingRecord>{expected});
}

TEST_F(SyncStoreTest, UnreadableStagedRowsAreSkippedButCountedAndTombstoned) {
    queue->write([](Database& db) {
        T::stagePending(db, pending("late", SyncPendingReason::missingKey, 30));
        T::stagePending(db, pending("early", SyncPendingReason::newerFormat, 10));
        auto key = pending("key", SyncPendingReason::missingKey, 20);
        key.recordType = Type::syncKey;
        key.keyID = "k2";
        T::stagePending(db, key);
        auto noKey = pending("noKey", SyncPendingReason::missingKey, 40);
        noKey.keyID = std::nullopt;
        T::stagePending(db, noKey);
    });
    // These two rows have a reason or a type outside the enums. Their fetch time of 1.0 would put
    // them first in the lists below, so their absence there is a real sign of being skipped.
    stage("UserInput", "odd", "someOtherReason");
    stage("Elsewhere", "x", "missingKey");
    queue->write([](Database& db) {
        const auto ids = [](const std::vector<SyncPendingRecord>& records) {
            std::vector<std::string> out;
            for (const auto& r : records) out.push_back(r.recordID);
            return out;
        };
        using Ids = std::vector<std::string>;
        EXPECT_EQ(ids(T::pendingRecords(db, std::nullopt, std::nullopt)), (Ids{"early", "key", "late", "noKey"}));
        EXPECT_EQ(ids(T::pendingRecords(db, Type::userInput, std::nullopt)), (Ids{"early", "late", "noKey"}));
        EXPECT_EQ(ids(T::pendingRecords(db, Type::userInput, SyncPendingReason::missingKey)), (Ids{"late", "noKey"}));
        EXPECT_EQ(ids(T::pendingRecords(db, std::nullopt, SyncPendingReason::newerFormat)), (Ids{"early"}));
        // Counts work on the stored text, so unreadable rows are included. The six are four user
        // inputs (early, late, noKey, odd) plus 'key' and the 'Elsewhere' row. Filtering by
        // missingKey alone gives late, key, noKey and the 'Elsewhere' row, hence 4 where
        // pendingRecords would return three.
        EXPECT_EQ(T::pendingCount(db, std::nullopt, std::nullopt), 6);
        EXPECT_EQ(T::pendingCount(db, Type::userInput, std::nullopt), 4);
        EXPECT_EQ(T::pendingCount(db, std::nullopt, SyncPendingReason::missingKey), 4);
        EXPECT_EQ(T::pendingCount(db, Type::userInput, SyncPendingReason::missingKey), 2);
        EXPECT_EQ(T::pendingCountsByKeyID(db, Type::userInput),
                  (std::map<std::string, std::int64_t>{{"k1", 3}}));  // the odd row counts; no NULL group
        EXPECT_EQ(T::pendingCountsByKeyID(db, Type::syncKey), (std::map<std::string, std::int64_t>{{"k2", 1}}));
        // Works by type without reading the reason, so 'odd' gets a tombstone like the others.
        // What remains is the SyncKey row and the 'Elsewhere' row, hence 2 below.
        T::tombstoneAllPending(db, Type::userInput);
        EXPECT_TRUE(T::hasTombstone(db, Type::userInput, "odd"));
        EXPECT_EQ(T::pendingCount(db, Type::userInput, std::nullopt), 0);
        EXPECT_EQ(T::pendingCount(db, std::nullopt, std::nullopt), 2);
    });
}

TEST_F(SyncStoreTest, SetAsideRecordsAreCountedByType) {
    exec(
        "INSERT INTO sync_unsyncable VALUES ('UserInput', 'a', 'tooLarge', NULL, 1.0), "
        "('UserInput', 'b', 'encodingFailed', 'x', 2.0), ('SyncKey', 'k', 'tooLarge', NULL, 3.0)");
    // The reason plays no part in the count: two user inputs set aside for different reasons give
    // 2.
    queue->read([](Database& db) {
        EXPECT_EQ(T::unsyncableCount(db, Type::userInput), 2);
        EXPECT_EQ(T::unsyncableCount(db, Type::syncKey), 1);
    });
}

// ---- Keys and devices ---------------------------------------------------------------------------------

TEST_F(SyncStoreTest, KeyUpsertsReplaceTheNameKeepTheCreationTimeAndNeverClearTheOwnFlag) {
    queue->write([](Database& db) {
        T::upsertKey(db, {"k2", Bytes{2}, "Other Mac", Date{20}, false});
        T::upsertKey(db, {"k1", Bytes{1}, "This Mac", Date{10}, true});
        // An upsert with an absent name clears "This Mac", and the key bytes become {9}. The
        // creation time stays 10 instead of 99, and the own flag stays set although false is
        // passed.
        T::upsertKey(db, {"k1", Bytes{9}, std::nullopt, Date{99}, false});
        EXPECT_EQ(T::keyRow(db, "k1"), (SyncKeyRow{"k1", Bytes{9}, std::nullopt, Date{10}, true}));
        EXPECT_EQ(T::ownKeyRow(db), (SyncKeyRow{"k1", Bytes{9}, std::nullopt, Date{10}, true}));
        // The flag can still go from false to true. The earlier time 5 doesn't replace 20, so the
        // rule is that the first stored time wins, not the smallest.
        T::upsertKey(db, {"k2", Bytes{2}, "Renamed", Date{5}, true});
        EXPECT_EQ(T::allKeys(db), (std::vector<SyncKeyRow>{{"k1", Bytes{9}, std::nullopt, Date{10}, true},
                                                           {"k2", Bytes{2}, "Renamed", Date{20}, true}}));
        // Any non-zero flag reads as true.
        db.execute("UPDATE sync_keys SET is_own_key = 7 WHERE key_id = 'k2'");
        EXPECT_TRUE(T::keyRow(db, "k2")->isOwnKey);
    });
}

TEST_F(SyncStoreTest, DeviceUpsertsKeepKnownFactsMoveForwardAndNeverClearTheOwnFlag) {
    queue->write([](Database& db) {
        T::upsertDevice(db, {"d1", "Mac A", "Mac14,2", "k1", Date{10}, Date{50}, true});
        // Absent name, model and key leave the stored ones in place, so a sparse update can't
        // erase what is known. The first date stays 10, and the second keeps the later of 50 and
        // 40.
        T::upsertDevice(db, {"d1", std::nullopt, std::nullopt, std::nullopt, Date{1}, Date{40}, false});
        EXPECT_EQ(T::allDevices(db),
                  (std::vector<SyncDeviceRow>{{"d1", "Mac A", "Mac14,2", "k1", Date{10}, Date{50}, true}}));
        // Values that are present do replace: the name becomes "Mac B" and the key "k3", while the
        // absent model stays. The last date moves on from 50 to 60.
        T::upsertDevice(db, {"d1", "Mac B", std::nullopt, "k3", Date{1}, Date{60}, false});
        T::upsertDevice(db, {"d0", std::nullopt, std::nullopt, "k2", Date{5}, Date{5}, false});
        EXPECT_EQ(T::allDevices(db),
                  (std::vector<SyncDeviceRow>{{"d0", std::nullopt, std::nullopt, "k2", Date{5}, Date{5}, false},
                                              {"d1", "Mac B", "Mac14,2", "k3", Date{10}, Date{60}, true}}));
        EXPECT_EQ(T::deviceForKey(db, "k2")->deviceID, "d0");
        // The device moved from k1 to k3 above, and lookups go by the current key, so the old key
        // no longer leads to it.
        EXPECT_EQ(T::deviceForKey(db, "k1"), std::nullopt);
    });
}

TEST_F(SyncStoreTest, RecordsAreCountedByOriginWithOneGroupForNone) {
    addRow("a", 0, "d1");
    addRow("b", 0);
    addRow("c", 0, "d1");
    addRow("d", 0);
    addRow("e", 0, "d2");
    auto counts = queue->read([](Database& db) { return T::recordCountsByOriginDevice(db); });
    // Sorted here so that the test doesn't depend on the order in which groups come back. An empty
    // optional compares less than any string, which puts the group without an origin first.
    std::sort(counts.begin(), counts.end(), [](const auto& l, const auto& r) { return l.deviceID < r.deviceID; });
    // Rows 'b' and 'd' have no origin and form a single group of 2, reported with an empty device
    // id instead of being left out.
    EXPECT_EQ(counts, (std::vector<T::SyncDeviceRecordCount>{{std::nullopt, 2}, {"d1", 2}, {"d2", 1}}));
}

}  // namespace
}  // namespace quillet
