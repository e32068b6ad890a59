/*
 * Drives the adapter against a simulated cloud and checks what reaches the caller, the delegate,
 * the pending list and the cloud's store. A call that should succeed goes through run(); where an
 * error may come, the test spawns the task, lets the runtime run idle and reads the outcome from
 * the handle. Faults and batch limits are set on the cloud just before the call they are meant
 * for. Every case runs once for each value of keepTransientFailuresPending, so its expectations
 * must hold under both.
 */
#include "sync/engine/ck_sync_engine_adapter.h"

#include <gtest/gtest.h>

#include <set>

#include "sync/engine/sync_engine_test_support.h"

namespace quillet {
namespace {

using Code = CKError::Code;
using PendingRecordZoneChange = CKSyncEngineState::PendingRecordZoneChange;

// Every case under both of the store's rules for what a failed change leaves pending.
class SyncEngineAdapter : public testing::SyncEngineFixture, public ::testing::WithParamInterface<bool> {
public:
    // Set in the constructor, so the rule is in force before a test body makes its first machine.
    SyncEngineAdapter() { cloud.options().keepTransientFailuresPending = GetParam(); }

    // Hops onto the adapter's executor, the only place where engine() may be read. Without an
    // engine the list is empty too, so an empty result alone does not show that an engine exists.
    std::vector<PendingRecordZoneChange> pending(testing::EngineMachine& m) {
        return run([&]() -> Task<std::vector<PendingRecordZoneChange>> {
            co_await on(m.adapter->executor());
            co_return m.adapter->engine() ? m.adapter->engine()->state().pendingRecordZoneChanges()
                                          : std::vector<PendingRecordZoneChange>{};
        });
    }
};

INSTANTIATE_TEST_SUITE_P(SyncEngine, SyncEngineAdapter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // Becomes the last part of the test's name. Googletest accepts only
                             // letters, digits and underscores here, and the two names must
                             // differ.
                             return param.param ? "keepTransientFailures" : "dropAttempted";
                         });

TEST_P(SyncEngineAdapter, AnAdapterWithoutAUsableStateFetchesTheWholeZone) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    saveFrom(a, {"r1", "r2"});
    run([&]() { return a.adapter->fetchChanges(); });
    // Taken while the zone holds r1 and r2 only, so its token stands right behind them.
    const auto validState = a.delegate->lastState;
    ASSERT_TRUE(validState);
    struct Case {
        const char* name;
        std::optional<Bytes> state;
    };
    const std::string notJSON = "not json";
    // Unlike the case before it, this one passes decodeState, being valid JSON around valid
    // base64. It covers bytes that get as far as the engine and are of no use there.
    const std::string noState = R"({"data":"bm90IGEgc3RhdGU="})";  // base64 of "not a state"
    const Case cases[] = {
        {"no bytes", std::nullopt},
        {"not JSON", Bytes(notJSON.begin(), notJSON.end())},
        {"JSON without a decodable state", Bytes(noState.begin(), noState.end())},
    };
    const CloudDevice b = cloud.addDevice("B", "ada");
    for (const Case& c : cases) {
        auto fresh = onDevice(b, c.state);
        run([&]() { return fresh.adapter->fetchChanges(); });
        EXPECT_EQ(fresh.delegate->fetchedNames(), (std::vector<std::string>{recordName("r1"), recordName("r2")}))
            << c.name;
    }
    // A stored state decodes and carries on from its token: only what came after it.
    saveFrom(a, {"r3"});
    // Had the state been dropped, this fetch would name r1 and r2 again. The single name shows
    // that the token was used.
    auto resumed = onDevice(a.device, validState);
    run([&]() { return resumed.adapter->fetchChanges(); });
    EXPECT_EQ(resumed.delegate->fetchedNames(), std::vector<std::string>{recordName("r3")});
}

