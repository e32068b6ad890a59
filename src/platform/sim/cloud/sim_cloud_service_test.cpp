// The store's contract at the cloud boundary, run twice: directly, and with every request and
// reply crossing in its wire form.
#include "platform/sim/cloud/sim_cloud_service.h"

#include <gtest/gtest.h>

#include "platform/cloud/ck_error.h"
#include "platform/cloud/cloud_wire.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"

namespace quillet::sim {
namespace {

using namespace cloud;
using Code = CKError::Code;

// Replies carry error codes as plain 64-bit integers, so each expected enum value is cast before
// it is compared.
constexpr std::int64_t code(Code c) { return static_cast<std::int64_t>(c); }

// The one zone nearly all tests write to. The faults and store queries below take only its name,
// since the store keys the zones of an account by name.
const ZoneID kZone{"QuilletSync", CKCurrentUserDefaultName};

// The payload length sets the record's stored size, which the limit and quota cases depend on.
// storedSize adds type, name, key and value, so record("r1") counts 10 + 2 + 7 + 8 = 27 bytes.
// Leaving out the tag makes a save that claims the record is new.
RecordValue record(const std::string& name, std::optional<std::string> tag = std::nullopt, std::size_t bytes = 8) {
    RecordValue value;
    value.recordType = "SyncRecord";
    value.recordID = RecordID{name, kZone};
    value.changeTag = std::move(tag);
    value.sealedValues["payload"] = Bytes(bytes, 0xAB);
    return value;
}

// Each test gets its own platform and store, so options, faults and quotas set in one test don't
// reach the next. The bool parameter picks the boundary. Requests go through that boundary, while
// faults, options and direct store queries go straight to the service behind it, so both runs are
// set up alike.
class SimCloudServiceStore : public ::testing::TestWithParam<bool> {
public:
    // The platform already owns the service through a shared pointer, so shared_from_this joins
    // that ownership and does not start a second one. In the wire run the same service sits behind
    // the wrapper, so `cloud` and `boundary` reach one store.
    SimCloudServiceStore() {
        boundary = GetParam() ? std::shared_ptr<CloudDatabaseService>(std::make_shared<WireCloudDatabaseService>(
                                    std::shared_ptr<CloudDatabaseService>(sim.cloud().shared_from_this())))
                              : std::shared_ptr<CloudDatabaseService>(sim.cloud().shared_from_this());
    }

    CloudReply ask(CloudRequest request) { return boundary->perform(request); }

    // Saving a zone that exists changes nothing in the store, so tests may call this again just to
    // be sure of the zone. After a deletion it makes a new, empty zone. The check covers an error
    // for the whole request; a zone refused on its own would be listed in the reply body.
    void saveZone() {
        const CloudReply reply = ask(ModifyZonesRequest{"A", {kZone}, {}});
        ASSERT_FALSE(reply.error);
    }
    // An error for the whole request fails the test and yields an empty reply. Refusals of single
    // records don't fail here; they come back in failedSaves and failedDeletes for the caller to
    // check. EXPECT with an early return is used because gtest's ASSERT macros work only in
    // functions returning void.
    ModifyRecordsReply modify(std::vector<RecordValue> saves, std::vector<RecordID> deletes = {}) {
        const CloudReply reply = ask(ModifyRecordsRequest{"A", std::move(saves), std::move(deletes)});
        EXPECT_FALSE(reply.error) << (reply.error ? reply.error->code : 0);
        if (reply.error) return {};
        return std::get<ModifyRecordsReply>(reply.body);
    }
    // The saved record's tag.
    std::string save(const std::string& name, std::optional<std::string> tag = std::nullopt) {
        // If the save is refused, the test is marked failed and an empty string is returned, so
        // front() is never called on an empty list.
        auto reply = modify({record(name, std::move(tag))});
        EXPECT_EQ(reply.saved.size(), 1u);
        return reply.saved.empty() ? std::string() : reply.saved.front().changeTag.value_or("");
    }
    // Returns the raw reply, so tests can look at errors. A max of 0 leaves the batch size to the
    // store's own limit.
    CloudReply zoneChanges(std::optional<std::string> token, std::int64_t max = 0) {
        return ask(ZoneChangesRequest{"A", kZone, std::move(token), max});
    }
    // Fetches one batch and doesn't follow moreComing; the batching test loops over it. Without a
    // token the fetch starts from the beginning of the zone.
    ZoneChangesReply changes(std::optional<std::string> token) {
        const CloudReply reply = zoneChanges(std::move(token));
        EXPECT_FALSE(reply.error);
        return reply.error ? ZoneChangesReply{} : std::get<ZoneChangesReply>(reply.body);
    }
    // Keeps the order of the reply, so comparing the result also checks the order of the changes.
    static std::vector<std::string> names(const std::vector<RecordValue>& records) {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r.recordID.recordName);
        return out;
    }

