// The account binding, the account events, restore, the removal of the cloud data, the reset
// that starts over and the recovery after an encrypted-data reset, on simulated machines.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/cloud/ck_error.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/manager/cloud_sync_manager_test_support.h"
#include "sync/manager/pre_sync_backup.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using State = CloudSyncManager::State;
using Reason = CloudSyncManager::PauseReason;
using Code = CKError::Code;
using testing::SyncMachine;
using Kind = sim::SimCloudFaults::RequestKind;

// Adds to the shared fixture what these tests ask of a machine's database and of the simulated
// cloud. Time is simulated too: a hold of an hour ends when a test advances the runtime, not by
// waiting.
class SyncAccount : public testing::SyncManagerFixture {
public:
    // Uses EXPECT because gtest's ASSERT macros need a void function; a failed enable is recorded
    // and the test goes on with the manager it got.
    std::shared_ptr<CloudSyncManager> enabled(SyncMachine& m) {
        auto made = manager(m);
        run([&] { return made->enable(); });
        EXPECT_EQ(made->state(), State::active());
        return made;
    }
    std::optional<std::string> binding(SyncMachine& m) {
        return kvText(*m.database, CloudSyncManager::kBoundUserRecordIDKey);
    }
    // Counts the user's rows booked as uploaded or received. Other record types are left out, so
    // this can be lower than cloudRecords for the same history.
    std::int64_t synced(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_state WHERE record_type = 'UserInput'");
    }
    // Rows still waiting to be sent. Together with synced it shows whether a push lost anything:
    // 400 synced and 50 dirty account for 450 rows.
    std::int64_t dirty(SyncMachine& m) {
        return count(*m.database, "SELECT COUNT(*) FROM sync_dirty WHERE record_type = 'UserInput'");
    }
    // Counts all records in the zone of the fixture's account, whatever their type. For another
    // account's zone a test has to ask the store itself.
    std::int64_t cloudRecords() {
        return cloud.withStore([&](const sim::SimCloudStore& store) {
            return static_cast<std::int64_t>(store.recordCount(machines.account(), CKSyncEngineAdapter::kZoneName));
        });
    }
    bool zoneExists() {
        const auto names = cloud.zoneNames(machines.account());
        return std::find(names.begin(), names.end(), CKSyncEngineAdapter::kZoneName) != names.end();
    }
    std::size_t backups(const SyncMachine& m) const {
        std::size_t found = 0;
        for (const auto& entry : fs::directory_iterator(m.folder)) {
            // The bool adds 1 for a match and 0 otherwise. Tests compare the sum before and after
            // a step, as an earlier step may have left a backup of its own.
            found += entry.path().filename().string().starts_with(PreSyncBackup::kFilePrefix);
        }
        return found;
    }
    std::string user(const std::string& account = "ada") { return cloud.userRecordName(account); }
    // Starts the call on the main queue and runs what is due now, leaving it where it waits.
    void start(std::function<Task<void>()> call) {
        (void)Task<void>::spawn(mainQueue(), std::move(call));
        runtime.runUntilIdle();
    }
};

// Runs each test of the suite twice, once for each value of the fixture's bool parameter, and
// names the two runs after what the value does.
INSTANTIATE_TEST_SUITE_P(SyncAccount, SyncAccount, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "keepTransientPending" : "dropTransientPending";
});

// An engine that cannot tell who is signed in while `undetermined` holds; the rest forwards.
class UndeterminedAccountEngine final : public CloudSyncEngineProtocol {
public:
    explicit UndeterminedAccountEngine(std::shared_ptr<CloudSyncEngineProtocol> inner) : inner_(std::move(inner)) {}
    // True from the start, so the enable that creates this engine already gets no answer.
    bool undetermined = true;
    // Raised before the flag is looked at, so questions that got no answer count too.
    int accountQuestions = 0;

    Task<std::optional<std::string>> currentUserRecordName() override {
        ++accountQuestions;
        if (undetermined) co_return std::nullopt;
        co_return co_await inner_->currentUserRecordName();
    }
    // The forwarding methods are not coroutines: they hand back the inner engine's own task, so
    // holds and failures set on the inner engine still take effect.
    Task<void> setDelegate(std::weak_ptr<CloudSyncEngineDelegate> d) override { return inner_->setDelegate(d); }
    Task<void> detach() override { return inner_->detach(); }
    Task<void> ensureZone() override { return inner_->ensureZone(); }
    Task<void> deleteZone() override { return inner_->deleteZone(); }
    Task<void> addPendingSaves(std::vector<std::string> n) override { return inner_->addPendingSaves(std::move(n)); }
    Task<void> addPendingDeletes(std::vector<std::string> n) override {
        return inner_->addPendingDeletes(std::move(n));
    }
    Task<void> fetchChanges() override { return inner_->fetchChanges(); }
    Task<void> sendChanges() override { return inner_->sendChanges(); }
    Task<std::vector<std::string>> fetchAllRecords() override { return inner_->fetchAllRecords(); }

private:
    std::shared_ptr<CloudSyncEngineProtocol> inner_;
};