TEST_P(SyncEngineAdapter, SavesQueuedBeforeAnEngineExistsAreDropped) {
    // Made with false, the machine has no delegate set yet and therefore no engine; the test calls
    // setDelegate itself further down.
    auto a = onDevice(cloud.addDevice("A", "ada"), std::nullopt, false);
    run([&]() { return a.adapter->addPendingSaves({recordName("early")}); });
    EXPECT_EQ(a.adapter->engine(), nullptr);
    std::weak_ptr<CloudSyncEngineDelegate> delegate = a.delegate;
    run([&]() { return a.adapter->setDelegate(delegate); });
    // setDelegate has made an engine by now, so "early" was really dropped and not held back until
    // one existed. The save of "late" that follows shows that the list does take names.
    EXPECT_TRUE(pending(a).empty());
    run([&]() { return a.adapter->addPendingSaves({recordName("late")}); });
    EXPECT_EQ(pending(a), (std::vector{PendingRecordZoneChange::saveRecord(CKRecord::ID{
                              recordName("late"), CKRecordZone::ID{"QuilletSync", CKCurrentUserDefaultName}})}));
    run([&]() { return a.adapter->detach(); });
    EXPECT_EQ(a.adapter->engine(), nullptr);
    // No engine is left after detach, and the call has to return quietly all the same.
    run([&]() { return a.adapter->addPendingDeletes({recordName("late")}); });
}

TEST_P(SyncEngineAdapter, CurrentUserRecordNameByAccountStatus) {
    auto a = machine("A");
    struct Case {
        std::optional<std::int64_t> status;
        bool throwsAccountUnavailable;
        bool hasName;
    };
    // Without an injected status the account is available and a name must come. 4, 0 and 7 must
    // give neither a name nor an error, while 2 and 3 must throw.
    const Case cases[] = {
        {std::nullopt, false, true}, {4, false, false}, {0, false, false},
        {7, false, false},           {2, true, false},  {3, true, false},
    };
    for (const Case& c : cases) {
        cloud.faults().setAccountStatus(a.device, c.status);
        const auto handle =
            Task<std::optional<std::string>>::spawn(mainQueue(), [&] { return a.adapter->currentUserRecordName(); });
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
        if (c.throwsAccountUnavailable) {
            EXPECT_THROW(handle.get(), SyncEngineError) << c.status.value_or(-1);
            continue;
        }
        const auto name = handle.get();
        EXPECT_EQ(name.has_value(), c.hasName) << c.status.value_or(-1);
        if (c.hasName) {
            EXPECT_EQ(*name, cloud.userRecordName("ada"));
        }
    }
}

TEST_P(SyncEngineAdapter, FetchAllRecordsBeforeSetDelegateIsRefusedAndTouchesNothing) {
    // These bytes decode, so the adapter starts out with a state. With none, the comparison at the
    // end could not tell whether the refused call had reset it.
    const std::string stored = R"({"data":"e30="})";
    auto a = onDevice(cloud.addDevice("A", "ada"), Bytes(stored.begin(), stored.end()), false);
    const auto before = a.adapter->stateSerialization();
    const auto handle =
        Task<std::vector<std::string>>::spawn(mainQueue(), [&] { return a.adapter->fetchAllRecords(); });
    runtime.runUntilIdle();
    try {
        handle.get();
        ADD_FAILURE() << "no error";
    } catch (const SyncEngineError& error) {
        // The text is spelled out instead of using kFetchAllBeforeDelegate, so that a change of
        // the constant shows up here.
        EXPECT_EQ(error, SyncEngineError::zoneOperationFailed(
                             "fetchAllRecords() called before setDelegate(); fetched events would be discarded"));
    }
    EXPECT_EQ(a.adapter->engine(), nullptr);
    EXPECT_EQ(a.adapter->stateSerialization(), before);
}

