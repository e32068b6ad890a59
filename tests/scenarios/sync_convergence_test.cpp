// Three machines of one account through a scripted run of edits, deletions and the cloud's
// faults, each step followed by the invariants, and the end checked against the model.
#include <gtest/gtest.h>

#include "platform/cloud/ck_error.h"
#include "support/sync_convergence_harness.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/records/sync_payload_codec.h"

namespace quillet {
namespace {

using Request = sim::SimCloudFaults::RequestKind;

class SyncConvergenceRun : public testing::SyncConvergenceHarness {
public:
    sim::SimCloudFaults& faults() { return cloud.faults(); }
    const CloudDevice& device(const std::string& name) { return at(name).device; }
    std::string text(const std::string& on, const std::string& id) { return rows(on).at(id).text; }
    static std::int64_t code(CKError::Code value) { return static_cast<std::int64_t>(value); }
    // The pause reason the machine's manager is in, as a type.
    template <class Reason>
    bool pausedFor(const std::string& name) {
        const auto& manager = at(name).coordinator->syncManager();
        if (!manager) return false;
        const SyncPauseReason* reason = manager->state().pauseReason();
        return reason && std::holds_alternative<Reason>(reason->value);
    }
};

INSTANTIATE_TEST_SUITE_P(SyncConvergence, SyncConvergenceRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncConvergenceRun, TheScriptedRunConvergesOnTheModel) {
    // ---- 1. One record edited on all three machines, within one millisecond and across seconds.
    const std::string shared = insert("A");
    const std::string fromB = insert("B");
    const std::string fromC = insert("C");
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(settle());
    checkStep("first history");

    {
        // One revision and one millisecond: the writing machine's device ID decides everywhere.
        const Date now = Date::now();
        foreignEdit("A", shared, now);
        foreignEdit("B", shared, now);
        foreignEdit("C", shared, now);
        EXPECT_TRUE(settle());
        std::string greatest;
        for (const std::string& name : names()) greatest = std::max(greatest, identity(name).deviceID);
        const Version winner = expected().at(shared);
        EXPECT_EQ(winner.deviceID, greatest);
        for (const std::string& name : names()) EXPECT_EQ(text(name, shared), winner.text) << name;
        checkStep("edits within one millisecond");
    }
    {
        // One revision, seconds apart: the latest wins, wherever it was written.
        foreignEdit("C", fromB);
        runtime.advance(std::chrono::seconds(2));
        foreignEdit("B", fromB);
        runtime.advance(std::chrono::seconds(3));
        foreignEdit("A", fromB);
        // A revision ahead beats a later time: the collector continuing its own record raises
        // the revision further than one edit elsewhere.
        extend("C", fromC);
        runtime.advance(std::chrono::seconds(5));
        foreignEdit("A", fromC);
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            EXPECT_EQ(text(name, fromB), expected().at(fromB).text) << name;
            EXPECT_EQ(expected().at(fromB).machine, "A");
            EXPECT_EQ(expected().at(fromC).machine, "C");
        }
        checkStep("edits across seconds");
    }

    // ---- 2. Deletions racing edits of the same records.
    {
        const std::string raced = insert("A");
        const std::string editedFirst = insert("B");
        const std::string together = insert("C", std::string("app.quillet.harbour.shared"));
        const std::string together2 = insert("A", std::string("app.quillet.harbour.shared"));
        EXPECT_TRUE(settle());
        // A deletion on B while C edits a minute later, neither having synced.
        remove("B", raced);
        foreignEdit("C", raced, Date::now().addingTimeInterval(60));
        // An edit synced first, then a deletion elsewhere that had not seen it.
        foreignEdit("A", editedFirst);
        pump("A");
        remove("C", editedFirst);
        // One application's erase on a machine that wrote neither of its records.
        eraseApp("B", "app.quillet.harbour.shared");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            const auto held = rows(name);
            for (const std::string& id : {raced, editedFirst, together, together2}) {
                EXPECT_FALSE(held.contains(id)) << name << " keeps " << id;
            }
        }
        checkStep("deletions racing edits");