    ManualRuntime runtime;
    SimPlatform sim;
    // A reference into `sim`, so `sim` has to be declared before it, and before `a`, which is made
    // through it.
    SimCloudService& cloud = sim.cloud();
    // Requests name the machine "A", while faults and store queries name the account "ada" it is
    // signed in to.
    CloudDevice a = cloud.addDevice("A", "ada");
    // Declared last, so it lets go of the service before the platform is destroyed.
    std::shared_ptr<CloudDatabaseService> boundary;
};

// Bool() yields false and then true, so each TEST_P below runs twice, with the suffix "direct" or
// "wire" in its name.
INSTANTIATE_TEST_SUITE_P(DirectAndWire, SimCloudServiceStore, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "wire" : "direct"; });

// Walks one record through its life: created, saved with its tag, refused on a wrong tag, deleted,
// and then saved with the tag of the deleted copy.
TEST_P(SimCloudServiceStore, SavesMatchChangeTagsAlsoAfterADelete) {
    saveZone();
    const std::string first = save("r1");
    EXPECT_FALSE(first.empty());
    // The store gives out a new tag on every save, so `first` is stale from here on and `second`
    // is the current one.
    const std::string second = save("r1", first);
    EXPECT_NE(second, first);

    struct Case {
        const char* name;
        std::optional<std::string> tag;
        // The expected code of the refusal of this one record. The request itself succeeds in
        // every case, since modify() would report a request error.
        std::int64_t expected;  // 0: saved
    };
    const Case cases[] = {
        {"stale tag", first, code(Code::serverRecordChanged)},
        {"no tag on an existing record", std::nullopt, code(Code::serverRecordChanged)},
        {"current tag", second, 0},
    };
    for (const Case& c : cases) {
        const auto reply = modify({record("r1", c.tag)});
        if (c.expected == 0) {
            EXPECT_EQ(reply.saved.size(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(reply.failedSaves.size(), 1u) << c.name;
        EXPECT_EQ(reply.failedSaves[0].second.code, c.expected) << c.name;
        // The conflict carries the server's copy as it is stored.
        ASSERT_TRUE(reply.failedSaves[0].second.serverRecord) << c.name;
        // A refused save gets the stored copy back, so a client can merge and retry with the tag
        // found in it. That tag must differ from the one just sent, or a retry would repeat the
        // conflict.
        EXPECT_NE(reply.failedSaves[0].second.serverRecord->changeTag, c.tag) << c.name;
        EXPECT_EQ(reply.failedSaves[0].second.serverRecord->sealedValues, record("r1").sealedValues) << c.name;
    }

    // The last case above saved the record again and replaced its tag, so `second` is stale by
    // now. The current tag is read back from a fetch.
    const std::string live = changes(std::nullopt).modified.front().changeTag.value();
    // Deletes carry no tag, so they can't conflict. The first one succeeds, and the second finds
    // no record.
    EXPECT_EQ(modify({}, {RecordID{"r1", kZone}}).deleted.size(), 1u);
    const auto missing = modify({}, {RecordID{"r1", kZone}});
    ASSERT_EQ(missing.failedDeletes.size(), 1u);
    EXPECT_EQ(missing.failedDeletes[0].second.code, code(Code::unknownItem));

    // A save naming the deleted record's tag: recreated by default, unknownItem when set so.
    cloud.options().savedAfterDelete = SimCloudOptions::SavedAfterDelete::unknownItem;
    // Only a save that brings a tag is refused under this option. Without a tag it would count as
    // a new record and be stored.
    auto refused = modify({record("r1", live)});
    ASSERT_EQ(refused.failedSaves.size(), 1u);
    EXPECT_EQ(refused.failedSaves[0].second.code, code(Code::unknownItem));
    cloud.options().savedAfterDelete = SimCloudOptions::SavedAfterDelete::recreate;
    // The tag still names a copy that is gone, but with this option the store ignores it and
    // creates the record anew.
    EXPECT_EQ(modify({record("r1", live)}).saved.size(), 1u);

    // The lambda is called on the spot to build a record in a zone that was never saved. A missing
    // zone is reported for that record and not for the whole request, hence the check of
    // reply.error first.
    const auto noZone = ask(ModifyRecordsRequest{"A",
                                                 {[] {
                                                     RecordValue r = record("x");
                                                     r.recordID.zoneID.zoneName = "Other";
                                                     return r;
                                                 }()},
                                                 {}});
    ASSERT_FALSE(noZone.error);
    EXPECT_EQ(std::get<ModifyRecordsReply>(noZone.body).failedSaves.at(0).second.code, code(Code::zoneNotFound));
}

// Counting the zone's changes from 1: a is 1, b 2 and c 3. Saving a again moves it to 4, deleting
// b moves it to 5, and d is made as 6 and deleted as 7. Each name keeps only its newest entry,
// which leaves 3, 4, 5 and 7.
TEST_P(SimCloudServiceStore, HistoryIsCoalescedAndAFetchWithoutTokenHasNoDeletions) {
    saveZone();
    save("a");
    const std::string afterA = changes(std::nullopt).token;
    const std::string tagB = save("b");
    save("c");
    // The fetch lists records by their latest change, so front() is a, the oldest one. Its current
    // tag is needed, or this save would be refused as a conflict.
    save("a", changes(std::nullopt).modified.front().changeTag);  // a changes again, after c
    modify({}, {RecordID{"b", kZone}});
    save("d");
    modify({}, {RecordID{"d", kZone}});  // made and gone since the token: its deletion alone

    // The token stands at change 1, so the fetch returns entries 3 and 4 as c and a, and entries 5
    // and 7 as the deletions of b and d.
    const ZoneChangesReply since = changes(afterA);
    EXPECT_EQ(names(since.modified), (std::vector<std::string>{"c", "a"}));
    ASSERT_EQ(since.deleted.size(), 2u);
    EXPECT_EQ(since.deleted[0].first.recordName, "b");
    // The deleted record is gone from the zone, so its type has to come from the history entry.
    EXPECT_EQ(since.deleted[0].second, "SyncRecord");
    EXPECT_EQ(since.deleted[1].first.recordName, "d");
    EXPECT_FALSE(since.moreComing);
    // Nothing after the newest token.
    const ZoneChangesReply after = changes(since.token);
    EXPECT_TRUE(after.modified.empty());
    EXPECT_TRUE(after.deleted.empty());

    const ZoneChangesReply all = changes(std::nullopt);
    EXPECT_EQ(names(all.modified), (std::vector<std::string>{"c", "a"}));
    EXPECT_TRUE(all.deleted.empty());
    // Both fetches reached the end of the history, so both tokens carry the zone's counter,
    // whatever was left out on the way.
    EXPECT_EQ(all.token, since.token);
}

TEST_P(SimCloudServiceStore, BatchesQuotaAndSizeLimits) {
    saveZone();
    for (const char* name : {"r1", "r2", "r3", "r4", "r5"}) save(name);
    cloud.options().maxRecordsPerFetchBatch = 2;
    std::vector<std::size_t> sizes;
    // Starts without a token, and each batch's token asks for the next one. Five records with a
    // limit of two give 2, 2 and 1.
    std::optional<std::string> token;
    while (true) {
        const ZoneChangesReply batch = changes(token);
        sizes.push_back(batch.modified.size());
        token = batch.token;
        // moreComing says whether the history goes on after this batch. A short batch is no sign
        // of the end by itself.
        if (!batch.moreComing) break;
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));

    // Limits on the request refuse it as a whole and before any record is stored, while limits on
    // a record refuse that record in an otherwise good reply. The two expected codes keep these
    // apart, and at most one of them is set per case.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<RecordValue> saves;
        std::int64_t requestError;  // 0: none
        std::int64_t recordError;   // 0: saved
    };
    // With "x1" as its name, a record counts 19 bytes plus its payload. So 200 bytes make 219,
    // above the 100 allowed per request, and 60 make 79, above the 50 allowed per record.
    const Case cases[] = {
        {"too many records in one request",
         [&] { cloud.options().maxRecordsPerRequest = 2; },
         {record("x1"), record("x2"), record("x3")},
         code(Code::limitExceeded),
         0},
        {"too many bytes in one request",
         [&] { cloud.options().maxBytesPerRequest = 100; },
         {record("x1", std::nullopt, 200)},
         code(Code::limitExceeded),
         0},
        {"a record above the record limit",
         [&] { cloud.options().maxRecordBytes = 50; },
         {record("x1", std::nullopt, 60)},
         0,
         code(Code::limitExceeded)},
        {"beyond the quota",
         [&] {
             // Leaves room for 10 bytes. The five records above use 5 × 27 = 135, so the quota
             // becomes 145, and the 39 bytes of the new record would bring the use to 174.
             cloud.faults().setQuota("ada",
                                     cloud.withStore([](const SimCloudStore& s) { return s.usedBytes("ada"); }) + 10);
         },
         {record("x1", std::nullopt, 20)},
         0,
         code(Code::quotaExceeded)},
        {"within the quota",
         [&] { cloud.faults().setQuota("ada", 1'000'000); },
         {record("x1", std::nullopt, 20)},
         0,
         0},
    };
    for (const Case& c : cases) {
        // Copied before the set-up and put back right after the request, so no limit leaks into
        // the next case. The quota belongs to the account and not to the options, so it isn't put
        // back; the last case raises it itself.
        const SimCloudOptions saved = cloud.options();
        c.setUp();
        const CloudReply reply = ask(ModifyRecordsRequest{"A", c.saves, {}});
        cloud.options() = saved;
        if (c.requestError) {
            ASSERT_TRUE(reply.error) << c.name;
            EXPECT_EQ(reply.error->code, c.requestError) << c.name;
            continue;
        }
        ASSERT_FALSE(reply.error) << c.name;
        const auto& body = std::get<ModifyRecordsReply>(reply.body);
        if (c.recordError) {
            ASSERT_EQ(body.failedSaves.size(), 1u) << c.name;
            EXPECT_EQ(body.failedSaves[0].second.code, c.recordError) << c.name;
        } else {
            EXPECT_EQ(body.saved.size(), 1u) << c.name;
        }
    }
    // A delete gives its bytes back.
    const auto used = [&] { return cloud.withStore([](const SimCloudStore& s) { return s.usedBytes("ada"); }); };
    // Only the last case stored "x1", so the delete has exactly its 10 + 2 + 7 + 20 = 39 bytes to
    // give back.
    const std::int64_t before = used();
    modify({}, {RecordID{"x1", kZone}});
    EXPECT_EQ(used(), before - storedSize(record("x1", std::nullopt, 20)));
}

TEST_P(SimCloudServiceStore, TheStoresPendingRuleCrossesWithTheReply) {
    saveZone();
    // Both values are checked, so a flag lost on the way can't pass as its default. Each round
    // saves under its own name, as a second untagged save of the same name would conflict.
    for (bool keep : {false, true}) {
        cloud.options().keepTransientFailuresPending = keep;
        EXPECT_EQ(modify({record(keep ? "k" : "n")}).keepTransientFailuresPending, keep);
    }
}

// The client sees a network failure although the store has done the work, so such a failure
// doesn't tell it whether the save was made.
TEST_P(SimCloudServiceStore, ALostResponseStillCommits) {
    saveZone();
    // Scripted for the next reply to machine A, so it has to come right before the save that
    // should lose its answer.
    cloud.faults().loseNextResponse(a);
    const CloudReply lost = ask(ModifyRecordsRequest{"A", {record("r1")}, {}});
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->code, code(Code::networkFailure));
    EXPECT_EQ(names(changes(std::nullopt).modified), std::vector<std::string>{"r1"});
    // The client's retry without the new tag meets the committed record.
    const auto retried = modify({record("r1")});
    // The untagged retry looks like a new record to the store, which now holds r1 with a tag, so
    // it answers with a conflict.
    ASSERT_EQ(retried.failedSaves.size(), 1u);
    EXPECT_EQ(retried.failedSaves[0].second.code, code(Code::serverRecordChanged));
}