TEST_P(SyncEngineAdapter, FetchAllRecordsNamesEachRecordOnceOverSeveralBatches) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    saveFrom(a, {"r1", "r2", "r3", "r4", "r5"});
    // With two records to a batch, five records come as 2, 2 and 1. One batch of two is delivered
    // twice, so the delegate sees 5 + 2 = 7 names, while the listing must still have 5.
    cloud.options().maxRecordsPerFetchBatch = 2;
    cloud.faults().duplicateNextFetchBatch(a.device);
    const auto names = run([&]() { return a.adapter->fetchAllRecords(); });
    // A multiset, because a set would hide a name that was returned twice.
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
              (std::multiset<std::string>{recordName("r1"), recordName("r2"), recordName("r3"), recordName("r4"),
                                          recordName("r5")}));
    EXPECT_EQ(a.delegate->fetchedNames().size(), 7u) << "one batch came twice, and went to the manager twice";
}

TEST_P(SyncEngineAdapter, SavesWithoutAnEnvelopeLeaveTheBatchAndThePendingList) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    // Only "kept" has an envelope. The other two stand on either side of it, so a batch that
    // stopped at the first missing envelope, or lost what came before one, would fail.
    a.delegate->envelopes[recordName("kept")] = envelope("kept");
    run([&]() { return a.adapter->addPendingSaves({recordName("gone1"), recordName("kept"), recordName("gone2")}); });
    run([&]() { return a.adapter->sendChanges(); });
    EXPECT_TRUE(pending(a).empty());
    ASSERT_EQ(a.delegate->named("didSaveRecords").size(), 1u);
    EXPECT_EQ(a.delegate->named("didSaveRecords")[0].names, std::vector<std::string>{recordName("kept")});
    EXPECT_EQ(cloud.withStore([](const sim::SimCloudStore& s) { return s.recordCount("ada", "QuilletSync"); }), 1u);

    // With no envelope at all, the send uploads nothing.
    run([&]() { return a.adapter->addPendingSaves({recordName("gone3")}); });
    run([&]() { return a.adapter->sendChanges(); });
    EXPECT_TRUE(pending(a).empty());
    // Still the one call from the first send: a send that uploads nothing must not report saved
    // records.
    EXPECT_EQ(a.delegate->named("didSaveRecords").size(), 1u);
}

TEST_P(SyncEngineAdapter, AccountFailuresBecomeAccountUnavailableAndOthersPassUnchanged) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    using Kind = sim::SimCloudFaults::RequestKind;
    struct Case {
        const char* name;
        Kind kind;
        Code code;
        std::function<Task<void>()> call;
        bool accountUnavailable;
    };
    // The rows cover both account codes over the fetch, the send and the two zone operations,
    // which share runZoneOperation. The last two rows make sure that other errors keep their type
    // and code.
    const Case cases[] = {
        {"fetch, not authenticated", Kind::fetch, Code::notAuthenticated, [&] { return a.adapter->fetchChanges(); },
         true},
        {"send, temporarily unavailable", Kind::send, Code::accountTemporarilyUnavailable,
         [&] { return a.adapter->sendChanges(); }, true},
        {"zone save, not authenticated", Kind::send, Code::notAuthenticated, [&] { return a.adapter->ensureZone(); },
         true},
        {"zone delete, temporarily unavailable", Kind::send, Code::accountTemporarilyUnavailable,
         [&] { return a.adapter->deleteZone(); }, true},
        {"fetch, network failure", Kind::fetch, Code::networkFailure, [&] { return a.adapter->fetchChanges(); }, false},
        {"send, rate limited", Kind::send, Code::requestRateLimited, [&] { return a.adapter->sendChanges(); }, false},
    };
    for (const Case& c : cases) {
        // Zone operations send only with a zone change pending; a plain send needs a record.
        a.delegate->envelopes[recordName("x")] = envelope("x");
        run([&]() { return a.adapter->addPendingSaves({recordName("x")}); });
        // Armed afresh in each round, just before the call, and only for this kind of request on
        // this device.
        cloud.faults().throwOnNext(c.kind, static_cast<std::int64_t>(c.code), 1, std::nullopt, a.device);
        const auto handle = Task<void>::spawn(mainQueue(), c.call);
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished()) << c.name;
        try {
            handle.get();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SyncEngineError& error) {
            // The type that is caught decides the outcome. A network failure that came wrapped as
            // SyncEngineError would land here and fail, as its row says false.
            EXPECT_TRUE(c.accountUnavailable) << c.name;
            EXPECT_EQ(error, SyncEngineError::accountUnavailable()) << c.name;
        } catch (const CKError& error) {
            EXPECT_FALSE(c.accountUnavailable) << c.name;
            EXPECT_EQ(error.ckCode(), c.code) << c.name;
        }
    }
}