// Not knowing who is signed in does not stop sync: B becomes active while the check stays owed.
// The first cycle that gets a name writes the binding and clears the debt.
TEST_P(SyncAccount, TheFirstEnableBindsAndAnUndeterminedAccountLeavesTheCheckOwed) {
    SyncMachine& a = machine("A");
    auto first = enabled(a);
    EXPECT_EQ(binding(a), user());

    SyncMachine& b = machine("B");
    std::shared_ptr<UndeterminedAccountEngine> engine;
    auto second = b.makeManager(configuration(), [&](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
        // Kept in the test's own variable as well, so that the test can read the counter and flip
        // the flag after the manager has taken the engine.
        engine = std::make_shared<UndeterminedAccountEngine>(b.makeAdapter(std::move(state)));
        co_return engine;
    });
    run([&] { return second->enable(); });
    EXPECT_EQ(second->state(), State::active());
    EXPECT_TRUE(second->accountBindingOwed());
    // The enable's and its own cycle's question; every cycle asks again until an answer comes.
    EXPECT_EQ(engine->accountQuestions, 2);
    run([&] { return second->runCycle(false, false); });
    EXPECT_EQ(engine->accountQuestions, 3);
    EXPECT_TRUE(second->accountBindingOwed());
    engine->undetermined = false;
    run([&] { return second->runCycle(false, false); });
    EXPECT_EQ(binding(b), user());
    EXPECT_FALSE(second->accountBindingOwed());
}

// Every case brings a fresh manager to a state, delivers one event and checks the state twice:
// right after the event, and again when everything is idle. The two differ where the event defers
// an enable: disabled at first, active once the task has run.
TEST_P(SyncAccount, AccountEventsMoveTheStateAndStartWorkOnlyWhereTheyShould) {
    struct Case {
        const char* name;
        // Brings the manager to the state the event meets.
        std::function<void(SyncAccount&, SyncMachine&, CloudSyncManager&)> before;
        std::function<Task<void>(SyncAccount&, CloudSyncManager&)> event;
        State right;                 // the state at once
        bool startsWork;             // a deferred task was made
        std::optional<State> after;  // once the task ran
    };
    // Turns an account name into the user record name the event carries. It does not switch the
    // simulated account, so after the event for bob the cloud still answers ada on that device.
    const auto signIn = [](const std::string& account) {
        return [account](SyncAccount& t, CloudSyncManager& mgr) { return mgr.accountDidChange(t.user(account)); };
    };
    const auto enable = [](SyncAccount& t, SyncMachine&, CloudSyncManager& mgr) {
        t.run([&] { return mgr.enable(); });
    };
    const std::vector<Case> cases = {
        {"another user while active", enable, signIn("bob"), State::paused(Reason::accountMismatch()), false, {}},
        {"the bound user while active", enable, signIn("ada"), State::active(), false, {}},
        {"the bound user after a mismatch",
         [](SyncAccount& t, SyncMachine&, CloudSyncManager& mgr) {
             // This enable binds ada, which is why bob's event pauses the manager and ada's, the
             // one under test, ends the pause.
             t.run([&] { return mgr.enable(); });
             t.run([&] { return mgr.accountDidChange(t.user("bob")); });
         },
         signIn("ada"), State::active(), true, State::active()},
        {"the bound user while paused without an account, before any bootstrap",
         [](SyncAccount& t, SyncMachine& m, CloudSyncManager& mgr) {
             t.cloud.faults().setAccountStatus(m.device, 3);  // no account
             // Pauses before a bootstrap has completed, so there is no marker to resume on: the
             // sign-in must pass through disabled and a deferred enable.
             t.run([&] { return mgr.enable(); });
             ASSERT_EQ(mgr.state(), State::paused(Reason::noAccount()));
             // Lifted again before the event; otherwise the deferred enable would meet the same
             // missing account and pause once more.
             t.cloud.faults().setAccountStatus(m.device, std::nullopt);
         },
         signIn("ada"), State::disabled(), true, State::active()},
        {"a sign-out while active",
         enable,
         [](SyncAccount&, CloudSyncManager& mgr) { return mgr.accountDidSignOut(); },
         State::paused(Reason::noAccount()),
         false,
         {}},
        {"a zone deletion while active",
         enable,
         [](SyncAccount&, CloudSyncManager& mgr) { return mgr.cloudZoneWasDeleted(); },
         State::paused(Reason::cloudDataRemoved()),
         false,
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncMachine& m = machine("M" + std::to_string(n++));
        auto mgr = manager(m);
        c.before(*this, m, *mgr);
        // A task left over from the preparation would make has_value true by itself, so work
        // counts for the event only where there was none before.
        const bool hadWork = mgr->deferredWork().has_value();
        // The event alone, before any task it starts has its turn.
        auto handle = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
            auto handling = c.event(*this, *mgr);
            co_await std::move(handling);
            EXPECT_EQ(mgr->state(), c.right);
        });
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
        EXPECT_EQ(mgr->deferredWork().has_value() && !hadWork, c.startsWork);
        // Where a case gives no later state, the state right after the event must still hold once
        // all tasks have run.
        EXPECT_EQ(mgr->state(), c.after.value_or(c.right));
    }
}