TEST_P(SimCloudServiceStore, ExpiredAndUnknownTokensGiveChangeTokenExpired) {
    saveZone();
    save("r1");
    const std::string token = changes(std::nullopt).token;
    // True only for this one error code. A fetch that fails for another reason counts as not
    // expired.
    const auto expired = [&](std::optional<std::string> t) {
        const CloudReply reply = zoneChanges(std::move(t));
        return reply.error && reply.error->code == code(Code::changeTokenExpired);
    };
    // Shows that the token is good before the fault, so its refusal afterwards comes from the
    // fault.
    EXPECT_FALSE(expired(token));
    // Each is refused on its own ground: "garbage" doesn't start with z, "z9.1" names another
    // epoch, "z1.999" lies beyond the zone's counter, and "z1.-1" has a negative number.
    for (const char* unknown : {"garbage", "z9.1", "z1.999", "z1.-1", ""}) EXPECT_TRUE(expired(unknown)) << unknown;
    cloud.faults().expireTokens("ada", kZone.zoneName);
    EXPECT_TRUE(expired(token));
    // From scratch works, and its token is good.
    const ZoneChangesReply fresh = changes(std::nullopt);
    EXPECT_EQ(names(fresh.modified), std::vector<std::string>{"r1"});
    // The fetch from scratch hands out a token at the raised counter, which is the lowest number
    // the zone still accepts.
    EXPECT_FALSE(expired(fresh.token));
    // It has the leading d of a database token but no number after it, and it gets the same error
    // as an expired zone token.
    const CloudReply database = ask(DatabaseChangesRequest{"A", "d-nonsense"});
    ASSERT_TRUE(database.error);
    EXPECT_EQ(database.error->code, code(Code::changeTokenExpired));
}

