#include "sync/records/sync_change_tracker.h"

#include <gtest/gtest.h>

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

struct Tombstone {
    std::string type;
    std::string id;
    double deletedAt;
    std::optional<double> pushedAt;
    friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

std::ostream& operator<<(std::ostream& out, const Tombstone& t) {
    return out << t.type << ":" << t.id << " at " << t.deletedAt << (t.pushedAt ? " pushed" : "");
}

class SyncChangeTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseMigrator migrator;
        database_manager_internal::registerMigrations(migrator);
        migrator.migrate(*queue);
    }

    void stage(const std::string& type, const std::string& id, const std::string& reason = "missingKey") {
        queue->write([&](Database& db) {
            db.execute(
                "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, reason, fetched_at) "
                "VALUES (?, ?, 'k1', x'00', ?, 1.0)",
                {type, id, reason});
        });
    }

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

    ManualRuntime runtime;
    testing::TempDir dir;
    std::unique_ptr<DatabaseQueue> queue = std::make_unique<DatabaseQueue>((dir.path() / "sync.db").string());
};

TEST_F(SyncChangeTrackerTest, StagedRecordsBecomeUnpushedTombstonesAndOtherTypesStay) {
    const double now = Date::now().timeIntervalSince1970;
    stage("UserInput", "a");
    stage("UserInput", "b", "not-a-reason");  // unreadable rows are turned over too
    stage("SyncKey", "k");
    // An earlier, already pushed tombstone of a staged record is sent again.
    queue->write([](Database& db) {
        db.execute("INSERT INTO sync_tombstones VALUES ('UserInput', 'a', 5.0, 6.0), ('UserInput', 'z', 5.0, 6.0)");
    });

    queue->write(
        [](Database& db) { SyncChangeTracker::tombstoneAllPending(db, SyncChangeTracker::kUserInputRecordType); });

    EXPECT_EQ(tombstones(), (std::vector<Tombstone>{{"UserInput", "a", now, std::nullopt},
                                                    {"UserInput", "b", now, std::nullopt},
                                                    {"UserInput", "z", 5.0, 6.0}}));
    EXPECT_EQ(staged(), (std::vector<std::string>{"SyncKey:k"}));
}

TEST_F(SyncChangeTrackerTest, NothingStagedWritesNothingAndSucceeds) {
    stage("SyncKey", "k");
    EXPECT_NO_THROW(queue->write([](Database& db) { SyncChangeTracker::tombstoneAllPending(db, "UserInput"); }));
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(staged(), (std::vector<std::string>{"SyncKey:k"}));
}

TEST_F(SyncChangeTrackerTest, TheCallersRollbackUndoesIt) {
    stage("UserInput", "a");
    EXPECT_THROW(queue->write([](Database& db) {
        SyncChangeTracker::tombstoneAllPending(db, "UserInput");
        throw std::runtime_error("the caller fails later");
    }),
                 std::runtime_error);
    EXPECT_TRUE(tombstones().empty());
    EXPECT_EQ(staged(), (std::vector<std::string>{"UserInput:a"}));
}

TEST_F(SyncChangeTrackerTest, ADatabaseErrorIsThrown) {
    queue->write([](Database& db) { db.execute("DROP TABLE sync_tombstones"); });
    stage("UserInput", "a");
    EXPECT_THROW(queue->write([](Database& db) { SyncChangeTracker::tombstoneAllPending(db, "UserInput"); }),
                 DatabaseError);
    EXPECT_EQ(staged(), (std::vector<std::string>{"UserInput:a"}));
}

}  // namespace
}  // namespace quillet