// A sign-out leaves a running bootstrap or restore to end by its own result, so the state does not
// move. A deleted zone leaves it nothing to work with and pauses the manager at once.
TEST_P(SyncAccount, SignOutAndZoneDeletionWhileBootstrappingOrRestoring) {
    SyncMachine& m = machine();
    // The hour's delay keeps the enable in its bootstrap while both events arrive.
    auto mgr = manager(m, configuration(), std::chrono::hours(1));
    start([&] { return mgr->enable(); });
    ASSERT_EQ(mgr->state(), State::bootstrapping());
    run([&] { return mgr->accountDidSignOut(); });
    EXPECT_EQ(mgr->state(), State::bootstrapping());
    run([&] { return mgr->cloudZoneWasDeleted(); });
    EXPECT_EQ(mgr->state(), State::paused(Reason::cloudDataRemoved()));
    // Lets the held enable run out, so that nothing of it is waiting when the second half starts
    // with its own machine.
    runtime.advance(std::chrono::hours(1));
    runtime.runUntilIdle();

    SyncMachine& r = machine("R");
    auto restoring = enabled(r);
    // Holds the refetch on the engine the enable just made, so the restore stays at zero applied
    // records while the events come in.
    lastEngine().holds["fetchAllRecords"] = std::chrono::hours(1);
    start([&] { return restoring->restoreFromCloud(); });
    ASSERT_EQ(restoring->state(), State::restoring(0));
    run([&] { return restoring->accountDidSignOut(); });
    EXPECT_EQ(restoring->state(), State::restoring(0));
    run([&] { return restoring->cloudZoneWasDeleted(); });
    EXPECT_EQ(restoring->state(), State::paused(Reason::cloudDataRemoved()));
    runtime.advance(std::chrono::hours(1));
    runtime.runUntilIdle();
}

// The event's task is made when the user signs in; the user turns sync off before its turn.
TEST_P(SyncAccount, ASignInJustBeforeSyncIsTurnedOffStartsNothingAfterTheStop) {
    SyncMachine& m = machine();
    // Rows worth uploading: an enable that slipped through after the stop would show in the
    // cloud's record count as well as in the engine count.
    insertRows(*m.database, 3);
    cloud.faults().setAccountStatus(m.device, 3);
    auto mgr = manager(m);
    run([&] { return mgr->enable(); });
    ASSERT_EQ(mgr->state(), State::paused(Reason::noAccount()));
    cloud.faults().setAccountStatus(m.device, std::nullopt);
    // The failed enable may already have made an engine, so the test compares with this number
    // instead of expecting none.
    const std::size_t enginesBefore = engines.size();

    // On the manager's executor, so that the stop comes before the event's task has its turn.
    auto handle = Task<void>::spawn(mgr->executor(), [&]() -> Task<void> {
        auto signingIn = mgr->accountDidChange(user());
        co_await std::move(signingIn);
        // Disabled, not active, because no bootstrap ever completed here. The event has therefore
        // deferred a whole enable, the costlier of its two kinds of work.
        EXPECT_EQ(mgr->state(), State::disabled());
        // The deferred task remembers the epoch from before this stop. When it gets the mutex it
        // finds another one and returns without making an engine.
        auto stopping = mgr->stop();
        co_await std::move(stopping);
    });
    runtime.runUntilIdle();
    ASSERT_TRUE(handle.isFinished());
    EXPECT_EQ(mgr->state(), State::disabled());
    EXPECT_EQ(engines.size(), enginesBefore) << "an engine was made after the stop";
    EXPECT_EQ(cloudRecords(), 0);
}

// The states from which a restore must do nothing at all: no refetch, no backup file, no applied
// count and no change of state.
TEST_P(SyncAccount, RestoreRunsOnlyFromActiveOrAPauseTimeMends) {
    struct Case {
        const char* name;
        std::function<void(SyncAccount&, CloudSyncManager&)> into;
        State expected;
    };
    const std::vector<Case> cases = {
        {"disabled", [](SyncAccount&, CloudSyncManager&) {}, State::disabled()},
        {"paused for removed cloud data",
         [](SyncAccount& t, CloudSyncManager& mgr) {
             t.run([&] { return mgr.enable(); });
             t.run([&] { return mgr.cloudZoneWasDeleted(); });
         },
         State::paused(Reason::cloudDataRemoved())},
        {"paused for another account",
         [](SyncAccount& t, CloudSyncManager& mgr) {
             t.run([&] { return mgr.enable(); });
             t.run([&] { return mgr.accountDidChange(t.user("bob")); });
         },
         State::paused(Reason::accountMismatch())},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncMachine& m = machine("M" + std::to_string(n++));
        auto mgr = manager(m);
        c.into(*this, *mgr);
        // The first case never enables, so no engine exists yet and lastEngine has nothing to
        // return. In the later cases the enable may have fetched already, hence a comparison
        // instead of a fixed number.
        const long fetchesBefore = engines.empty() ? 0 : lastEngine().count("fetchAllRecords");
        const std::size_t backupsBefore = backups(m);
        run([&] { return mgr->restoreFromCloud(); });
        EXPECT_EQ(mgr->state(), c.expected);
        EXPECT_EQ(engines.empty() ? 0 : lastEngine().count("fetchAllRecords"), fetchesBefore);
        EXPECT_EQ(backups(m), backupsBefore);
        EXPECT_EQ(mgr->restoreAppliedCount(), std::nullopt);
    }
}

// An enable that fails while making its engine leaves an error pause with no engine. A restore is
// allowed from that pause, but has to enable first.
TEST_P(SyncAccount, RestoreWithoutAnEngineEnablesInstead) {
    SyncMachine& m = machine();
    bool failFirst = true;
    auto mgr = m.makeManager(configuration(), [&](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
        // std::exchange returns the old value and stores false, so the first call throws and the
        // second builds a working adapter.
        if (std::exchange(failFirst, false)) throw SyncEngineError::zoneOperationFailed("no engine yet");
        co_return m.makeAdapter(std::move(state));
    });
    run([&] { return mgr->enable(); });
    ASSERT_EQ(mgr->state(), State::paused(Reason::error("zoneOperationFailed(no engine yet)")));
    // This is the condition that sends the restore into the enable; with an engine present it
    // would refetch instead.
    ASSERT_EQ(mgr->engine(), nullptr);
    run([&] { return mgr->restoreFromCloud(); });
    EXPECT_EQ(mgr->state(), State::active());
    // The enabling path returns before the count is started, so there is nothing to clear.
    EXPECT_EQ(mgr->restoreAppliedCount(), std::nullopt);
}