// A client must be able to tell a zone that is merely gone from one whose encrypted data the user
// has reset. Both give zoneNotFound, and only the second sets userDidResetEncryptedData.
TEST_P(SimCloudServiceStore, AResetZoneAnswersWithTheResetKeyUntilSavedAgain) {
    saveZone();
    save("r1");
    cloud.faults().deleteZone("ada", kZone.zoneName, ZoneDeletionReason::encryptedDataReset);
    const auto reset = modify({record("r2")});
    ASSERT_EQ(reset.failedSaves.size(), 1u);
    EXPECT_EQ(reset.failedSaves[0].second.code, code(Code::zoneNotFound));
    EXPECT_TRUE(reset.failedSaves[0].second.userDidResetEncryptedData);
    const CloudReply fetch = zoneChanges(std::nullopt);
    // A fetch names a single zone, so the missing zone is an error of the whole request here,
    // where modify reports it for each record.
    ASSERT_TRUE(fetch.error);
    EXPECT_TRUE(fetch.error->userDidResetEncryptedData);

    // Making the zone again also clears the reset mark kept for its name.
    saveZone();
    EXPECT_EQ(modify({record("r2")}).saved.size(), 1u);
    // r1 went away with the old zone, so only r2 is counted.
    EXPECT_EQ(cloud.withStore([](const SimCloudStore& s) { return s.recordCount("ada", kZone.zoneName); }), 1u);
    // The same deletion with a plain reason leaves no reset mark, so the error that follows has
    // the flag off.
    cloud.faults().deleteZone("ada", kZone.zoneName, ZoneDeletionReason::deleted);
    const auto plain = modify({record("r3")});
    ASSERT_EQ(plain.failedSaves.size(), 1u);
    EXPECT_FALSE(plain.failedSaves[0].second.userDidResetEncryptedData);
}