        // A full wipe on one machine empties every machine; the history starts again.
        wipe("C");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).empty()) << name;
        checkStep("full wipe");
    }

    // ---- 3. Lost responses on a save batch and a delete batch, and a duplicated fetch batch.
    {
        const std::string saved = insert("A");
        const std::string doomed = insert("B");
        const std::string kept = insert("C");
        EXPECT_TRUE(settle());

        extend("A", saved);
        faults().loseNextResponse(device("A"));
        pump("A");
        checkStep("a lost save reply");
        remove("B", doomed);
        faults().loseNextResponse(device("B"));
        pump("B");
        checkStep("a lost delete reply");
        extend("C", kept);
        pump("C");
        faults().duplicateNextFetchBatch(device("A"));
        pump("A");
        checkStep("a duplicated fetch batch");
        EXPECT_TRUE(settle());
        checkStep("after the lost replies");
    }

    // Records the later steps come back to.
    std::string during, whileOut, over, alsoOver, before, after, meanwhile;

    // ---- 4. Network and account errors, and a sign-out followed by a sign-in.
    {
        during = insert("A");
        faults().throwOnNext(Request::send, code(CKError::Code::networkFailure), 1, std::nullopt, device("A"));
        pump("A");
        checkStep("a network failure");
        faults().throwOnNext(Request::fetch, code(CKError::Code::networkUnavailable), 2, std::nullopt, device("B"));
        pump("B");
        checkStep("the network unavailable");
        faults().throwOnNext(Request::accountStatus, code(CKError::Code::accountTemporarilyUnavailable), 1,
                             std::nullopt, device("C"));
        faults().throwOnNext(Request::fetch, code(CKError::Code::notAuthenticated), 1, std::nullopt, device("C"));
        pump("C");
        EXPECT_TRUE(pausedFor<SyncPauseReason::NoAccount>("C"));
        checkStep("an account error");
        EXPECT_TRUE(settle());

        // Signed out, C edits a record A edits too, a second earlier.
        faults().signOut(device("C"));
        foreignEdit("A", during);
        pump("A");
        runtime.advance(std::chrono::seconds(1));
        foreignEdit("C", during);
        whileOut = insert("C");
        pump("C");
        EXPECT_TRUE(pausedFor<SyncPauseReason::NoAccount>("C"));
        checkStep("signed out");
        runtime.advance(std::chrono::minutes(5));
        faults().signIn(device("C"), machines.account());
        runtime.runUntilIdle();
        pump("C");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).contains(whileOut)) << name;
        checkStep("signed in again");
    }

    // ---- 5. The quota full, then freed.
    {
        faults().setQuota(machines.account(), 1);
        over = insert("B");
        alsoOver = insert("A");
        // Both paused machines edit one record; the machine with room deletes another.
        foreignEdit("B", during);
        runtime.advance(std::chrono::seconds(1));
        foreignEdit("A", during);
        remove("C", whileOut);
        pumpAll();
        EXPECT_TRUE(pausedFor<SyncPauseReason::QuotaExceeded>("A"));
        EXPECT_TRUE(pausedFor<SyncPauseReason::QuotaExceeded>("B"));
        checkStep("the quota full");
        faults().setQuota(machines.account(), 1'000'000'000);
        runtime.advance(std::chrono::minutes(10));
        EXPECT_TRUE(settle());
        for (const std::string& name : names())
            EXPECT_TRUE(rows(name).contains(over) && rows(name).contains(alsoOver)) << name;
        checkStep("the quota freed");
    }

    // ---- 6. An encrypted-data reset of the zone, recovered from on every machine.
    {
        before = insert("C");
        EXPECT_TRUE(settle());
        faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName,
                            cloud::ZoneDeletionReason::encryptedDataReset);
        after = insert("A");
        // Written before B hears of the reset.
        foreignEdit("B", over);
        remove("B", alsoOver);
        pumpAll();
        for (const std::string& name : names()) {
            EXPECT_TRUE(at(name).coordinator->syncManager()->state().isActive()) << name;
            EXPECT_EQ(kvText(*at(name).database, CloudSyncManager::kZoneLostKey), std::nullopt) << name;
        }
        checkStep("the zone reset");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            EXPECT_TRUE(rows(name).contains(before) && rows(name).contains(after)) << name;
        }
        checkStep("recovered from the reset");
    }

    // ---- 7. The cloud data removed from B; A and C upload everything again, B turns sync on.
    {
        run([&] { return at("B").coordinator->removeCloudData(); });
        runtime.runUntilIdle();
        EXPECT_FALSE(at("B").coordinator->syncEnabled());
        checkStep("the cloud data removed");
        pump("A");
        pump("C");
        for (const std::string name : {"A", "C"}) {
            const auto* reason = at(name).coordinator->syncManager()->state().pauseReason();
            EXPECT_TRUE(reason && std::holds_alternative<SyncPauseReason::CloudDataRemoved>(reason->value)) << name;
        }
        meanwhile = insert("A");
        foreignEdit("C", before);
        // Sync off on B: its edits and deletions wait for it to come back.
        foreignEdit("B", after);
        remove("B", over);
        checkStep("paused for the removal");
        run([&] { return at("A").coordinator->uploadEverythingAgain(); });
        run([&] { return at("C").coordinator->uploadEverythingAgain(); });
        at("B").coordinator->setSyncEnabled(true);
        runtime.runUntilIdle();
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).contains(meanwhile)) << name;
        checkStep("everything uploaded again");
    }

    // ---- 8. Key rotation: C loses its database and its device-only items.
    {
        EXPECT_TRUE(settle());
        // What never left C dies with its database: an edit, a record and a deletion.
        const Version kept = expected().at(after);
        foreignEdit("C", after);
        const std::string neverLeft = insert("C");
        remove("C", meanwhile);
        const auto old = identity("C");
        faults().setPropagationDelay(machines.account(), std::chrono::hours(2));
        loseDatabase("C", true);
        runtime.runUntilIdle();
        const auto now = identity("C");
        EXPECT_NE(now.deviceID, old.deviceID);
        EXPECT_NE(now.keyID, old.keyID);
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            const auto held = rows(name);
            EXPECT_FALSE(held.contains(neverLeft)) << name;
            EXPECT_TRUE(held.contains(meanwhile)) << name;
            EXPECT_EQ(held.at(after).text, kept.text) << name;
        }
        checkStep("C's database lost");
        // Its old key stays on every machine and still opens its earlier records on C.
        for (const std::string& name : names()) {
            EXPECT_EQ(count(*at(name).database, "SELECT COUNT(*) FROM sync_keys WHERE key_id = ?", {old.keyID}), 1)
                << name;
        }
        for (const auto& [id, version] : expected()) {
            if (version.machine == "C") {
                EXPECT_TRUE(rows("C").contains(id)) << id;
            }
        }
        // New records wait, staged, until the new key reaches the others.
        const std::string sealedNew = insert("C");
        pumpAll();
        pumpAll();
        for (const std::string name : {"A", "B"}) {
            EXPECT_FALSE(rows(name).contains(sealedNew)) << name;
            EXPECT_EQ(
                count(*at(name).database,
                      "SELECT COUNT(*) FROM sync_pending WHERE reason = 'missingKey' AND record_type = 'UserInput'"),
                1)
                << name;
        }
        checkStep("staged until the key arrives");
        runtime.advance(std::chrono::hours(2));
        runtime.runUntilIdle();
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).contains(sealedNew)) << name;
        checkStep("the new key replicated");
    }

    // ---- 9. B's database moved to new hardware: a new device ID, the same key.
    {
        const auto old = identity("B");
        // An edit not yet sent moves with the database.
        foreignEdit("B", during);
        moveToNewHardware("B");
        const auto now = identity("B");
        EXPECT_NE(now.deviceID, old.deviceID);
        EXPECT_EQ(now.keyID, old.keyID);
        const std::string onNewHardware = insert("B");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).contains(onNewHardware)) << name;
        checkStep("B on new hardware");
    }

    // ---- 10. A offline for ten days while B and C edit and delete, killed, then rebuilt.
    {
        EXPECT_TRUE(settle());
        std::vector<std::string> live;
        for (const auto& [id, version] : expected()) live.push_back(id);
        ASSERT_GE(live.size(), 4u);
        const std::string awayEdit = live[0];
        std::vector<std::string> written;
        for (int day = 0; day < 10; ++day) {
            runtime.advance(std::chrono::hours(24));
            faults().throwOnNext(Request::fetch, code(CKError::Code::networkUnavailable), 1, std::nullopt, device("A"));
            pump("A");
            written.push_back(insert(day % 2 == 0 ? "B" : "C"));
            foreignEdit(day % 2 == 0 ? "C" : "B", awayEdit);
            if (day == 3) remove("B", live[1]);
            if (day == 6) remove("C", live[2]);
            if (day == 8) remove("B", written[1]);
            pump("B");
            pump("C");
        }
        checkStep("A away");
        // Its change token expired meanwhile: the deletions it missed come back only by a full
        // refetch.
        faults().expireTokens(machines.account(), CKSyncEngineAdapter::kZoneName);
        // Back, A is killed in the middle of its first pump, where it waits on the cloud.
        cloud.options().latency = std::chrono::seconds(1);
        requestPump("A");
        runtime.runUntilIdle();
        runtime.advance(std::chrono::seconds(1));
        runtime.runUntilIdle();
        EXPECT_TRUE(at("A").coordinator->syncManager()->operationMutex().isHeld());
        kill("A");
        cloud.options().latency = Duration::zero();
        checkStep("A killed");
        restart("A");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            const auto held = rows(name);
            EXPECT_FALSE(held.contains(live[1]) || held.contains(live[2]) || held.contains(written[1])) << name;
            EXPECT_TRUE(held.contains(written[9])) << name;
        }
        checkStep("A back after ten days");
    }

    // ---- 11. A rogue client with the account but no shared key.
    {
        rogueWrites("A");
        EXPECT_TRUE(settle());
        checkStep("the rogue's records");
    }

    quiesce();
}