// B loses two of its four rows, and the refetch applies all four records again. The count has to
// outlive the refetch and disappear only when the cycle after it has returned.
TEST_P(SyncAccount, ARestoreBringsBackWhatIsMissingAndCountsUntilItsCycleReturns) {
    SyncMachine& a = machine("A");
    insertRows(*a.database, 4);
    auto writer = enabled(a);
    ASSERT_EQ(synced(a), 4);

    SyncMachine& b = machine("B");
    auto reader = enabled(b);
    ASSERT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 4);
    // Two rows lost on B without a deletion.
    b.database->databaseQueue().write([](Database& db) {
        // With the gate closed the deletes are not tracked as changes. Otherwise B would send them
        // as deletions and the restore would have nothing in the cloud to bring back.
        db.execute(SyncSchema::kCloseTriggerGate);
        db.execute("DELETE FROM user_inputs WHERE id IN ('row-0001', 'row-0002')");
        db.execute(SyncSchema::kOpenTriggerGate);
    });
    // A day later, so that the restore's backup is a new file.
    runtime.setWallClock(Date::now().addingTimeInterval(86'400));
    const std::size_t backupsBefore = backups(b);
    // Stops the restore between its refetch and the end of its cycle, the one stretch where the
    // state is already active and the count is still set.
    lastEngine().holds["sendChanges"] = std::chrono::hours(1);
    start([&] { return reader->restoreFromCloud(); });
    // The refetch is done; its cycle waits in its send.
    EXPECT_EQ(reader->state(), State::active());
    // Every fetched record was applied again, the two missing ones among them.
    ASSERT_TRUE(reader->restoreAppliedCount().has_value());
    EXPECT_EQ(*reader->restoreAppliedCount(), 4);
    runtime.advance(std::chrono::hours(1));
    runtime.runUntilIdle();
    EXPECT_EQ(reader->restoreAppliedCount(), std::nullopt);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM user_inputs"), 4);
    // One restore writes one backup; the cycle that follows it adds none.
    EXPECT_EQ(backups(b), backupsBefore + 1);
}

// A failure that means the account is unavailable pauses for the missing account and is not logged
// as an error. Any other failure pauses with its description and is logged once.
TEST_P(SyncAccount, AFailedRestorePausesByKindAndClearsItsCount) {
    struct Case {
        Code code;
        bool accountFailure;
    };
    for (const Case c : {Case{Code::networkFailure, false}, Case{Code::notAuthenticated, true}}) {
        const auto code = static_cast<std::int64_t>(c.code);
        SCOPED_TRACE(code);
        SyncMachine& m = machine("M" + std::to_string(code));
        auto mgr = enabled(m);
        const long before = logCount("Sync: restore from iCloud failed: ");
        // Limited to this machine's fetches and armed after the enable, so the failure meets the
        // restore's refetch and not the bootstrap.
        cloud.faults().throwOnNext(Kind::fetch, code, 1, std::nullopt, m.device);
        run([&] { return mgr->restoreFromCloud(); });
        ASSERT_TRUE(mgr->state().isPaused());
        EXPECT_EQ(std::holds_alternative<Reason::NoAccount>(mgr->state().pauseReason()->value), c.accountFailure);
        EXPECT_EQ(std::holds_alternative<Reason::Error>(mgr->state().pauseReason()->value), !c.accountFailure);
        // The log is shared by both cases, so the difference is taken: one new line for the
        // network failure, none for the missing sign-in.
        EXPECT_EQ(logCount("Sync: restore from iCloud failed: ") - before, c.accountFailure ? 0 : 1);
        EXPECT_EQ(mgr->restoreAppliedCount(), std::nullopt);
    }
}

// First a refusal that must leave everything in place, then the same call under the right account,
// which must clear the zone and the bookkeeping but not the binding.
TEST_P(SyncAccount, RemovingTheCloudDataChecksTheAccountAndKeepsTheBinding) {
    SyncMachine& m = machine();
    insertRows(*m.database, 2);
    auto mgr = enabled(m);
    // Planted so that the removal has a marker to clear; an enabled manager with an intact zone
    // would not have one.
    writeKV(*m.database, CloudSyncManager::kZoneLostKey, "user");

    // Another user signed in: refused, nothing deleted.
    cloud.faults().switchAccount(m.device, "bob");
    try {
        run([&] { return mgr->deleteCloudData(); });
        // Reached only if the call did not throw; without this line a missing exception would let
        // the test pass.
        ADD_FAILURE() << "the deletion went ahead";
    } catch (const SyncEngineError& error) {
        EXPECT_EQ(error, SyncEngineError::zoneOperationFailed(
                             "a different iCloud account is signed in than the one sync was set up for"));
    }
    // The account check comes before both the zone deletion and the database write, so the zone
    // and the two booked rows are still there.
    EXPECT_TRUE(zoneExists());
    EXPECT_EQ(synced(m), 2);

    cloud.faults().switchAccount(m.device, "ada");
    run([&] { return mgr->deleteCloudData(); });
    EXPECT_FALSE(zoneExists());
    EXPECT_EQ(mgr->state(), State::disabled());
    // The binding outlives the removal, so a later enable is still checked against ada and does
    // not adopt whoever is signed in then.
    EXPECT_EQ(binding(m), user());
    EXPECT_EQ(synced(m), 0);
    for (const char* key : {CloudSyncManager::kEngineStateKey, CloudSyncManager::kBootstrapCompletedKey,
                            CloudSyncManager::kZoneLostKey}) {
        EXPECT_EQ(kvText(*m.database, key), std::nullopt) << key;
    }
}

// With no bound user there is nobody to compare with, so the question is skipped. The manager was
// never enabled either: the removal makes the engine it needs by itself.
TEST_P(SyncAccount, WithoutABindingTheRemovalNeverAsksWhoIsSignedIn) {
    SyncMachine& m = machine();
    auto mgr = manager(m);
    run([&] { return mgr->deleteCloudData(); });
    EXPECT_EQ(lastEngine().count("currentUserRecordName"), 0);
    EXPECT_EQ(lastEngine().count("deleteZone"), 1);
    EXPECT_EQ(mgr->state(), State::disabled());
}

// The same mismatch is reset both ways. Forgetting binds the user now signed in; keeping the
// binding runs into the mismatch again, because the enable compares bob with ada.
TEST_P(SyncAccount, AResetForgetsTheBindingOnlyWhenAsked) {
    for (const bool forget : {true, false}) {
        SCOPED_TRACE(forget);
        SyncMachine& m = machine(forget ? "F" : "K");
        insertRows(*m.database, 3);
        auto mgr = enabled(m);
        cloud.faults().switchAccount(m.device, "bob");
        // The switch alone changes only what the engine answers; the manager is told by this
        // event.
        run([&] { return mgr->accountDidChange(user("bob")); });
        ASSERT_EQ(mgr->state(), State::paused(Reason::accountMismatch()));
        writeKV(*m.database, CloudSyncManager::kZoneLostKey, "user");

        run([&] { return mgr->resetAndEnable(forget); });
        EXPECT_EQ(mgr->state(), forget ? State::active() : State::paused(Reason::accountMismatch()));
        EXPECT_EQ(binding(m), forget ? user("bob") : user("ada"));
        // The lost-zone marker goes in both runs, as clearing it does not depend on the account
        // being forgotten.
        EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), std::nullopt);
        if (forget) {
            // The reset emptied sync_state, so all three rows counted as never uploaded and were
            // sent to bob's zone.
            EXPECT_EQ(synced(m), 3) << "the whole history went up again";
        }
        cloud.faults().switchAccount(m.device, "ada");
    }
}

