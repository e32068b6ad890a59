// Two simulated machines of one account, each with its adapter and a recording manager, through
// the simulated cloud: directly, and with every request crossing in its wire form.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/codecs/base64.h"
#include "foundation/codecs/hex.h"
#include "support/sync_machines.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/records/sync_payload_test_support.h"

namespace quillet {
namespace {

using Code = CKError::Code;
using Reason = cloud::ZoneDeletionReason;

// Every test here runs twice with the same expectations, once straight against the simulated cloud
// and once with the wire service in front of it. A difference between the two runs therefore
// points at the wire form and not at the adapter.
class SyncEngineMachines : public testing::SyncEngineFixture, public ::testing::WithParamInterface<bool> {
public:
    SyncEngineMachines() {
        if (GetParam()) {
            // The wire service wraps the same simulated cloud, so the faults and stored bytes the
            // tests reach through cloud apply to both variants.
            wire = std::make_shared<WireCloudDatabaseService>(
                std::shared_ptr<CloudDatabaseService>(cloud.shared_from_this()));
            // Installed in the constructor, before a test body creates its machines, so that their
            // adapters work through the wire.
            wireInstall.emplace(&CloudDatabaseService::install, wire);
        }
    }

    // Runs a task that may throw and returns its exception, or null when it succeeded. The entry
    // is started on the main queue and the runtime is driven until idle, so the outcome is known
    // on return and captured references stay valid throughout.
    template <class F>
    std::exception_ptr failureOf(F&& entry) {
        auto handle = Task<void>::spawn(mainQueue(), std::forward<F>(entry));
        runtime.runUntilIdle();
        EXPECT_TRUE(handle.isFinished());
        try {
            // get rethrows what the task threw, which is how the exception reaches the handler
            // below.
            handle.get();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // A shorter rendering than the one in the events test: permanent and retryable both print as
    // "[other]", and the second list, which holds fetched deletions, is not printed. A test that
    // cares about either has to look at the calls themselves.
    std::string describe(const testing::RecordingEngineDelegate& delegate) const {
        std::string out;
        for (const auto& call : delegate.calls) {
            out += call.name;
            if (call.failure && call.failure->kind == SyncFailure::Kind::zoneLost) {
                out += call.failure->recover ? "[zoneLost recover]" : "[zoneLost]";
            } else if (call.failure && call.failure->kind == SyncFailure::Kind::quotaExceeded) {
                out += "[quota]";
            } else if (call.failure) {
                out += "[other]";
            }
            out += "(";
            for (std::size_t i = 0; i < call.names.size(); ++i) out += (i ? "," : "") + call.names[i];
            out += ") ";
        }
        return out;
    }

    std::shared_ptr<WireCloudDatabaseService> wire;
    // Empty in the direct variant. Declared after wire, so it is destroyed first, while the
    // service it installed still exists.
    std::optional<ScopedInstall<std::shared_ptr<CloudDatabaseService>>> wireInstall;
};

INSTANTIATE_TEST_SUITE_P(SyncEngine, SyncEngineMachines, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "wire" : "direct"; });

TEST_P(SyncEngineMachines, ThreeSavedRecordsReachTheOtherMachineAsOrderedEvents) {
    auto a = machine("A");
    auto b = machine("B");
    // Only A creates the zone. B belongs to the same account and finds it by fetching.
    run([&]() { return a.adapter->ensureZone(); });
    saveFrom(a, {"r1", "r2", "r3"});
    // The engine's first request notices the signed-in account.
    EXPECT_EQ(describe(*a.delegate), "accountDidChange(" + cloud.userRecordName("ada") +
                                         ") didSaveRecords(UserInput:r1,UserInput:r2,UserInput:r3) ");

    // Set for B alone, so that the position of the state updates relative to the fetched batch
    // becomes part of the expected string.
    b.delegate->recordStateUpdates = true;
    run([&]() { return b.adapter->fetchChanges(); });
    // State updates must also follow the batch. If the state that covers r1 to r3 were reported
    // only before them, a manager that stored it and stopped there would skip those records on its
    // next start.
    EXPECT_EQ(describe(*b.delegate),
              "accountDidChange(" + cloud.userRecordName("ada") +
                  ") engineStateDidUpdate() didFetchRecordZoneChanges(UserInput:r1,UserInput:r2,UserInput:r3) "
                  "engineStateDidUpdate() engineStateDidUpdate() ");
    const auto fetched = b.delegate->named("didFetchRecordZoneChanges").at(0).envelopes;
    ASSERT_EQ(fetched.size(), 3u);
    for (const SyncEnvelope& envelope : fetched) {
        // The lookup by name throws for a record A never sent, so a stray record fails the test as
        // well.
        const SyncEnvelope& sent = a.delegate->envelopes.at(envelope.recordName);
        EXPECT_EQ(envelope.ciphertext, sent.ciphertext);
        EXPECT_EQ(envelope.keyID, sent.keyID);
        EXPECT_TRUE(envelope.systemFieldsArchive);
    }
    // Without this check the wire variant would still pass if requests went around the wire
    // service.
    if (wire) {
        EXPECT_GT(wire->requestCount(), 0);
    }

    // An engine from B's stored state goes on from its token.
    saveFrom(a, {"r4"});
    // The new adapter knows only B's last stored state, taken before r4 was saved. Getting r4
    // alone, without r1 to r3, shows that the change token survived the round trip through the
    // manager.
    auto restarted = onDevice(b.device, b.delegate->lastState);
    run([&]() { return restarted.adapter->fetchChanges(); });
    EXPECT_EQ(restarted.delegate->fetchedNames(), std::vector<std::string>{recordName("r4")});
}

TEST_P(SyncEngineMachines, ConflictsQuotaALostResponseAndZoneDeletionsByReason) {
    auto a = machine("A");
    auto b = machine("B");
    run([&]() { return a.adapter->ensureZone(); });
    saveFrom(a, {"r1"});
    run([&]() { return b.adapter->fetchChanges(); });

    // B changes r1 from the copy it fetched; A's next save of r1 meets B's.
    b.delegate->envelopes[recordName("r1")] = b.delegate->fetchedNames().empty()
                                                  ? envelope("r1")
                                                  : b.delegate->named("didFetchRecordZoneChanges")[0].envelopes[0];
    // B saves the envelope it fetched, which carries the server's system fields, so the cloud
    // accepts it as an update and r1 moves on past the version A knows.
    run([&]() { return b.adapter->addPendingSaves({recordName("r1")}); });
    run([&]() { return b.adapter->sendChanges(); });
    EXPECT_EQ(b.delegate->named("didSaveRecords").size(), 1u);
    // Drops the calls from A's first save so that the conflict stands alone.
    a.delegate->calls.clear();
    saveFrom(a, {"r1"});
    EXPECT_EQ(describe(*a.delegate), "resolveServerRecordConflicts(UserInput:r1) ");

    // A full quota.
    a.delegate->calls.clear();
    // The quota is set to exactly the bytes already used, which leaves no room for even one more
    // record. Both saves fail, and they are reported together in one call.
    cloud.faults().setQuota("ada", cloud.withStore([](const sim::SimCloudStore& s) { return s.usedBytes("ada"); }));
    saveFrom(a, {"q1", "q2"});
    EXPECT_EQ(describe(*a.delegate), "handleSyncFailure[quota](UserInput:q1,UserInput:q2) ");
    // Gives the space back, since the steps that follow need their saves to succeed.
    cloud.faults().setQuota("ada", 1'000'000'000);

    // A lost response: the store keeps the record, the client hears of nothing and retries.
    a.delegate->calls.clear();
    cloud.faults().loseNextResponse(a.device);
    // The save is spelled out here because this send is expected to throw, so it has to go through
    // failureOf.
    a.delegate->envelopes[recordName("l1")] = envelope("l1");
    run([&]() { return a.adapter->addPendingSaves({recordName("l1")}); });
    const auto lost = failureOf([&] { return a.adapter->sendChanges(); });
    ASSERT_TRUE(lost);
    try {
        std::rethrow_exception(lost);
    } catch (const CKError& error) {
        EXPECT_EQ(error.ckCode(), Code::networkFailure);
    } catch (...) {
        ADD_FAILURE() << "not a CKError";
    }
    // With the response lost, the client cannot tell whether the save took effect, so the manager
    // must hear neither success nor failure.
    EXPECT_EQ(describe(*a.delegate), "");
    // Nothing is queued again: l1 is still pending from the first attempt. The store already holds
    // it, so the retry collides with the record's own first save and comes back as a conflict.
    run([&]() { return a.adapter->sendChanges(); });
    EXPECT_EQ(describe(*a.delegate), "resolveServerRecordConflicts(UserInput:l1) ");

    // Zone deletions by reason, as B's fetch sees them.
    struct Case {
        Reason reason;
        std::string expected;
    };
    // The reset has to stay last, because the check after the loop relies on the zone being gone
    // for that reason.
    const Case cases[] = {
        {Reason::purged, "cloudZoneWasDeleted() "},
        {Reason::deleted, "cloudZoneWasDeleted() "},
        {Reason::encryptedDataReset, "handleSyncFailure[zoneLost recover]() "},
    };
    for (const Case& c : cases) {
        // Each round needs a live zone that B has already seen. A creates it again after the
        // previous deletion, and B's fetch takes in the change before its calls are cleared.
        run([&]() { return a.adapter->ensureZone(); });
        run([&]() { return b.adapter->fetchChanges(); });
        b.delegate->calls.clear();
        cloud.faults().deleteZone("ada", CKSyncEngineAdapter::kZoneName, c.reason);
        run([&]() { return b.adapter->fetchChanges(); });
        EXPECT_EQ(describe(*b.delegate), c.expected);
    }
    // Until the zone is saved again, a save after the reset is lost with recovery.
    b.delegate->calls.clear();
    saveFrom(b, {"after-reset"});
    EXPECT_EQ(describe(*b.delegate), "handleSyncFailure[zoneLost recover](UserInput:after-reset) ");
}

TEST_P(SyncEngineMachines, ExpiredTokensRefetchAndSaySoAndAnotherUsersStateReportsTheSwitchFirst) {
    auto a = machine("A");
    auto b = machine("B");
    run([&]() { return a.adapter->ensureZone(); });
    saveFrom(a, {"r1"});
    run([&]() { return b.adapter->fetchChanges(); });
    // Expired before r2 is saved, so B's next fetch cannot continue from its token and reads the
    // whole zone: r1 comes a second time together with the new r2.
    cloud.faults().expireTokens("ada", CKSyncEngineAdapter::kZoneName);
    saveFrom(a, {"r2"});
    b.delegate->calls.clear();
    run([&]() { return b.adapter->fetchChanges(); });
    // What was deleted since the lost token never comes as a deletion: the manager is told.
    EXPECT_EQ(describe(*b.delegate), "didFetchRecordZoneChanges(UserInput:r1,UserInput:r2) changeTokenExpired() ");
    b.delegate->calls.clear();
    // The refetch left B with a usable token, so a further fetch finds no news and does not repeat
    // the expiry call.
    run([&]() { return b.adapter->fetchChanges(); });
    EXPECT_EQ(describe(*b.delegate), "") << "told once";

    // This state was written under ada's account. Starting an engine from it on a device now
    // signed in as bob is what makes the switch detectable.
    const Bytes adaState = *b.delegate->lastState;
    cloud.faults().switchAccount(b.device, "bob");
    auto switched = onDevice(b.device, adaState);
    // Reported, then nothing of the fetch goes on against bob's database.
    EXPECT_TRUE(failureOf([&] { return switched.adapter->fetchChanges(); }));
    ASSERT_FALSE(switched.delegate->calls.empty());
    EXPECT_EQ(switched.delegate->calls.front().name, "accountDidChange");
    // The name reported is that of the new user, and it has to be the first call, before anything
    // else the manager might apply to the old account's data.
    EXPECT_EQ(switched.delegate->calls.front().names, std::vector<std::string>{cloud.userRecordName("bob")});
    EXPECT_TRUE(switched.delegate->fetchedNames().empty()) << "bob's database has no zone";

    cloud.faults().signOut(b.device);
    switched.delegate->calls.clear();
    // The same adapter goes on after the failed fetch. This fetch fails too, but the manager is
    // told of the sign-out before the error comes back.
    const auto signedOut = failureOf([&] { return switched.adapter->fetchChanges(); });
    EXPECT_TRUE(signedOut);
    EXPECT_EQ(describe(*switched.delegate), "accountDidSignOut() ");
}

// ---- Nothing in the clear ------------------------------------------------------------------

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Adds nothing to its base. It gives the test below a suite name of its own, which needs its own
// instantiation to run in both variants.
class SyncEngineNothingInTheClear : public SyncEngineMachines {};

INSTANTIATE_TEST_SUITE_P(SyncEngine, SyncEngineNothingInTheClear, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "wire" : "direct"; });

// Plants recognisable text, names, models and key material, takes the records through save, fetch,
// conflict, lost reply and reset, and then searches every byte sequence the cloud reports as
// stored. The planted words are odd enough that a match cannot be chance.
TEST_P(SyncEngineNothingInTheClear, TheStoreHoldsNoTypedTextDeviceNamesModelsKeysOrPayloads) {
    testing::SyncMachines machines{cloud};
    auto& ma = machines.add("A", DeviceFacts{"UUID-A", "Obsidian99,1", "Marmalade Quokka Mac", "a", "a"});
    auto& mb = machines.add("B", DeviceFacts{"UUID-B", "Vermilion42,7", "Tangerine Axolotl Mac", "b", "b"});
    const auto identityA = run([&] { return ma.keyStore->prepareIdentity("Marmalade Quokka Mac"); });
    run([&] { return mb.keyStore->prepareIdentity("Tangerine Axolotl Mac"); });
    // The pair holds the key's ID first and the key itself second. The ID also names the
    // announcement record below.
    const auto own = run([&] { return ma.keyStore->ownKey(); });
    ASSERT_TRUE(own);

    // The harness's adapters, with the fixture's recording managers.
    testing::EngineMachine a{ma.device, ma.makeAdapter(), std::make_shared<testing::RecordingEngineDelegate>()};
    testing::EngineMachine b{mb.device, mb.makeAdapter(), std::make_shared<testing::RecordingEngineDelegate>()};
    for (auto* m : {&a, &b}) {
        // The adapter gets only a weak reference; the EngineMachine's shared pointer keeps the
        // delegate alive for the test.
        std::weak_ptr<CloudSyncEngineDelegate> delegate = m->delegate;
        run([&]() { return m->adapter->setDelegate(delegate); });
    }
    run([&]() { return a.adapter->ensureZone(); });

    std::vector<std::string> secrets{"Marmalade Quokka Mac", "Obsidian99,1", "Tangerine Axolotl Mac", "Vermilion42,7"};
    std::vector<Bytes> payloads;
    for (int i = 0; i < 3; ++i) {
        UserInputRecord record = testing::mailRecord();
        record.id = "REC-" + std::to_string(i);
        // The number makes each text distinct, while the shared fragment added below also catches
        // a text that was stored only in part.
        record.textUpToCursor = "Dear Wombat, the saffron zeppelin " + std::to_string(i);
        record.textAfterCursor = " lands at midnight";
        secrets.push_back(record.textUpToCursor);
        secrets.push_back("saffron zeppelin");
        const Bytes payload = SyncPayloadCodec::encode(record, identityA.deviceID, {});
        // The unsealed payload is kept so that its exact bytes can be searched for later.
        payloads.push_back(payload);
        a.delegate->envelopes[recordName(*record.id)] =
            SyncSealing::seal(SyncRecordType::userInput, *record.id, own->first, own->second, payload);
    }
    SyncEnvelope announcement =
        SyncSealing::seal(SyncRecordType::syncKey, own->first, own->first, own->second, Bytes{'k', 'e', 'y'});
    // The display is attached after sealing, so it is not part of the ciphertext. It needs
    // protection of its own when saved, or the device name and model would show up in the store.
    announcement.deviceDisplay = SyncDeviceDisplay{identityA.deviceID, "Marmalade Quokka Mac", "Obsidian99,1"};
    a.delegate->envelopes["SyncKey:" + own->first] = announcement;

    std::vector<std::string> names;
    // Four names: three inputs and the announcement. The list is used again after the reset.
    for (const auto& [name, envelope] : a.delegate->envelopes) names.push_back(name);
    run([&]() { return a.adapter->addPendingSaves(names); });
    run([&]() { return a.adapter->sendChanges(); });
    run([&]() { return b.adapter->fetchChanges(); });
    // The announcement's display came through sealed and opens on B.
    bool sawDisplay = false;
    for (const auto& call : b.delegate->named("didFetchRecordZoneChanges")) {
        for (const auto& envelope : call.envelopes) {
            if (envelope.deviceDisplay) {
                EXPECT_EQ(envelope.deviceDisplay->deviceName, "Marmalade Quokka Mac");
                EXPECT_EQ(envelope.deviceDisplay->deviceModel, "Obsidian99,1");
                sawDisplay = true;
            }
        }
    }
    // The expectations in the loop run only if a display arrives, so without this flag a missing
    // one would pass unnoticed.
    EXPECT_TRUE(sawDisplay);

    // A conflict, a lost response and an encrypted-data reset on the way.
    run([&]() { return a.adapter->addPendingSaves({recordName("REC-0")}); });
    // REC-0 is already in the zone and A sends it again from its original envelope, so the save is
    // answered with a conflict.
    run([&]() { return a.adapter->sendChanges(); });
    EXPECT_EQ(a.delegate->named("resolveServerRecordConflicts").size(), 1u);
    cloud.faults().loseNextResponse(a.device);
    run([&]() { return a.adapter->addPendingSaves({recordName("REC-1")}); });
    EXPECT_TRUE(failureOf([&] { return a.adapter->sendChanges(); }));
    cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName, Reason::encryptedDataReset);
    // The reset removed the zone, so it is created and filled again. The later search then covers
    // a full store and not just what a deletion leaves behind.
    run([&]() { return a.adapter->ensureZone(); });
    run([&]() { return a.adapter->addPendingSaves(names); });
    run([&]() { return a.adapter->sendChanges(); });
    run([&]() { return b.adapter->fetchChanges(); });

