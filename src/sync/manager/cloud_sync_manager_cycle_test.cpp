// The sync cycle on one simulated machine: when it does nothing, what it queues and in which
// order, its failures, a stop in the middle, the purge at its end, and cycles that overlap.
#include <gtest/gtest.h>

#include "platform/cloud/ck_error.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/last_sync_date.h"

namespace quillet {
namespace {

using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using Code = CKError::Code;
using Kind = sim::SimCloudFaults::RequestKind;
using testing::SyncMachine;

constexpr std::int64_t code(Code c) { return static_cast<std::int64_t>(c); }

class SyncManagerCycle : public testing::SyncManagerFixture {
public:
    // An enabled manager over an empty history.
    std::shared_ptr<CloudSyncManager> enabled(SyncMachine& m, CloudSyncManager::Configuration made = configuration()) {
        auto manager = this->manager(m, std::move(made));
        run([&] { return manager->enable(); });
        EXPECT_EQ(manager->state(), State::active());
        return manager;
    }

    // Rows written with the triggers' gate closed, marked dirty `age` seconds (plus one per
    // row, the first oldest) before now.
    void markedRows(SyncMachine& m, int count, double age, int first = 0) {
        m.database->databaseQueue().write([](Database& db) { db.execute(SyncSchema::kCloseTriggerGate); });
        const auto ids = insertRows(*m.database, count, first);
        m.database->databaseQueue().write([&](Database& db) {
            db.execute(SyncSchema::kOpenTriggerGate);
            const double now = Date::now().timeIntervalSince1970;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                db.execute("INSERT INTO sync_dirty VALUES ('UserInput', ?, ?)",
                           {ids[i], now - age - static_cast<double>(ids.size() - i)});
            }
        });
    }