// The cycle learns of the reset from its fetch, and by the time everything is idle the zone exists
// again, the three rows are booked again and the marker is gone.
TEST_P(SyncAccount, TheRecoveryAfterAnEncryptedDataResetUploadsEverythingAgainOnce) {
    SyncMachine& m = machine();
    insertRows(*m.database, 3);
    auto mgr = enabled(m);
    // A record from a machine whose key never arrived, staged with its old cloud fields.
    exec(*m.database,
         "INSERT INTO sync_pending(record_type, record_id, key_id, ciphertext, system_fields, reason, fetched_at) "
         "VALUES ('UserInput', 'staged-1', 'key-far', x'0102', x'09', 'missingKey', 0)");
    // Moves to another day, so the recovery's backup becomes a file of its own and can be counted.
    runtime.setWallClock(Date::now().addingTimeInterval(86'400));
    const std::size_t backupsBefore = backups(m);
    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName,
                              cloud::ZoneDeletionReason::encryptedDataReset);
    ASSERT_FALSE(zoneExists());

    // The next fetch reports the reset, which starts the recovery.
    run([&] { return mgr->runCycle(false, false); });
    EXPECT_EQ(mgr->state(), State::active());
    EXPECT_TRUE(zoneExists());
    EXPECT_EQ(lastEngine().count("ensureZone"), 2) << "the enable's and the recovery's";
    EXPECT_EQ(backups(m), backupsBefore + 1);
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), std::nullopt);
    EXPECT_EQ(synced(m), 3);
    // The staged record's cloud fields described a record of the deleted zone; the requeue has to
    // drop them before the record can go to the new one.
    EXPECT_EQ(count(*m.database, "SELECT COUNT(*) FROM sync_pending WHERE system_fields IS NOT NULL"), 0);

    // Two recoveries queued at once: the second finds the first done and returns.
    run([&]() -> Task<void> {
        auto first = mgr->handleSyncFailure(SyncFailure::zoneLost(true), {});
        co_await std::move(first);
        auto second = mgr->handleSyncFailure(SyncFailure::zoneLost(true), {});
        co_await std::move(second);
    });
    // Two from before and one more: the second recovery finds no marker left and returns before it
    // reaches ensureZone.
    EXPECT_EQ(lastEngine().count("ensureZone"), 3);
    EXPECT_EQ(mgr->state(), State::active());
}