TEST_P(SyncEngineAdapter, ZoneOperationsCreateAndDeleteTheZoneAndReportTheEnginesFailure) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    EXPECT_EQ(cloud.zoneNames("ada"), std::vector<std::string>{"QuilletSync"});
    run([&]() { return a.adapter->deleteZone(); });
    EXPECT_TRUE(cloud.zoneNames("ada").empty());

    // A failure the engine reports for our zone is thrown after the send, with its text; a later
    // operation starts clean.
    const std::function<Task<void>()> operations[] = {[&] { return a.adapter->ensureZone(); },
                                                      [&] { return a.adapter->deleteZone(); }};
    // The order of the two operations matters. In the first round the save fails and then
    // succeeds, which creates the zone; in the second the delete fails and then succeeds, which
    // removes it. So no zone is left at the end.
    for (const auto& operation : operations) {
        cloud.faults().failZone("QuilletSync", static_cast<std::int64_t>(Code::zoneBusy));
        const auto handle = Task<void>::spawn(mainQueue(), operation);
        runtime.runUntilIdle();
        try {
            handle.get();
            ADD_FAILURE() << "no error";
        } catch (const SyncEngineError& error) {
            // This failure comes by event and not as an exception of the send, so only its text
            // survives, inside a SyncEngineError.
            EXPECT_EQ(error, SyncEngineError::zoneOperationFailed("CKError 23 (zoneBusy)"));
        }
        // Passes only if runZoneOperation cleared the error of the run before, which it would
        // otherwise throw again.
        run(operation);
    }
    EXPECT_TRUE(cloud.zoneNames("ada").empty());
}

// A zone operation that fails leaves nothing pending: a removal the user saw fail must not
// delete the zone at some later send.
TEST_P(SyncEngineAdapter, AFailedZoneOperationLeavesNothingPendingForALaterSend) {
    auto a = machine("A");
    run([&]() { return a.adapter->ensureZone(); });
    using Kind = sim::SimCloudFaults::RequestKind;
    // One code for each way out of runZoneOperation: the first is an account failure and only sets
    // a flag, the second is kept as an exception. Both have to pass the removal of the pending
    // change.
    for (const Code code : {Code::accountTemporarilyUnavailable, Code::networkFailure}) {
        cloud.faults().throwOnNext(Kind::send, static_cast<std::int64_t>(code), 1, std::nullopt, a.device);
        const auto handle = Task<void>::spawn(mainQueue(), [&] { return a.adapter->deleteZone(); });
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
        EXPECT_ANY_THROW(handle.get());
        // Read on the executor. The engine needs no null check, since ensureZone made it and a
        // failed operation does not drop it.
        const auto pendingZones = run([&]() -> Task<std::size_t> {
            co_await on(a.adapter->executor());
            co_return a.adapter->engine()->state().pendingDatabaseChanges().size();
        });
        EXPECT_EQ(pendingZones, 0u);
        // Gives the later send something to do. Were the removal still pending, it would go out
        // with this record, and the zone would be missing from the list below.
        a.delegate->envelopes[recordName("x")] = envelope("x");
        run([&]() { return a.adapter->addPendingSaves({recordName("x")}); });
        run([&]() { return a.adapter->sendChanges(); });
        EXPECT_EQ(cloud.zoneNames("ada"), std::vector<std::string>{"QuilletSync"});
    }
}

}  // namespace
}  // namespace quillet