    std::vector<std::string> callsSince(const testing::RecordingEngine& engine, std::size_t from) {
        return std::vector<std::string>(engine.calls.begin() + static_cast<long>(from), engine.calls.end());
    }
    std::optional<std::string> lastSyncDate(SyncMachine& m) { return kvText(*m.database, LastSyncDate::kKey); }
};

INSTANTIATE_TEST_SUITE_P(SyncManager, SyncManagerCycle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncManagerCycle, WithoutAnActiveStateOrAnEngineTheCycleTouchesNothing) {
    struct Case {
        const char* name;
        std::function<void(CloudSyncManager&)> into;
    };
    const std::vector<Case> cases{
        {"paused for quota",
         [&](CloudSyncManager& mgr) { run([&] { return mgr.handleSyncFailure(SyncFailure::quotaExceeded(), {}); }); }},
        {"paused without account", [&](CloudSyncManager& mgr) { run([&] { return mgr.accountDidSignOut(); }); }},
        {"stopped", [&](CloudSyncManager& mgr) { run([&] { return mgr.stop(); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = machine(c.name);
        auto manager = enabled(m);
        c.into(*manager);
        markedRows(m, 2, 1000);
        runtime.setWallClock(Date::now().addingTimeInterval(60));
        const auto calls = lastEngine().calls.size();
        const auto stamped = lastSyncDate(m);
        EXPECT_FALSE(run([&] { return manager->runCycle(false, true); }));
        EXPECT_EQ(lastEngine().calls.size(), calls);
        EXPECT_EQ(lastSyncDate(m), stamped);
    }
    // Never enabled: no engine.
    auto& fresh = machine("fresh");
    auto manager = this->manager(fresh);
    EXPECT_FALSE(run([&] { return manager->runCycle(false, true); }));
    EXPECT_TRUE(engines.size() == cases.size());
    EXPECT_FALSE(lastSyncDate(fresh));
}

TEST_P(SyncManagerCycle, PushOnlySkipsTheInboundHalfAndStillSendsAndStamps) {
    auto& m = machine();
    auto manager = enabled(m);
    struct Case {
        bool pushOnly;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases{
        {true, {"sendChanges"}},
        {false, {"fetchChanges", "sendChanges"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushOnly);
        runtime.setWallClock(Date::now().addingTimeInterval(60));
        const auto from = lastEngine().calls.size();
        EXPECT_FALSE(run([&] { return manager->runCycle(c.pushOnly, false); }));
        // Nothing was due: nothing added, the send still runs.
        EXPECT_EQ(callsSince(lastEngine(), from), c.calls);
        EXPECT_EQ(lastSyncDate(m), LastSyncDate::format(Date::now()));
    }
}

TEST_P(SyncManagerCycle, KeyRecordsGoFirstThenTheOldestDueRecordsUpToTheLimit) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRows(m, 450, 1000);
    exec(*m.database, "INSERT INTO sync_dirty VALUES ('SyncKey', 'k1', 5.0), ('SyncKey', 'k2', 9e12)");
    const auto saves = lastEngine().saves.size();
    EXPECT_TRUE(run([&] { return manager->runCycle(true, false); }));
    ASSERT_EQ(lastEngine().saves.size(), saves + 1);
    const auto& queued = lastEngine().saves.back();
    ASSERT_EQ(queued.size(), 402u);
    EXPECT_EQ(queued[0], "SyncKey:k1");
    EXPECT_EQ(queued[1], "SyncKey:k2");
    EXPECT_EQ(queued[2], "UserInput:row-0000");
    EXPECT_EQ(queued.back(), "UserInput:row-0399");
}

TEST_P(SyncManagerCycle, ARecordInsideTheDebounceWaitsUnlessFlushedAndIsNotCountedAsMore) {
    struct Case {
        bool flush;
        std::size_t queued;
    };
    int n = 0;
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.flush);
        auto& m = machine("D" + std::to_string(n++));
        auto manager = enabled(m);
        markedRows(m, 1, 9);  // 10 s old, the debounce 600 s
        const auto saves = lastEngine().saves.size();
        EXPECT_FALSE(run([&] { return manager->runCycle(true, c.flush); }));
        EXPECT_EQ(lastEngine().saves.size(), saves + c.queued);
    }
}

TEST_P(SyncManagerCycle, AFetchFailureEndsTheCycleAndOnlyAnAccountFailurePauses) {
    struct Case {
        Code fault;
        State after;
        long logged;
    };
    const std::vector<Case> cases{
        {Code::notAuthenticated, State::paused(Reason::noAccount()), 0},
        {Code::networkFailure, State::active(), 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        auto& m = machine("F" + std::to_string(n++));
        auto manager = enabled(m);
        runtime.setWallClock(Date::now().addingTimeInterval(60));
        const auto stamped = lastSyncDate(m);
        const long before = logCount("Sync pump failed: ");
        cloud.faults().throwOnNext(Kind::fetch, code(c.fault), 1, std::nullopt, m.device);
        const auto from = lastEngine().calls.size();
        EXPECT_FALSE(run([&] { return manager->runCycle(false, false); }));
        EXPECT_EQ(manager->state(), c.after);
        EXPECT_EQ(logCount("Sync pump failed: ") - before, c.logged);
        EXPECT_EQ(callsSince(lastEngine(), from), std::vector<std::string>{"fetchChanges"});
        EXPECT_EQ(lastSyncDate(m), stamped);
    }
}

TEST_P(SyncManagerCycle, AStopDuringTheFetchEndsTheCycleBeforeQueueing) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRows(m, 3, 1000);
    lastEngine().holds["fetchChanges"] = std::chrono::seconds(5);
    const auto from = lastEngine().calls.size();
    auto cycle = Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(false, true); });
    runtime.runUntilIdle();
    run([&] { return manager->stop(); });
    runtime.advance(std::chrono::seconds(5));
    ASSERT_TRUE(cycle.isFinished());
    EXPECT_FALSE(cycle.get());
    EXPECT_EQ(callsSince(lastEngine(), from), (std::vector<std::string>{"fetchChanges", "detach"}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'"), 3);
}

TEST_P(SyncManagerCycle, TheCyclePurgesOldTombstonesAndRecycledRows) {
    auto& m = machine();
    auto manager = enabled(m);
    const double day = 86'400;
    const double now = Date::now().timeIntervalSince1970;
    // Deletions the server refuses stay unsent.
    for (const char* id : {"unpushed731", "unpushed729"}) {
        cloud.faults().failDelete(std::string("UserInput:") + id, code(Code::permissionFailure));
    }
    m.database->databaseQueue().write([&](Database& db) {
        const auto tombstone = [&](const char* id, double age, bool pushed) {
            db.execute("INSERT INTO sync_tombstones VALUES ('UserInput', ?, ?, ?)",
                       {id, now - age * day, pushed ? DatabaseValue(now - age * day) : DatabaseValue()});
        };
        tombstone("pushed366", 366, true);
        tombstone("pushed364", 364, true);
        tombstone("unpushed731", 731, false);
        tombstone("unpushed729", 729, false);
        for (const auto& [id, age] : {std::pair{"bin31", 31.0}, std::pair{"bin29", 29.0}}) {
            db.execute(
                "INSERT INTO sync_recycle_bin(record_type, record_id, row_json, deleted_at) VALUES ('UserInput', ?, "
                "'{}', ?)",
                {id, now - age * day});
        }
    });
    run([&] { return manager->runCycle(true, false); });
    const auto ids = [&](const char* table) {
        return m.database->databaseQueue().read([&](Database& db) {
            std::vector<std::string> out;
            for (const Row& row : db.fetchAll(std::string("SELECT record_id FROM ") + table + " ORDER BY record_id")) {
                out.push_back(row.get<std::string>("record_id"));
            }
            return out;
        });
    };
    EXPECT_EQ(ids("sync_tombstones"), (std::vector<std::string>{"pushed364", "unpushed729"}));
    EXPECT_EQ(ids("sync_recycle_bin"), std::vector<std::string>{"bin29"});
}

TEST_P(SyncManagerCycle, RequeueingKeepsAnExistingMarkAndEmptiesTheSetAsideRecords) {
    auto& m = machine();
    m.database->databaseQueue().write([](Database& db) {
        db.execute(
            "INSERT INTO sync_unsyncable VALUES ('UserInput', 'both', 'tooLarge', '1 bytes', 1.0), "
            "('UserInput', 'aside', 'encodingFailed', NULL, 1.0), ('SyncKey', 'key', 'rejected', 'm', 1.0)");
        db.execute("INSERT INTO sync_dirty VALUES ('UserInput', 'both', 42.0)");
        CloudSyncManager::requeueUnsyncable(db);
    });
    const auto rows = m.database->databaseQueue().read([](Database& db) {
        std::vector<std::string> out;
        for (const Row& row : db.fetchAll("SELECT * FROM sync_dirty ORDER BY record_type, record_id")) {
            out.push_back(row.get<std::string>("record_type") + ":" + row.get<std::string>("record_id") + "@" +
                          std::to_string(static_cast<int>(row.get<double>("changed_at"))));
        }
        return out;
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"SyncKey:key@0", "UserInput:aside@0", "UserInput:both@42"}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_unsyncable"), 0);
}

// ---- Cycles that overlap ---------------------------------------------------------------------

// Each cycle's engine calls, in the order made, split where a cycle begins. A cycle begins with
// its fetch, or a push-only one with what it queues or sends right after a send.
std::vector<std::vector<std::string>> cycleRuns(const std::vector<std::string>& calls) {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& call : calls) {
        const bool starts = runs.empty() || call == "fetchChanges" || runs.back().back() == "sendChanges";
        if (starts) runs.emplace_back();
        runs.back().push_back(call);
    }
    return runs;
}

TEST_P(SyncManagerCycle, CyclesRequestedDuringTheBootstrapRefetchRunAfterItOneAtATimeAndKeepFreshWriting) {
    auto& m = machine();
    engineHolds["fetchAllRecords"] = std::chrono::seconds(10);
    auto manager = this->manager(m);
    auto enabling = Task<void>::spawn(mainQueue(), [&] { return manager->enable(); });
    runtime.runUntilIdle();
    ASSERT_EQ(lastEngine().calls.back(), "fetchAllRecords");

    // A requested pump (a full cycle, then push-only) and a poll arrive while the refetch waits;
    // the user writes meanwhile.
    std::vector<TaskHandle<bool>> cycles;
    cycles.push_back(Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(false, true); }));
    cycles.push_back(Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(true, true); }));
    cycles.push_back(Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(false, false); }));
    runtime.runUntilIdle();
    EXPECT_EQ(manager->operationMutex().waiterCount(), 3u);
    markedRows(m, 1, 0, 500);

    lastEngine().holds.clear();
    runtime.advance(std::chrono::seconds(10));
    ASSERT_TRUE(enabling.isFinished());
    for (const auto& cycle : cycles) ASSERT_TRUE(cycle.isFinished());
    EXPECT_EQ(manager->state(), State::active());

    // Enable's own cycle, then the three in the order they came, none inside another.
    std::vector<std::string> afterRefetch;
    const auto& calls = lastEngine().calls;
    auto refetch = std::find(calls.begin(), calls.end(), "fetchAllRecords");
    afterRefetch.assign(refetch + 1, calls.end());
    const auto runs = cycleRuns(afterRefetch);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"fetchChanges", "addPendingSaves", "sendChanges"}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"fetchChanges", "addPendingSaves", "sendChanges"}));
    EXPECT_EQ(runs[2], (std::vector<std::string>{"sendChanges"}));
    EXPECT_EQ(runs[3], (std::vector<std::string>{"fetchChanges", "sendChanges"}));

    // The fresh record went up once and stays, here and in the cloud.
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM user_inputs WHERE id = 'row-0500'"), 1);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_id = 'row-0500'"), 1);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_tombstones"), 0);
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_dirty"), 0);
}

TEST_P(SyncManagerCycle, APollDuringARequestedCycleWaitsForItsSendToEnd) {
    auto& m = machine();
    auto manager = enabled(m);
    markedRows(m, 2, 1000);
    lastEngine().holds["fetchChanges"] = std::chrono::seconds(5);
    const auto from = lastEngine().calls.size();
    auto pump = Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(false, true); });
    runtime.runUntilIdle();
    auto poll = Task<bool>::spawn(mainQueue(), [&] { return manager->runCycle(false, false); });
    runtime.runUntilIdle();
    EXPECT_EQ(callsSince(lastEngine(), from), std::vector<std::string>{"fetchChanges"});
    for (int i = 0; i < 3 && !(pump.isFinished() && poll.isFinished()); ++i) runtime.advance(std::chrono::seconds(5));
    ASSERT_TRUE(pump.isFinished() && poll.isFinished());
    EXPECT_EQ(callsSince(lastEngine(), from), (std::vector<std::string>{"fetchChanges", "addPendingSaves",
                                                                        "sendChanges", "fetchChanges", "sendChanges"}));
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'UserInput'"), 2);
}

}  // namespace
}  // namespace quillet