// In the account's history, saving the zone is change 1 and the purge change 2. The zone made
// again is 3, replaced by 4 when r1 is saved. A token at 1 therefore sees the deletion at 2 and
// the zone at 4, each once.
TEST_P(SimCloudServiceStore, AnOldDatabaseTokenSeesTheZoneDeletionAfterTheZoneCameBack) {
    saveZone();
    const CloudReply first = ask(DatabaseChangesRequest{"A", std::nullopt});
    ASSERT_FALSE(first.error);
    const auto& initial = std::get<DatabaseChangesReply>(first.body);
    // Without a token the reply lists the zones that exist now, and no deletions.
    EXPECT_EQ(initial.modifiedZones, std::vector<ZoneID>{kZone});
    EXPECT_TRUE(initial.deletedZones.empty());

    cloud.faults().deleteZone("ada", kZone.zoneName, ZoneDeletionReason::purged);
    saveZone();
    save("r1");
    EXPECT_EQ(cloud.zoneNames("ada"), std::vector<std::string>{"QuilletSync"});
    const CloudReply later = ask(DatabaseChangesRequest{"A", initial.token});
    ASSERT_FALSE(later.error);
    const auto& seen = std::get<DatabaseChangesReply>(later.body);
    ASSERT_EQ(seen.deletedZones.size(), 1u);
    EXPECT_EQ(seen.deletedZones[0].first, kZone);
    EXPECT_EQ(seen.deletedZones[0].second, ZoneDeletionReason::purged);
    // The same zone is in both lists: the old one was deleted and a new one exists under its name.
    // A client that looked only at modifiedZones would miss that its old records are gone.
    EXPECT_EQ(seen.modifiedZones, std::vector<ZoneID>{kZone});
    // The old zone token is of the old zone.
    const CloudReply old = zoneChanges("z1.1");
    // The new zone has a change 1 of its own, so the number in the token would fit. The epoch, now
    // 2, is what gives it away.
    ASSERT_TRUE(old.error);
    EXPECT_EQ(old.error->code, code(Code::changeTokenExpired));
}