// A stop must win over a recovery that is still waiting, yet must not make it forgotten: the
// marker is the only thing that carries the duty over to the next enable.
TEST_P(SyncAccount, AStopDuringTheRecoveryEndsItAndTheNextEnableRecoversAgain) {
    SyncMachine& m = machine();
    insertRows(*m.database, 2);
    auto mgr = enabled(m);
    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName,
                              cloud::ZoneDeletionReason::encryptedDataReset);
    // Keeps the recovery waiting for its zone, so the stop falls into that wait.
    lastEngine().holds["ensureZone"] = std::chrono::hours(1);
    run([&] { return mgr->handleSyncFailure(SyncFailure::zoneLost(true), {}); });
    run([&] { return mgr->stop(); });
    // The recovery wakes up here, finds the epoch changed and returns before it marks a row or
    // sets a state.
    runtime.advance(std::chrono::hours(1));
    runtime.runUntilIdle();
    EXPECT_EQ(mgr->state(), State::disabled());
    // Still there, because the marker is deleted only after the rows have been marked.
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), "recover");

    run([&] { return mgr->enable(); });
    EXPECT_EQ(mgr->state(), State::active());
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), std::nullopt);
    EXPECT_EQ(synced(m), 2);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// A recovery that fails pauses for its error; the pump that leaves the pause recovers again
// instead of resuming as if the zone had come back, which would leave the history out of the
// cloud until a full refetch deleted it everywhere as removed.
TEST_P(SyncAccount, ARecoveryCutShortByAFailureRunsAgainWhenThePauseEnds) {
    // Two rows are enough: what counts is that both are booked again and the zone holds as many
    // records at the end as at the start.
    SyncMachine& m = machine();
    insertRows(*m.database, 2);
    auto mgr = enabled(m);
    // One more than the two rows, as the zone also holds a record that is not a user's row. The
    // same number is expected after the recovery.
    ASSERT_EQ(cloudRecords(), 3);
    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName,
                              cloud::ZoneDeletionReason::encryptedDataReset);
    // Fails a send and not a fetch, so the cycle can still learn of the reset from its fetch and
    // the failure hits the recovery that follows.
    cloud.faults().throwOnNext(Kind::send, static_cast<std::int64_t>(CKError::Code::serviceUnavailable), 1,
                               std::nullopt, m.device);
    run([&] { return mgr->runCycle(false, false); });
    ASSERT_TRUE(mgr->state().pauseReason());
    EXPECT_TRUE(std::holds_alternative<SyncPauseReason::Error>(mgr->state().pauseReason()->value));
    // The failed recovery returns before it would delete the marker, which is how leaving the
    // pause can tell that a recovery is owed.
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), "recover");

    run([&]() -> Task<void> {
        auto resuming = mgr->resumeIfPaused();
        co_await std::move(resuming);
        auto cycling = mgr->runCycle(false, false);
        (void)co_await std::move(cycling);
    });
    EXPECT_EQ(mgr->state(), State::active());
    EXPECT_EQ(kvText(*m.database, CloudSyncManager::kZoneLostKey), std::nullopt);
    EXPECT_EQ(synced(m), 2);
    // Checked in the cloud as well as in the bookkeeping: a plain resume could leave rows booked
    // that the new zone never received.
    EXPECT_EQ(cloudRecords(), 3);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// As the coordinator asks for a cycle: out of a pause first, then one full cycle.
void requestedCycle(SyncAccount& t, CloudSyncManager& mgr, bool flush = true) {
    // The order matters: a cycle does not end a pause by itself here, so the resume has to finish
    // first. Both run in one task, one after the other.
    t.run([&]() -> Task<void> {
        auto resuming = mgr.resumeIfPaused();
        co_await std::move(resuming);
        auto cycling = mgr.runCycle(false, flush);
        (void)co_await std::move(cycling);
    });
}

// Counts the rows the user has, synced or not, so it shows deletions that were applied by mistake.
std::int64_t rowCount(SyncMachine& m) { return SyncAccount::count(*m.database, "SELECT COUNT(*) FROM user_inputs"); }

// C's backlog of 450 rows: its enable's cycle sends 400, then C is signed in to bob and the
// backlog's next push meets the switch in its send.
std::shared_ptr<CloudSyncManager> backlogAcrossASwitch(SyncAccount& t, SyncMachine& c) {
    SyncAccount::insertRows(*c.database, 450);
    auto mgr = t.enabled(c);
    EXPECT_EQ(t.synced(c), 400);
    // Switches the account in the cloud without an account event, so the manager can find out only
    // from its own next request.
    t.cloud.faults().switchAccount(c.device, "bob");
    // The first true makes this a push without a fetch, so the switch is met while sending, where
    // rows could end up in the wrong zone.
    t.run([&] { return mgr->runCycle(true, true); });
    EXPECT_EQ(mgr->state(), State::paused(Reason::accountMismatch()));
    return mgr;
}