    std::vector<Bytes> held;
    // Each span is copied at once, so the search does not depend on the store's memory staying
    // valid after the callback.
    cloud.forEachStoredBytes(
        [&](std::span<const std::uint8_t> bytes) { held.emplace_back(bytes.begin(), bytes.end()); });
    ASSERT_FALSE(held.empty());
    const Bytes keyBytes = own->second.copyBytes();
    std::vector<std::string> needles = secrets;
    // The key is looked for raw, in hex of either case and in base64, because a text search for
    // one form would miss the others.
    needles.push_back(textOf(keyBytes));
    needles.push_back(hexString(keyBytes));
    std::string upperHex = hexString(keyBytes);
    std::transform(upperHex.begin(), upperHex.end(), upperHex.begin(), ::toupper);
    needles.push_back(upperHex);
    needles.push_back(base64Encoded(keyBytes));
    for (const Bytes& payload : payloads) needles.push_back(textOf(payload));
    std::string all;
    // The zero byte keeps a text needle from matching across the seam between two unrelated items.
    for (const Bytes& bytes : held) all += textOf(bytes) + '\0';
    for (std::size_t i = 0; i < needles.size(); ++i) {
        // The message gives the index, not the needle, which may be key bytes. Indexes 0 to 9 are
        // names, models and texts (4 + 3 × 2), 10 to 13 the key's four forms, and 14 to 16 the
        // payloads.
        EXPECT_EQ(all.find(needles[i]), std::string::npos) << "needle " << i << " found in the store";
    }
    // The walk sees what the store holds: record names and the lost reply.
    EXPECT_NE(all.find(recordName("REC-2")), std::string::npos);
    // These two positive finds give the absence checks their meaning: a walk that yielded the
    // wrong bytes would pass all of those.
    EXPECT_NE(all.find("modifyRecords"), std::string::npos);
}

}  // namespace
}  // namespace quillet