// The machine's account status is checked before a request gets to the store, and scripted errors
// hit only the machine and kind of request they name.
TEST_P(SimCloudServiceStore, AccountsAndScriptedRequestErrors) {
    const CloudDevice out = cloud.addDevice("Out", std::nullopt);
    const auto status = [&](const std::string& device) {
        // An account status request gets a proper answer for a signed-out or unknown machine too.
        // If it were an error, std::get would throw.
        return std::get<AccountStatusReply>(ask(AccountStatusRequest{device}).body).status;
    };
    EXPECT_EQ(status("A"), 1);
    EXPECT_EQ(status("Out"), 3);
    EXPECT_EQ(status("nobody"), 3);
    EXPECT_EQ(std::get<UserRecordIDReply>(ask(UserRecordIDRequest{"A"}).body).recordName, cloud.userRecordName("ada"));
    EXPECT_EQ(ask(UserRecordIDRequest{"Out"}).error->code, code(Code::notAuthenticated));
    EXPECT_EQ(ask(DatabaseChangesRequest{"Out", std::nullopt}).error->code, code(Code::notAuthenticated));

    // The scripted status overrides the sign-in: A stays signed in to "ada", yet its requests are
    // refused until the override is taken away with nullopt.
    cloud.faults().setAccountStatus(a, 4);
    EXPECT_EQ(status("A"), 4);
    EXPECT_EQ(ask(DatabaseChangesRequest{"A", std::nullopt}).error->code, code(Code::accountTemporarilyUnavailable));
    cloud.faults().setAccountStatus(a, std::nullopt);

    // Per machine and kind, for the count given.
    cloud.faults().throwOnNext(SimCloudFaults::RequestKind::fetch, code(Code::requestRateLimited), 2, 30.0, a);
    // Out has to be signed in first, or its request would be refused as not authenticated and
    // prove nothing about the scripted fault.
    cloud.faults().signIn(out, "ada");
    EXPECT_FALSE(ask(DatabaseChangesRequest{"Out", std::nullopt}).error) << "another machine";
    EXPECT_FALSE(ask(ModifyZonesRequest{"A", {kZone}, {}}).error) << "another kind";
    // The two requests just above didn't use up the count, so both fetches here are still limited,
    // each with the scripted delay of 30 seconds.
    for (int i = 0; i < 2; ++i) {
        const CloudReply limited = ask(ZoneChangesRequest{"A", kZone, std::nullopt, 0});
        ASSERT_TRUE(limited.error);
        EXPECT_EQ(limited.error->code, code(Code::requestRateLimited));
        EXPECT_EQ(limited.error->retryAfterSeconds, 30.0);
    }
    // The count of two is used up, and A is answered as usual again.
    EXPECT_FALSE(ask(DatabaseChangesRequest{"A", std::nullopt}).error);
}