TEST_P(SyncConvergenceRun, RoundsWhosePumpsFailAreNeverQuiet) {
    insert("A");
    EXPECT_TRUE(settle());
    // Nothing changes while a machine stays paused, and nothing has converged for it.
    faults().signOut(device("B"));
    EXPECT_FALSE(settle(4));
    faults().signIn(device("B"), machines.account());
    runtime.runUntilIdle();
    EXPECT_TRUE(settle());
    // Nor while every fetch fails.
    faults().throwOnNext(Request::fetch, code(CKError::Code::serviceUnavailable), 1000);
    EXPECT_FALSE(settle(4));
}

// A new own key made while the machine was signed out reaches the machines that stayed signed
// in once it signs in again, and they open what it seals with that key.
TEST_P(SyncConvergenceRun, AKeyMadeWhileSignedOutReachesTheOthersAfterTheSignIn) {
    const std::string before = insert("B");
    EXPECT_TRUE(settle());
    faults().signOut(device("A"));
    loseDatabase("A", true);
    faults().signIn(device("A"), machines.account());
    runtime.runUntilIdle();
    const std::string after = insert("A");
    EXPECT_TRUE(settle());
    for (const std::string& name : names()) {
        const auto held = rows(name);
        for (const std::string& id : {before, after}) {
            const auto row = held.find(id);
            EXPECT_TRUE(row != held.end() && row->second.text == expected().at(id).text) << name << " at " << id;
        }
    }
    checkStep("the key made while signed out");
    quiesce();
}

