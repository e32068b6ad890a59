// What the adapter makes of each engine event: the manager's calls, their order and arguments.
#include <gtest/gtest.h>

#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/engine/sync_engine_test_support.h"
#include "sync/records/sync_payload_codec.h"

namespace quillet {
namespace {

using Code = CKError::Code;
using Event = CKSyncEngineEvent;
using Sent = CKSyncEngineEvent::SentRecordZoneChanges;

// The zone the adapter under test treats as its own. Record IDs and zone events built with any
// other zone ID stand for foreign data, as the zone deletion rows below show.
const CKRecordZone::ID kZone{"QuilletSync", CKCurrentUserDefaultName};

// Builds the error a failed save or delete carries. resetKey adds the reset marker to the error's
// info, where its presence alone matters, and server is the record a serverRecordChanged error
// hands back as the cloud's copy.
CKError errorOf(Code code, bool resetKey = false, std::optional<CKRecord> server = std::nullopt) {
    PropertyList::Dictionary info;
    if (resetKey) info[CKErrorUserDidResetEncryptedDataKey] = PropertyList(false);  // any value counts
    return CKError(code, {}, std::move(info), std::move(server));
}

// Feeds hand-built engine events straight into one adapter, with no cloud traffic of the test's
// own, and reads the result from the recording delegate. The tests compare the whole call log as
// one string, so a missing, extra or reordered call fails as surely as a wrong argument.
class SyncEngineEvents : public testing::SyncEngineFixture {
public:
    SyncEngineEvents() { m = machine("A"); }

    // Gives a record with all envelope fields, which the adapter can read back. The result of
    // makeRecord is dereferenced unchecked, so the envelope for id must be one the codec accepts.
    CKRecord recordOf(const std::string& id) { return *SyncPayloadCodec::makeRecord(envelope(id), kZone); }
    // Gives a record with only a type and a name. It has no envelope fields, so it serves wherever
    // a test needs a record that does not read.
    CKRecord bareRecord(const std::string& id) { return CKRecord("UserInput", CKRecord::ID{recordName(id), kZone}); }
    Sent::FailedRecordSave failed(const std::string& id, CKError error) { return {bareRecord(id), std::move(error)}; }

    // The event is moved out inside the task, so the lambda may run only once, and each call of
    // handle needs a fresh event.
    void handle(Event event) {
        run([&]() { return m.adapter->handleEvent(std::move(event)); });
    }
    void handleSent(Sent sent) { handle(Event{std::move(sent)}); }

    // Renders the calls in order as name, failure tag and arguments, with a space after each call.
    // Expected strings therefore end in a space, and no calls at all gives an empty string. A
    // fetch of a and b that deletes x reads
    // "didFetchRecordZoneChanges(UserInput:a,UserInput:b|UserInput:x) ".
    std::string describe() const {
        std::string out;
        for (const auto& call : m.delegate->calls) {
            out += call.name;
            if (call.failure) {
                // There is no default branch, so a failure kind added later prints without a tag
                // until it gets a case here.
                switch (call.failure->kind) {
                    case SyncFailure::Kind::zoneLost:
                        out += call.failure->recover ? "[zoneLost recover]" : "[zoneLost]";
                        break;
                    case SyncFailure::Kind::permanent:
                        out += "[permanent " + call.failure->message + "]";
                        break;
                    case SyncFailure::Kind::quotaExceeded:
                        out += "[quota]";
                        break;
                    case SyncFailure::Kind::retryable:
                        out += "[retryable]";
                        break;
                }
            }
            out += "(";
            for (std::size_t i = 0; i < call.names.size(); ++i) out += (i ? "," : "") + call.names[i];
            // The bar appears only when the second list has entries, so a fetch without deletions
            // looks like any call with a single list.
            if (!call.more.empty()) {
                out += "|";
                for (std::size_t i = 0; i < call.more.size(); ++i) out += (i ? "," : "") + call.more[i];
            }
            out += ") ";
        }
        return out;
    }

