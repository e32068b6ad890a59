// Three machines of one account, each through its own coordinator: concurrent edits of one
// record, a deletion racing an edit, and the pumps settling with every machine holding the same
// history and the cloud one record per live ID.
#include <gtest/gtest.h>

#include <map>

#include "sync/coordinator/sync_coordinator.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using testing::SyncMachine;

class SyncCoordinatorThreeMachines : public testing::SyncManagerFixture {
public:
    SyncCoordinatorThreeMachines() {
        for (const char* name : {"A", "B", "C"}) {
            SyncMachine& m = machine(name);
            auto coordinator = m.makeCoordinator();
            m.settings.syncEnabled->setValue(true);
            coordinator->start();
            runtime.runUntilIdle();
            EXPECT_EQ(coordinator->syncManager()->state(), State::active()) << name;
            all.push_back(&m);
        }
    }

    // The triggers stamp their marks with the database's own clock; the tests' runtime keeps
    // another, so each write's marks take the runtime's time, as one clock would give them.
    static void stamp(SyncMachine& m, const std::string& id) {
        exec(*m.database, "UPDATE sync_dirty SET changed_at = ? WHERE record_type = 'UserInput' AND record_id = ?",
             {Date::now(), id});
        exec(*m.database, "UPDATE sync_tombstones SET deleted_at = ? WHERE record_type = 'UserInput' AND record_id = ?",
             {Date::now(), id});
    }
    // What a writer on the machine does: the text changes, rev and updatedAt go up, no origin.
    static void edit(SyncMachine& m, const std::string& id, const std::string& text, Date updatedAt) {
        exec(*m.database,
             "UPDATE user_inputs SET textUpToCursor = ?, rev = rev + 1, updatedAt = ?, originDeviceID = NULL "
             "WHERE id = ?",
             {text, updatedAt, id});
        stamp(m, id);
    }
    static void remove(SyncMachine& m, const std::string& id) {
        exec(*m.database, "DELETE FROM user_inputs WHERE id = ?", {id});
        stamp(m, id);
    }
    static void insert(SyncMachine& m, const std::string& id, const std::string& text) {
        m.database->databaseQueue().write([&](Database& db) {
            UserInputRecord record = testing::mailRecord();
            record.id = id;
            record.textUpToCursor = text;
            record.rev = 0;
            record.originDeviceID.reset();
            record.updatedAt = Date::now();
            insertRecord(db, record);
        });
        stamp(m, id);
    }
    static std::map<std::string, std::string> history(SyncMachine& m) {
        return m.database->databaseQueue().read([](Database& db) {
            std::map<std::string, std::string> rows;
            for (const Row& row : db.fetchAll("SELECT id, textUpToCursor FROM user_inputs")) {
                rows[row.get<std::string>("id")] = row.get<std::string>("textUpToCursor");
            }
            return rows;
        });
    }
    static std::string dirtyRows(SyncMachine& m) {
        return m.database->databaseQueue().read([](Database& db) {
            std::string out;
            for (const Row& row : db.fetchAll("SELECT record_type, record_id, changed_at FROM sync_dirty")) {
                out += " " + row.get<std::string>("record_type") + ":" + row.get<std::string>("record_id") + "@" +
                       std::to_string(row.get<double>("changed_at"));
            }
            return out;
        });
    }
    // Flushing pumps on every machine, round after round, until a round changes nothing.
    void settle() {
        std::vector<std::map<std::string, std::string>> before;
        for (int round = 0; round < 10; ++round) {
            // Time moves between rounds, as it does between a write and its upload.
            runtime.advance(std::chrono::seconds(1));
            for (SyncMachine* m : all) run([&] { return m->coordinator->syncNow(); });
            std::vector<std::map<std::string, std::string>> now;
            for (SyncMachine* m : all) now.push_back(history(*m));
            std::int64_t marks = 0;
            for (SyncMachine* m : all) marks += count(*m->database, "SELECT COUNT(*) FROM sync_dirty");
            if (now == before && marks == 0) return;
            before = std::move(now);
        }
        ADD_FAILURE() << "the machines did not settle";
    }
    void expectConverged(const std::map<std::string, std::string>& expected) {
        for (SyncMachine* m : all) {
            EXPECT_EQ(history(*m), expected) << m->name;
            EXPECT_EQ(count(*m->database, "SELECT COUNT(*) FROM sync_dirty"), 0) << m->name << dirtyRows(*m);
            EXPECT_EQ(count(*m->database, "SELECT COUNT(*) FROM sync_tombstones WHERE pushed_at IS NULL"), 0)
                << m->name;
            EXPECT_EQ(count(*m->database,
                            "SELECT COUNT(*) FROM user_inputs u JOIN sync_state s ON "
                            "s.record_type = 'UserInput' AND s.record_id = u.id "
                            "WHERE s.last_synced_rev > u.rev"),
                      0)
                << m->name;
        }
        const std::size_t cloudRecords = cloud.withStore([&](const sim::SimCloudStore& store) {
            return store.recordCount(machines.account(), CKSyncEngineAdapter::kZoneName);
        });
        // One record per live ID, and one key announcement per machine.
        EXPECT_EQ(cloudRecords, expected.size() + all.size());
    }

    std::vector<SyncMachine*> all;
};

INSTANTIATE_TEST_SUITE_P(SyncThreeMachines, SyncCoordinatorThreeMachines, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncCoordinatorThreeMachines, EditsAndDeletionsSettleToOneHistoryEverywhere) {
    SyncMachine& a = *all[0];
    SyncMachine& b = *all[1];
    SyncMachine& c = *all[2];
    insert(a, "id-a", "from A marker-a1");
    insert(b, "id-b", "from B marker-b1");
    insert(c, "id-c", "from C marker-c1");
    insert(a, "id-gone", "from A marker-gone");
    settle();
    expectConverged({{"id-a", "from A marker-a1"},
                     {"id-b", "from B marker-b1"},
                     {"id-c", "from C marker-c1"},
                     {"id-gone", "from A marker-gone"}});

    // One record edited on all three within one millisecond: one revision, one millisecond, so
    // the writing machine's device ID decides, the same way everywhere.
    const Date at = Date::now().addingTimeInterval(5);
    edit(a, "id-b", "A's edit marker-e1", at);
    edit(b, "id-b", "B's edit marker-e2", at);
    edit(c, "id-b", "C's edit marker-e3", at);
    // A deletion racing an edit of the same record.
    remove(b, "id-gone");
    edit(c, "id-gone", "C's late edit marker-g2", at.addingTimeInterval(60));
    settle();

    const auto first = history(a);
    ASSERT_EQ(first.count("id-gone"), 0u) << "a deletion removes the ID everywhere";
    ASSERT_EQ(first.count("id-b"), 1u);
    // The greatest device ID wins the tie.
    std::map<std::string, std::string> editByDevice;
    const char* texts[] = {"A's edit marker-e1", "B's edit marker-e2", "C's edit marker-e3"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        editByDevice[all[i]->coordinator->syncManager()->identity()->deviceID] = texts[i];
    }
    const std::string winner = editByDevice.rbegin()->second;
    EXPECT_EQ(first.at("id-b"), winner);
    expectConverged({{"id-a", "from A marker-a1"}, {"id-b", winner}, {"id-c", "from C marker-c1"}});
}

}  // namespace
}  // namespace quillet