// Bob's own machine keeps a history in bob's zone.
TEST_P(SyncAccount, AnotherAccountsZoneGetsNothingFromThisDatabaseAndGivesItNothing) {
    SyncMachine& bobs = machine("Bob");
    cloud.faults().switchAccount(bobs.device, "bob");
    // Bob's ids start at row-1000, above the 450 of C, so comparing ids as text separates the two
    // histories.
    insertRows(*bobs.database, 3, 1000);
    auto bobManager = enabled(bobs);
    // The fixture's own count looks at ada's zone, so bob's is asked for by name.
    const auto bobsRecords = [&] {
        return cloud.withStore([&](const sim::SimCloudStore& store) {
            return static_cast<std::int64_t>(store.recordCount("bob", CKSyncEngineAdapter::kZoneName));
        });
    };
    const std::int64_t bobsBefore = bobsRecords();

    SyncMachine& c = machine("C");
    auto mgr = backlogAcrossASwitch(*this, c);
    // A full cycle would meet the switch in its fetch.
    requestedCycle(*this, *mgr);
    EXPECT_EQ(mgr->state(), State::paused(Reason::accountMismatch()));
    EXPECT_EQ(bobsRecords(), bobsBefore) << "bob's zone got this database's rows";
    EXPECT_EQ(synced(c), 400) << "saves to bob's zone were booked";
    // 450 rows less the 400 sent before the switch: the refused rows stay dirty and are not lost.
    EXPECT_EQ(dirty(c), 50);

    // The other direction: D is bound to ada and fetches after the switch, so bob's records must
    // reach neither its rows nor its staging table.
    SyncMachine& d = machine("D");
    auto other = enabled(d);
    cloud.faults().switchAccount(d.device, "bob");
    requestedCycle(*this, *other);
    EXPECT_EQ(other->state(), State::paused(Reason::accountMismatch()));
    // Bob's rows are row-1000 onwards.
    EXPECT_EQ(count(*d.database, "SELECT COUNT(*) FROM user_inputs WHERE id >= 'row-1000'"), 0)
        << "bob's rows were applied";
    EXPECT_EQ(count(*d.database, "SELECT COUNT(*) FROM sync_pending WHERE record_id >= 'row-1000'"), 0)
        << "bob's rows were staged";
}