    testing::EngineMachine m;
};

// Each row fills the four lists of a sent event in this order: saved records, failed saves,
// deleted IDs, failed deletes. All rows go through the same adapter.
TEST_F(SyncEngineEvents, FailedSavesAreSortedIntoOneOutcomeEach) {
    struct Case {
        const char* name;
        std::function<Sent()> event;
        std::string expected;
    };
    const Case cases[] = {
        {"zone missing with a permanent failure: one zoneLost naming both",
         [&] {
             // Alone, b's invalidArguments would be permanent, as the combined row shows for p.
             // Once a zone miss is present, b joins the zoneLost call and no permanent call
             // follows.
             return Sent{
                 {}, {failed("a", errorOf(Code::zoneNotFound)), failed("b", errorOf(Code::invalidArguments))}, {}, {}};
         },
         "handleSyncFailure[zoneLost](UserInput:a,UserInput:b) "},
        {"the reset key wins over a plain zone miss",
         [&] {
             // The plain miss comes first and the marked one second, so settling on the first zone
             // error met would lose the recovery flag.
             return Sent{{},
                         {failed("a", errorOf(Code::zoneNotFound)), failed("b", errorOf(Code::zoneNotFound, true))},
                         {},
                         {}};
         },
         "handleSyncFailure[zoneLost recover](UserInput:a,UserInput:b) "},
        {"a conflict without a server copy is lost",
         [&] {
             // With no server record there is nothing to pair with the name in
             // resolveServerRecordConflicts, so the save ends as a permanent failure instead.
             return Sent{{}, {failed("a", errorOf(Code::serverRecordChanged))}, {}, {}};
         },
         "handleSyncFailure[permanent record save failed](UserInput:a) "},
        {"a conflict whose server copy does not read is lost",
         [&] {
             // The server copy is present but has no envelope fields. Compare c in the combined
             // row, whose copy reads and so becomes a conflict.
             return Sent{{}, {failed("a", errorOf(Code::serverRecordChanged, false, bareRecord("a")))}, {}, {}};
         },
         "handleSyncFailure[permanent record save failed](UserInput:a) "},
        {"the permanent codes",
         [&] {
             return Sent{
                 {},
                 {failed("a", errorOf(Code::permissionFailure)), failed("b", errorOf(Code::serverRejectedRequest)),
                  failed("c", errorOf(Code::referenceViolation))},
                 {},
                 {}};
         },
         "handleSyncFailure[permanent record save failed](UserInput:a,UserInput:b,UserInput:c) "},
        {"quota",
         [&] {
             return Sent{{}, {failed("a", errorOf(Code::quotaExceeded))}, {}, {}};
         },
         "handleSyncFailure[quota](UserInput:a) "},
        {"rate limited is retryable",
         [&] {
             return Sent{{}, {failed("a", errorOf(Code::requestRateLimited))}, {}, {}};
         },
         "handleSyncFailure[retryable](UserInput:a) "},
        {"a failed delete of a missing record counts as deleted, after the real ones; others are dropped",
         [&] {
             // d2 is already gone from the server, which is the state the delete was meant to
             // reach, so it is reported with d1 in a single call. d3 appears in no call.
             return Sent{{},
                         {},
                         {CKRecord::ID{recordName("d1"), kZone}},
                         {{CKRecord::ID{recordName("d2"), kZone}, errorOf(Code::unknownItem)},
                          {CKRecord::ID{recordName("d3"), kZone}, errorOf(Code::networkFailure)}}};
         },
         "didDeleteRecords(UserInput:d1,UserInput:d2) "},
        {"every outcome in one event, in the manager's order",
         [&] {
             // The failures are listed as r, q, p, c, the reverse of the calls expected, so the
             // order comes from the adapter and not from the event. s2 does not read and is left
             // out of the saved names.
             return Sent{{recordOf("s1"), bareRecord("s2")},
                         {failed("r", errorOf(Code::zoneBusy)), failed("q", errorOf(Code::quotaExceeded)),
                          failed("p", errorOf(Code::invalidArguments)),
                          failed("c", errorOf(Code::serverRecordChanged, false, recordOf("c")))},
                         {CKRecord::ID{recordName("d"), kZone}},
                         {}};
         },
         "didSaveRecords(UserInput:s1) resolveServerRecordConflicts(UserInput:c) "
         "handleSyncFailure[permanent record save failed](UserInput:p) handleSyncFailure[quota](UserInput:q) "
         "handleSyncFailure[retryable](UserInput:r) didDeleteRecords(UserInput:d) "},
        {"saved records that do not read still make the call",
         [&] {
             // The event has a saved record, so the call is made even though its list ends up
             // empty. The next row has no saved record and makes no call.
             return Sent{{bareRecord("s")}, {}, {}, {}};
         },
         "didSaveRecords() "},
        {"nothing at all", [&] { return Sent{}; }, ""},
    };
    for (const Case& c : cases) {
        // Each row must see only its own calls. The log is not cleared, because the counts after
        // the loop look back over all the rows.
        m.delegate->calls.clear();
        handleSent(c.event());
        EXPECT_EQ(describe(), c.expected) << c.name;
    }
    // The retryable line names the record and the code, nothing of its content.
    EXPECT_EQ(logCount("Sync: retryable save failure for UserInput:a: 7"), 1);
    // 23 is the code of zoneBusy, the error given to r in the combined row, just as 7 above is
    // that of requestRateLimited.
    EXPECT_EQ(logCount("Sync: retryable save failure for UserInput:r: 23"), 1);
}

TEST_F(SyncEngineEvents, ZoneDeletionsAccountChangesAndFetchedBatches) {
    // User records live in the default zone, not in the sync zone. The manager receives only the
    // name part, such as "_new".
    const auto user = [](const std::string& name) {
        return CKRecord::ID{name, CKRecordZone::ID{"_defaultZone", CKCurrentUserDefaultName}};
    };
    using Change = Event::AccountChange;
    using Reason = CKSyncEngineZoneDeletion::Reason;
    const CKRecordZone::ID other{"Other", CKCurrentUserDefaultName};
    CKRecord noEnvelope = bareRecord("broken");
    struct Case {
        const char* name;
        std::function<Event()> event;
        std::string expected;
    };
    const Case cases[] = {
        {"sign-in",
         [&] {
             // The two optional IDs are the previous and the current user. Sign-in has only the
             // current one, sign-out only the previous one, and a switch has both.
             return Event{Change{Change::ChangeType::signIn, std::nullopt, user("_new")}};
         },
         "accountDidChange(_new) "},
        {"switch: the new user",
         [&] {
             return Event{Change{Change::ChangeType::switchAccounts, user("_old"), user("_new")}};
         },
         "accountDidChange(_new) "},
        {"sign-out",
         [&] {
             return Event{Change{Change::ChangeType::signOut, user("_old"), std::nullopt}};
         },
         "accountDidSignOut() "},
        {"a reset of our zone recovers; other zones and reasons by kind",
         [&] {
             // Four deletions give three calls. The one in the other zone is ignored, the reset
             // becomes a zoneLost with no record names, and purged and deleted each make their own
             // call without being merged.
             return Event{Event::FetchedDatabaseChanges{{kZone},
                                                        {{other, Reason::encryptedDataReset},
                                                         {kZone, Reason::encryptedDataReset},
                                                         {kZone, Reason::purged},
                                                         {kZone, Reason::deleted}}}};
         },
         "handleSyncFailure[zoneLost recover]() cloudZoneWasDeleted() cloudZoneWasDeleted() "},
        {"zone modifications alone",
         [&] {
             // Shows that the modified zone listed in the row above adds nothing to that row's
             // calls.
             return Event{Event::FetchedDatabaseChanges{{kZone}, {}}};
         },
         ""},
        {"an empty fetched batch still reaches the manager", [&] { return Event{Event::FetchedRecordZoneChanges{}}; },
         "didFetchRecordZoneChanges() "},
        {"a record without envelope fields is skipped; deletions whatever their type",
         [&] {
             // A deletion arrives as a name and a type, with no fields to check, so even "odd" of
             // type "Other" is passed on. Only the fetched records are filtered by what they hold.
             return Event{Event::FetchedRecordZoneChanges{
                 {recordOf("a"), noEnvelope, recordOf("b")},
                 {{CKRecord::ID{recordName("x"), kZone}, "SyncKey"}, {CKRecord::ID{"odd", kZone}, "Other"}}}};
         },
         "didFetchRecordZoneChanges(UserInput:a,UserInput:b|UserInput:x,odd) "},
        {"will and did events", [&] { return Event{Event::WillFetchChanges{}}; }, ""},
        {"did fetch a zone",
         [&] {
             return Event{Event::DidFetchRecordZoneChanges{kZone, std::nullopt}};
         },
         ""},
        {"did send", [&] { return Event{Event::DidSendChanges{}}; }, ""},
        {"a zone save that failed is kept, not forwarded",
         [&] {
             return Event{
                 Event::SentDatabaseChanges{{}, {{CKRecordZone("QuilletSync"), errorOf(Code::zoneBusy)}}, {}, {}}};
         },
         ""},
    };
    for (const Case& c : cases) {
        m.delegate->calls.clear();
        handle(c.event());
        EXPECT_EQ(describe(), c.expected) << c.name;
    }
    // The skipped record leaves no trace in the manager's calls, so the log line is the one sign
    // of it.
    EXPECT_EQ(logCount("Sync: fetched record UserInput:broken is missing envelope fields"), 1);
}

TEST_F(SyncEngineEvents, StateUpdatesFollowEvenWithoutADelegateAndNothingReachesADetachedManager) {
    CKSyncEngineState::Serialization first{Bytes{'{', '}'}};
    handle(Event{Event::StateUpdate{first}});
    ASSERT_TRUE(m.delegate->lastState);
    // The manager receives an encoded form, so the comparison goes through decodeState and checks
    // that encoding and decoding agree.
    EXPECT_EQ(CKSyncEngineAdapter::decodeState(*m.delegate->lastState), first);

    run([&]() { return m.adapter->detach(); });
    // Cleared so that a value left from the first update cannot pass for a delivery after detach.
    m.delegate->lastState.reset();
    CKSyncEngineState::Serialization second{Bytes{'[', ']'}};
    handle(Event{Event::StateUpdate{second}});
    handle(Event{Event::FetchedRecordZoneChanges{}});
    // The adapter keeps the newest state itself, so it stays readable when nobody is attached to
    // receive it.
    EXPECT_EQ(m.adapter->stateSerialization(), second);
    EXPECT_FALSE(m.delegate->lastState);
    // This covers the first update too: the recording delegate stores a state in lastState and
    // does not list it among the calls unless recordStateUpdates is set.
    EXPECT_TRUE(m.delegate->calls.empty());
}

// These are CloudKit's numbers for permissionFailure, invalidArguments, serverRejectedRequest and
// referenceViolation, the codes the rows above report as permanent.
TEST_F(SyncEngineEvents, NonRetryableCodesAreTheFourPermanentOnes) {
    EXPECT_EQ(CKSyncEngineAdapter::nonRetryableSaveErrorCodes(), (std::set<std::int64_t>{10, 12, 15, 31}));
}

TEST_F(SyncEngineEvents, CloudSuppliedNamesReachTheLogWithTheirControlsEscaped) {
    // Written out raw, the newline would start a second log line that reads like a genuine entry.
    const std::string hostile = recordName("x\nSync enable failed: forged");
    const CKRecord bare("UserInput", CKRecord::ID{hostile, kZone});
    handle(Event{Event::FetchedRecordZoneChanges{{bare}, {}}});
    // The failed save takes a different logging path from the fetch above, so both have to escape
    // the name.
    handleSent(Sent{{}, {{bare, errorOf(Code::zoneBusy)}}, {}, {}});
    EXPECT_EQ(logCount("Sync: fetched record UserInput:x\\nSync enable failed: forged is missing envelope fields"), 1);
    EXPECT_EQ(logCount("Sync: retryable save failure for UserInput:x\\nSync enable failed: forged: 23"), 1);
    // The expected texts above hold a backslash followed by n. This check makes sure no real
    // newline got into the log by any other line.
    EXPECT_EQ(logCount("\n"), 0);
}

}  // namespace
}  // namespace quillet