TEST_P(SyncConvergenceRun, ACloudCopyThatDoesNotOpenGivesWayToItsOwnersEdit) {
    const std::string id = insert("A");
    EXPECT_TRUE(settle());
    ASSERT_TRUE(tamperCloudCopy(id));
    pumpAll();
    foreignEdit("A", id);
    EXPECT_TRUE(settle());
    for (const std::string& name : names()) EXPECT_EQ(text(name, id), expected().at(id).text) << name;
    checkStep("the edit over the damaged copy");
    quiesce();
}

TEST_P(SyncConvergenceRun, AChangeMadeBeforeTheClockWentBackLeavesWithinTheDebounce) {
    const std::string dayBack = insert("A");
    const std::string hourBack = insert("A");
    EXPECT_TRUE(settle());
    {
        SCOPED_TRACE("back a day, waiting pumps");
        foreignEdit("A", dayBack);
        runtime.setWallClock(Date::now().addingTimeInterval(-86'400));
        pump("A", false);
        runtime.advance(std::chrono::minutes(11));
        pump("A", false);
        pump("B", false);
        EXPECT_EQ(text("B", dayBack), expected().at(dayBack).text);
    }
    {
        SCOPED_TRACE("back an hour, a flushing pump");
        foreignEdit("A", hourBack);
        runtime.setWallClock(Date::now().addingTimeInterval(-3'600));
        pump("A");
        EXPECT_EQ(count(*at("A").database, "SELECT COUNT(*) FROM sync_dirty"), 0);
        pump("B");
        EXPECT_EQ(text("B", hourBack), expected().at(hourBack).text);
    }
    checkStep("the clock back");
    quiesce();
}

TEST_P(SyncConvergenceRun, TurningScreenTextOffUploadsTheRecordsThatCarriedItAgainWithout) {
    const std::string id = insert("A");
    exec(*at("A").database, "UPDATE user_inputs SET screenshotText = 'Inbox Flagged Drafts' WHERE id = ?", {id});
    stampMarks("A", {id});
    EXPECT_TRUE(settle());
    const auto cloudScreenText = [&]() -> std::optional<std::string> {
        const auto keys = knownKeys();
        for (const SyncEnvelope& envelope : cloudEnvelopes()) {
            if (envelope.recordName != "UserInput:" + id) continue;
            return SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, keys.at(envelope.keyID)))
                .screenshotText;
        }
        return std::string("no record");
    };
    EXPECT_EQ(cloudScreenText(), "Inbox Flagged Drafts");

    at("A").settings.syncScreenText->setValue(false);
    runtime.runUntilIdle();
    EXPECT_TRUE(settle());
    EXPECT_EQ(cloudScreenText(), std::nullopt);
    EXPECT_EQ(text("B", id), expected().at(id).text);
}

TEST_P(SyncConvergenceRun, AMachineKilledAtAnyPointOfAPumpComesBackFromItsFolder) {
    // Each round kills A one cloud round trip later into a pump that has edits, deletions and
    // news from the others to carry, until the pump ends before the kill would come.
    bool stillRunning = true;
    for (int point = 0; stillRunning; ++point) {
        SCOPED_TRACE("killed after " + std::to_string(point) + " round trips");
        ASSERT_LT(point, 40) << "the pump never ended";
        std::vector<std::string> made;
        for (const std::string& name : names()) made.push_back(insert(name));
        EXPECT_TRUE(settle());
        foreignEdit("A", made[1]);
        remove("A", made[2]);
        extend("A", made[0]);
        foreignEdit("B", made[0]);
        remove("C", made[1]);
        pump("B");
        pump("C");
        // Every other round A's token has expired, and every third its first save reply is lost.
        if (point % 2 == 0) faults().expireTokens(machines.account(), CKSyncEngineAdapter::kZoneName);
        if (point % 3 == 1) faults().loseNextResponse(device("A"));

        cloud.options().latency = std::chrono::seconds(1);
        requestPump("A");
        runtime.runUntilIdle();
        for (int trip = 0; trip < point; ++trip) {
            runtime.advance(std::chrono::seconds(1));
            runtime.runUntilIdle();
        }
        stillRunning = at("A").coordinator->syncManager()->operationMutex().isHeld();
        kill("A");
        cloud.options().latency = Duration::zero();
        checkStep("A killed");
        restart("A");
        EXPECT_TRUE(settle());
        checkStep("A rebuilt");
    }
    quiesce();
}

}  // namespace
}  // namespace quillet