// Back on its own account without a restart, C leaves the pause at the next requested cycle,
// sends what it kept back, and a month later the full refetch deletes nothing anywhere.
TEST_P(SyncAccount, BackOnTheBoundAccountTheBacklogReachesTheZoneAndTheRefetchDeletesNothing) {
    // A is a second reader of the same zone; it would show a deletion that C sent out by mistake.
    SyncMachine& a = machine("A");
    auto reader = enabled(a);
    SyncMachine& c = machine("C");
    auto mgr = backlogAcrossASwitch(*this, c);
    // The helper checks with EXPECT, which does not end the test. This stops it here if the
    // backlog was not set up as described.
    ASSERT_FALSE(HasFailure());

    cloud.faults().switchAccount(c.device, "ada");
    requestedCycle(*this, *mgr);
    EXPECT_EQ(mgr->state(), State::active());
    // A push for what the requested cycle may have left over, so that all 450 rows are booked
    // before the month passes.
    run([&] { return mgr->runCycle(true, true); });
    EXPECT_EQ(synced(c), 450);
    EXPECT_EQ(dirty(c), 0);

    // The refetch interval and one day more, so the full refetch is certainly due on both
    // machines.
    runtime.advance(std::chrono::seconds(static_cast<std::int64_t>(configuration().fullRefetchInterval) + 86'400));
    requestedCycle(*this, *mgr);
    requestedCycle(*this, *reader);
    // A full refetch takes a booked row that is missing from the zone for a deletion made
    // elsewhere. Had the switch left rows booked but never sent, they would disappear here.
    EXPECT_EQ(rowCount(c), 450) << "rows of this machine were taken for remote deletions";
    EXPECT_EQ(rowCount(a), 450);
    // An empty recycle bin also rules out that a row was deleted and then came back, which the row
    // counts alone would not show.
    EXPECT_EQ(count(*c.database, "SELECT COUNT(*) FROM sync_recycle_bin"), 0);
}

// Deletions made elsewhere while this machine could not use its account reach it as soon as it
// can again, however many they are.
TEST_P(SyncAccount, DeletionsMadeWhileTheAccountWasAwayArriveWhenItIsBack) {
    struct Case {
        const char* name;
        std::function<void(SyncAccount&, SyncMachine&)> away;
        std::function<void(SyncAccount&, SyncMachine&)> back;
        // Out of 70 rows: 5 is a small share, while 60 is so large that a reconciliation with a
        // limit could hold it back.
        int deletions;
    };
    const auto signOut = [](SyncAccount& t, SyncMachine& m) { t.cloud.faults().signOut(m.device); };
    const auto signIn = [](SyncAccount& t, SyncMachine& m) { t.cloud.faults().signIn(m.device, "ada"); };
    const auto unavailable = [](SyncAccount& t, SyncMachine& m) { t.cloud.faults().setAccountStatus(m.device, 4); };
    const auto available = [](SyncAccount& t, SyncMachine& m) {
        t.cloud.faults().setAccountStatus(m.device, std::nullopt);
    };
    const auto toBob = [](SyncAccount& t, SyncMachine& m) { t.cloud.faults().switchAccount(m.device, "bob"); };
    const auto toAda = [](SyncAccount& t, SyncMachine& m) { t.cloud.faults().switchAccount(m.device, "ada"); };
    const std::vector<Case> cases = {
        {"signed out, 5", signOut, signIn, 5},
        {"signed out, 60", signOut, signIn, 60},
        {"status not available, 60", unavailable, available, 60},
        {"another account, 5", toBob, toAda, 5},
        {"another account, 60", toBob, toAda, 60},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(n++);
        SyncMachine& writer = machine("W" + suffix);
        // The number n was already raised above, so the cases start at ids 100, 200, 300 and so
        // on; with 70 rows each, the blocks do not overlap.
        insertRows(*writer.database, 70, 100 * n);
        auto writing = enabled(writer);
        SyncMachine& away = machine("C" + suffix);
        auto mgr = enabled(away);
        ASSERT_EQ(rowCount(away), 70);

        c.away(*this, away);
        requestedCycle(*this, *mgr);
        // The machine must be paused before the deletions are made; otherwise it would fetch them
        // in the ordinary way and the case would prove nothing.
        ASSERT_TRUE(mgr->state().isPaused());
        // Takes the lowest ids, so the rows deleted are the same on each run.
        exec(*writer.database, "DELETE FROM user_inputs WHERE id IN (SELECT id FROM user_inputs ORDER BY id LIMIT ?)",
             {static_cast<std::int64_t>(c.deletions)});
        requestedCycle(*this, *writing);
        ASSERT_EQ(rowCount(writer), 70 - c.deletions);

        c.back(*this, away);
        requestedCycle(*this, *mgr);
        requestedCycle(*this, *mgr);
        EXPECT_EQ(mgr->state(), State::active());
        // With 60 deletions 10 rows must be left, and with 5 there must be 65; a reconciliation
        // that stopped at a limit would leave more.
        EXPECT_EQ(rowCount(away), 70 - c.deletions);
        // Every case ends with the zone as it was: the next case starts from an empty one.
        run([&] { return writing->deleteCloudData(); });
        run([&] { return mgr->stop(); });
    }
}

// An expired change token hides the deletions made since it: the cycle that meets it reconciles
// them at once, whatever their number, instead of waiting for the monthly refetch and its limit.
TEST_P(SyncAccount, DeletionsAnExpiredChangeTokenHidArriveWithTheCycleThatMeetsIt) {
    int n = 0;
    for (const int deletions : {5, 60}) {
        SCOPED_TRACE(deletions);
        const std::string suffix = std::to_string(n++);
        SyncMachine& writer = machine("W" + suffix);
        // Starts at id 100 for the first number and 200 for the second, so the rows of one pass
        // cannot be mistaken for those of the other.
        insertRows(*writer.database, 70, 100 * n);
        auto writing = enabled(writer);
        SyncMachine& reader = machine("R" + suffix);
        auto mgr = enabled(reader);
        ASSERT_EQ(rowCount(reader), 70);

        // Expired after the reader's enable and before the deletions, so the token the reader
        // holds is the one that no longer works.
        cloud.faults().expireTokens(machines.account(), CKSyncEngineAdapter::kZoneName);
        exec(*writer.database, "DELETE FROM user_inputs WHERE id IN (SELECT id FROM user_inputs ORDER BY id LIMIT ?)",
             {static_cast<std::int64_t>(deletions)});
        requestedCycle(*this, *writing);
        ASSERT_EQ(rowCount(writer), 70 - deletions);

        // One requested cycle has to be enough, for the small number as for the large one.
        requestedCycle(*this, *mgr);
        EXPECT_EQ(mgr->state(), State::active());
        EXPECT_EQ(rowCount(reader), 70 - deletions);
        // The owed reconciliation was done within the cycle and its marker removed, so the next
        // cycle does not refetch everything again.
        EXPECT_FALSE(kvText(*reader.database, CloudSyncManager::kReconciliationOwedKey)) << "the debt is settled";
        run([&] { return writing->deleteCloudData(); });
        run([&] { return mgr->stop(); });
    }
}

// An enable on new hardware that fails once its engine and identity are set: the pump that leaves
// the pause runs the enable again, so the new device is announced to the other machines.
TEST_P(SyncAccount, AnEnableThatFailedLateRunsAgainWhenThePauseEnds) {
    // B was enabled before C's hardware changed, so it can learn of the new device only through an
    // announcement.
    SyncMachine& b = machine("B");
    auto other = enabled(b);
    SyncMachine& c = machine("C");
    insertRows(*c.database, 2);
    {
        // The scope ends the first manager's life before the machine is rebuilt, so the old and
        // the new manager do not use it together.
        auto first = enabled(c);
        run([&] { return first->stop(); });
    }
    // Runs what the stopped manager may still have queued before the device changes underneath it.
    runtime.runUntilIdle();
    // Another hardware identifier under the same machine makes the next enable set up an identity
    // for a new device.
    cloud.setDeviceFacts(c.device, DeviceFacts{"UUID-C-2", kModel, kDeviceName, "a", "a"});
    c.rebuild();
    auto mgr = manager(c);
    // One failure of the zone request, which comes after the engine and the identity are set; a
    // second attempt finds the zone working.
    cloud.faults().failZone(CKSyncEngineAdapter::kZoneName, static_cast<std::int64_t>(Code::permissionFailure), 1);
    run([&] { return mgr->enable(); });
    ASSERT_TRUE(mgr->state().pauseReason());
    ASSERT_TRUE(std::holds_alternative<Reason::Error>(mgr->state().pauseReason()->value));
    // What makes this failure a late one: with both set, the manager looks ready to resume,
    // although the rest of the enable never ran.
    ASSERT_TRUE(mgr->identity() && mgr->engine());
    // Copied as text now, because the enable that runs again may replace the identity object.
    const std::string deviceID = mgr->identity()->deviceID;

    requestedCycle(*this, *mgr, false);
    EXPECT_EQ(mgr->state(), State::active());
    // B has to fetch once more before its device table can hold the new entry.
    requestedCycle(*this, *other, false);
    EXPECT_EQ(count(*b.database, "SELECT COUNT(*) FROM sync_devices WHERE device_id = ?", {deviceID}), 1)
        << "the new device was never announced";
}

}  // namespace
}  // namespace quillet