// Calls the codec directly, without a store. Re-encoding what was decoded must give the same bytes
// as the first encoding.
TEST(SimCloudServiceWire, EveryShapeRoundTripsAndDamagedBytesGiveNone) {
    RecordValue full = record("r1", "t7");
    // These fractions are exact in binary floating point, so a difference after the round trip
    // can't be blamed on rounding.
    full.creationDate = Date{100.5};
    full.modificationDate = Date{200.25};
    // Every field is filled, including the nested server record, so optional parts cross the wire
    // as well.
    ErrorValue changed{14, "detail", true, 2.5, full};
    const CloudRequest requests[] = {
        AccountStatusRequest{"A"},
        UserRecordIDRequest{"A"},
        ModifyZonesRequest{"A", {kZone}, {ZoneID{"Z", "o"}}},
        ModifyRecordsRequest{"A", {full, record("r2")}, {RecordID{"r3", kZone}}},
        DatabaseChangesRequest{"A", "d3"},
        ZoneChangesRequest{"A", kZone, std::nullopt, 9},
    };
    for (const CloudRequest& request : requests) {
        const auto decoded = CloudWire::decodeRequest(CloudWire::encode(request));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(CloudWire::encode(*decoded), CloudWire::encode(request));
    }
    const CloudReply replies[] = {
        CloudReply{AccountStatusReply{4}, std::nullopt},
        CloudReply{std::monostate{}, changed},
        CloudReply{ModifyRecordsReply{
                       {full}, {{full, changed}}, {RecordID{"r3", kZone}}, {{RecordID{"r4", kZone}, changed}}, true},
                   std::nullopt},
        CloudReply{DatabaseChangesReply{{kZone}, {{kZone, ZoneDeletionReason::encryptedDataReset}}, "d9"},
                   std::nullopt},
        CloudReply{ZoneChangesReply{{full}, {{RecordID{"r3", kZone}, "SyncRecord"}}, "z1.4", true}, std::nullopt},
    };
    for (const CloudReply& reply : replies) {
        const auto decoded = CloudWire::decodeReply(CloudWire::encode(reply));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(CloudWire::encode(*decoded), CloudWire::encode(reply));
        // The error is compared as a value too, which checks its decoded fields one against one.
        EXPECT_EQ(decoded->error, reply.error);
    }
    // From broken text to well-formed JSON of the wrong shape: an array, a save without its
    // fields, a fetch without its zone, an unknown kind, and a value that can't be turned into
    // bytes. Decoding must return nothing and neither throw nor return a half-filled request.
    const std::string damaged[] = {
        "",
        "{",
        "[]",
        R"({"kind":"modifyRecords","device":"A","saves":[{}],"deletes":[]})",
        R"({"kind":"zoneChanges","device":"A"})",
        R"({"kind":"later","device":"A"})",
        R"({"kind":"modifyRecords","device":"A","saves":[{"type":"T","id":{"name":"n","zone":{"zone":"z","owner":"o"}},"values":{"p":"!!"}}],"deletes":[]})"};
    for (const std::string& text : damaged) {
        // Each text goes through both decoders, since none of them is a valid reply either.
        EXPECT_FALSE(CloudWire::decodeRequest(Bytes(text.begin(), text.end()))) << text;
        EXPECT_FALSE(CloudWire::decodeReply(Bytes(text.begin(), text.end()))) << text;
    }
}

// Only the wire boundary has to turn a name into text, so this test builds that wrapper itself and
// isn't run twice.
TEST(SimCloudServiceWire, WhatHasNoWireFormFailsAsANetworkFailure) {
    ManualRuntime runtime;
    SimPlatform sim;
    sim.cloud().addDevice("A", "ada");
    WireCloudDatabaseService wire(sim.cloud().shared_from_this());
    // The zone has to exist, or the count of 0 at the end would hold for lack of a zone and say
    // nothing about the record.
    ASSERT_FALSE(wire.perform(ModifyZonesRequest{"A", {kZone}, {}}).error);
    // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this name can't be written as text on
    // the wire.
    const CloudReply reply = wire.perform(ModifyRecordsRequest{"A", {record(std::string("bad\xff\xfe"))}, {}});
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, code(Code::networkFailure));
    // The request was stopped before the store, unlike a lost response, where the record is saved
    // despite the same error code.
    EXPECT_EQ(sim.cloud().withStore([](const SimCloudStore& s) { return s.recordCount("ada", kZone.zoneName); }), 0u);
}

}  // namespace
}  // namespace quillet::sim
