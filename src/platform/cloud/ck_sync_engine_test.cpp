// The client half on its own: the engine's event order, state, pending rules and distrust of
// replies, and the sealing of encrypted values.
#include "platform/cloud/ck_sync_engine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/sim/sim_platform.h"

namespace quillet {
namespace {

using Event = CKSyncEngineEvent;
using PendingRecordZoneChange = CKSyncEngineState::PendingRecordZoneChange;
using PendingDatabaseChange = CKSyncEngineState::PendingDatabaseChange;

// The tests that save this zone spell its name again as a literal, so the two must stay equal for
// the records made by idOf to land in the zone that was created.
const CKRecordZone::ID kZone{"QuilletSync", CKCurrentUserDefaultName};

CKRecord::ID idOf(const std::string& name) { return CKRecord::ID{name, kZone}; }

// Looks the name up by the variant's index, so the table must list the alternatives of
// CKSyncEngineEvent::kind in their declared order: an AccountChange has index 1 and gives
// "accountChange". An alternative added to the variant without a name here would shift the names
// after it or read past the end of the table.
std::string kindName(const Event& event) {
    static const char* names[] = {"stateUpdate",
                                  "accountChange",
                                  "fetchedDatabaseChanges",
                                  "fetchedRecordZoneChanges",
                                  "sentDatabaseChanges",
                                  "sentRecordZoneChanges",
                                  "willFetchChanges",
                                  "willFetchRecordZoneChanges",
                                  "didFetchRecordZoneChanges",
                                  "didFetchChanges",
                                  "willSendChanges",
                                  "didSendChanges"};
    return names[event.kind.index()];
}

// Records every event by kind; gives every pending save a record with one text value.
class RecordingDelegate final : public CKSyncEngineDelegate {
public:
    // Holds "nextBatch" entries between the event names, so that a test can check when the engine
    // asked for a batch. After a send its positions therefore differ from those in `all`; after a
    // fetch, which asks for no batch, they agree.
    std::vector<std::string> events;
    std::vector<Event> all;
    // Counts the engine's requests for a batch, not the records offered.
    int batchRequests = 0;
    // The size of each record's text; none: a short text naming the record.
    std::size_t valueBytes = 0;

    // The name is taken first because the event is moved into `all` afterwards. Nothing here
    // suspends, so both lists grow in the order of delivery.
    Task<void> handleEvent(CKSyncEngineEvent event, CKSyncEngine&) override {
        events.push_back(kindName(event));
        all.push_back(std::move(event));
        co_return;
    }
    // Offers the whole pending list on every call and ignores the context's scope. Leaving out
    // what was already tried in the same send is thus up to the engine.
    Task<std::optional<CKSyncEngineRecordZoneChangeBatch>> nextRecordZoneChangeBatch(CKSyncEngineSendChangesContext,
                                                                                     CKSyncEngine& engine) override {
        ++batchRequests;
        events.push_back("nextBatch");
        // `auto` makes a copy of the engine's live list, and it is this copy that is moved into
        // make; the engine's own pending changes stay as they are.
        auto changes = engine.state().pendingRecordZoneChanges();
        CKSyncEngineRecordZoneChangeBatch::RecordProvider provider =
            [size = valueBytes](CKRecord::ID id) -> Task<std::optional<CKRecord>> {
            CKRecord record("UserInput", id);
            // With valueBytes at 0 the record r1 gets the text "value of r1"; otherwise the text
            // is that many letters, which lets a test set the weight of a request.
            const std::string text = size ? std::string(size, 'v') : std::string("value of ") + id.recordName;
            record.encryptedValues().set("text", CKRecord::Value(text));
            co_return record;
        };
        auto making = CKSyncEngineRecordZoneChangeBatch::make(std::move(changes), std::move(provider));
        co_return co_await std::move(making);
    }
};

class CKSyncEngineTest : public ::testing::Test {
public:
    // Drives the task to its end on the manual runtime and passes on its result. An error the task
    // throws comes out here too, which the tests with EXPECT_THROW and catch rely on.
    template <class F>
    auto run(F&& entry) {
        return testing::runToEnd(runtime, std::forward<F>(entry));
    }
    // Every engine made here reports to the one shared delegate, so tests with two engines clear
    // its lists before the step they look at. The engine holds the delegate only weakly; the
    // fixture's pointer keeps it alive. Without a state the engine starts with no tokens and
    // nothing pending.
    std::shared_ptr<CKSyncEngine> engineFor(const CloudDevice& device,
                                            std::optional<CKSyncEngineState::Serialization> state = std::nullopt) {
        return CKSyncEngine::make(
            {CKContainer("iCloud.test", device).privateCloudDatabase(), std::move(state), delegate, false});
    }
    // Adds the saves in the order of the names and runs one whole send. That send also carries
    // whatever was pending before, such as a zone save the test added first, and an error it
    // throws leaves through run.
    void saveAll(CKSyncEngine& engine, const std::vector<std::string>& names) {
        std::vector<PendingRecordZoneChange> changes;
        for (const auto& name : names) changes.push_back(PendingRecordZoneChange::saveRecord(idOf(name)));
        engine.state().add(changes);
        run([&]() { return engine.sendChanges(); });
    }

    // The order of these members matters: `cloud` refers into `sim`, and `a` is made through
    // `cloud`, so each must be declared after what it uses.
    ManualRuntime runtime;
    sim::SimPlatform sim;
    // A fixed seed makes the random bytes the same in every run.
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(21)};
    sim::SimCloudService& cloud = sim.cloud();
    CloudDevice a = cloud.addDevice("A", "ada");
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(CKSyncEngineTest, EventsComeInTheirOrderForASendAndAFetch) {
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    // One send takes both kinds of change, the zone first, so that it exists when its records
    // arrive. This engine starts without a state, so the account is new to it and is reported
    // before willSendChanges.
    saveAll(*engine, {"r1", "r2", "r3"});
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"accountChange", "stateUpdate", "willSendChanges", "sentDatabaseChanges",
                                        "nextBatch", "sentRecordZoneChanges", "stateUpdate", "didSendChanges"}));
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty());
    EXPECT_TRUE(engine->state().pendingDatabaseChanges().empty());

    delegate->events.clear();
    delegate->all.clear();
    // Three records at two to a batch come as 2 and then 1. That is why the expected list has two
    // fetchedRecordZoneChanges, each followed by its own stateUpdate.
    cloud.options().maxRecordsPerFetchBatch = 2;
    // The state carries the account, so no accountChange is expected this time. The engine it came
    // from has only sent, and the fetch still reads the zone from its beginning.
    auto fresh = engineFor(a, engine->serialization());
    run([&]() { return fresh->fetchChanges(); });
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"willFetchChanges", "fetchedDatabaseChanges", "willFetchRecordZoneChanges",
                                        "fetchedRecordZoneChanges", "stateUpdate", "fetchedRecordZoneChanges",
                                        "stateUpdate", "didFetchRecordZoneChanges", "stateUpdate", "didFetchChanges"}));
    // The values opened on the way back.
    const auto& batch = std::get<Event::FetchedRecordZoneChanges>(delegate->all[3].kind);
    ASSERT_EQ(batch.modifications.size(), 2u);
    EXPECT_EQ(batch.modifications[0].encryptedValues().get<std::string>("text"), "value of r1");

    // Nothing new: no database changes event and no zone fetched.
    delegate->events.clear();
    // The tokens kept from the fetch before make this one short. The closing stateUpdate comes
    // even when nothing was found.
    run([&]() { return fresh->fetchChanges(); });
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willFetchChanges", "stateUpdate", "didFetchChanges"}));
}

TEST_F(CKSyncEngineTest, PendingChangesAreOrderedDeduplicatedAndSurviveTheSerialization) {
    auto engine = engineFor(a);
    auto& state = engine->state();
    // The second save of "b" is dropped and the first keeps its place. The delete of "b" stays,
    // because a change counts as the same only when kind and ID both match: four added, three
    // pending.
    state.add(
        std::vector{PendingRecordZoneChange::saveRecord(idOf("b")), PendingRecordZoneChange::saveRecord(idOf("a")),
                    PendingRecordZoneChange::saveRecord(idOf("b")), PendingRecordZoneChange::deleteRecord(idOf("b"))});
    state.add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync")),
                          PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    const std::vector expected{PendingRecordZoneChange::saveRecord(idOf("b")),
                               PendingRecordZoneChange::saveRecord(idOf("a")),
                               PendingRecordZoneChange::deleteRecord(idOf("b"))};
    EXPECT_EQ(state.pendingRecordZoneChanges(), expected);
    EXPECT_EQ(state.pendingDatabaseChanges().size(), 1u);

    // The order must survive as well as the content, since the vectors are compared element by
    // element.
    auto decoded = CKSyncEngine::decodeState(engine->serialization());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pendingRecordZoneChanges(), expected);
    EXPECT_EQ(decoded->pendingDatabaseChanges(), state.pendingDatabaseChanges());

    // The later entries are each wrong in one field: an unsupported version, zoneTokens as an
    // object where an array belongs, an unknown kind of change, and an account that is a number.
    // One bad field is enough to refuse the whole state; nothing is kept from the rest of it.
    const char* damaged[] = {
        "",
        "[]",
        "{}",
        R"({"version":2,"zoneTokens":[],"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[]})",
        R"({"version":1,"zoneTokens":{},"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[]})",
        R"({"version":1,"zoneTokens":[],"pendingDatabaseChanges":[{"kind":"renameZone","zone":"z","owner":"o"}],"pendingRecordZoneChanges":[]})",
        R"({"version":1,"account":7,"zoneTokens":[],"pendingDatabaseChanges":[],"pendingRecordZoneChanges":[]})"};
    for (const char* text : damaged) {
        const CKSyncEngineState::Serialization serialization{Bytes(text, text + std::strlen(text))};
        // Damage shows as an empty optional and not as an exception, which is how make can go on
        // with a fresh state.
        EXPECT_FALSE(CKSyncEngine::decodeState(serialization)) << text;
        // An engine made from it starts fresh.
        auto made = engineFor(a, serialization);
        EXPECT_TRUE(made->state().pendingRecordZoneChanges().empty()) << text;
    }
}

TEST_F(CKSyncEngineTest, WhatAFailedChangeLeavesPendingFollowsTheStoresRule) {
    {
        // The zone is made by an engine of its own, so the engines in the loop have only record
        // changes to send.
        auto setup = engineFor(a);
        setup->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
        run([&]() { return setup->sendChanges(); });
    }
    // Of these three codes, zoneBusy and serviceUnavailable count as passing troubles that may
    // stay pending; invalidArguments would fail the same way again and leaves the list under
    // either setting.
    cloud.faults().failSave("busy", static_cast<std::int64_t>(CKError::Code::zoneBusy));
    cloud.faults().failSave("bad", static_cast<std::int64_t>(CKError::Code::invalidArguments));
    cloud.faults().failDelete("gone-busy", static_cast<std::int64_t>(CKError::Code::serviceUnavailable));
    for (bool keep : {false, true}) {
        cloud.options().keepTransientFailuresPending = keep;
        // A new engine for each pass, so that what one pass leaves pending does not reach the
        // next. The store is shared, though: "other" is saved in the first pass and therefore
        // conflicts in the second.
        auto engine = engineFor(a);
        engine->state().add(std::vector{PendingRecordZoneChange::deleteRecord(idOf("gone-busy"))});
        // A record the store already has conflicts; a conflict is the manager's to resolve.
        saveAll(*engine, {"busy", "bad", keep ? "fine" : "other", keep ? "other" : "first"});
        // With keep on, the delete comes before the save of "busy" because it was added first, and
        // failing does not move a change. "bad" and the conflicting "other" are gone, and "fine"
        // was saved.
        const std::vector<PendingRecordZoneChange> kept =
            keep ? std::vector{PendingRecordZoneChange::deleteRecord(idOf("gone-busy")),
                               PendingRecordZoneChange::saveRecord(idOf("busy"))}
                 : std::vector<PendingRecordZoneChange>{};
        EXPECT_EQ(engine->state().pendingRecordZoneChanges(), kept) << keep;
        // Offered once in a send, even when it stays pending.
        EXPECT_EQ(delegate->batchRequests, 1) << keep;
        // Both passes share the delegate, so the count starts again. In the first pass the
        // expected 1 also means that the setup's send, with no record pending, asked for no batch.
        delegate->batchRequests = 0;
    }
}

// A store that answers for more than it was asked.
class OverAnsweringStore final : public CloudDatabaseService {
public:
    explicit OverAnsweringStore(std::shared_ptr<CloudDatabaseService> store) : store_(std::move(store)) {}
    // The wrapped store does the real work first; only its reply is altered. The effects of a
    // request therefore stand even when the engine refuses the answer.
    cloud::CloudReply perform(const cloud::CloudRequest& request) override {
        cloud::CloudReply reply = store_->perform(request);
        if (auto* records = std::get_if<cloud::ModifyRecordsReply>(&reply.body); records && !records->saved.empty()) {
            // A request that saved one record is now answered with two, the same one twice.
            records->saved.push_back(records->saved.front());
        }
        if (auto* zone = std::get_if<cloud::ZoneChangesReply>(&reply.body); zone && !zone->modified.empty()) {
            // Makes 201 records where at most 200 were asked for, the smallest count over the
            // limit. Replies without modifications pass unchanged.
            zone->modified.resize(CKSyncEngine::kMaxRecordsPerFetch + 1, zone->modified.front());
        }
        return reply;
    }

private:
    std::shared_ptr<CloudDatabaseService> store_;
};

TEST_F(CKSyncEngineTest, RepliesWithMoreThanWasAskedFailAsNetworkFailures) {
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    saveAll(*engine, {"r1"});
    // Installed only after the first send, so that the zone and r1 reach the store with honest
    // replies.
    ScopedInstall<std::shared_ptr<CloudDatabaseService>> over{
        &CloudDatabaseService::install, std::make_shared<OverAnsweringStore>(cloud.shared_from_this())};

    delegate->all.clear();
    auto fresh = engineFor(a);
    // The failure shows in two places: the zone's didFetchRecordZoneChanges carries the error, and
    // then the fetch itself throws.
    EXPECT_THROW(run([&]() { return fresh->fetchChanges(); }), CKError);
    bool sawFailure = false;
    for (const Event& event : delegate->all) {
        if (const auto* did = std::get_if<Event::DidFetchRecordZoneChanges>(&event.kind)) {
            ASSERT_TRUE(did->error);
            EXPECT_EQ(did->error->ckCode(), CKError::Code::networkFailure);
            sawFailure = true;
        }
        // The oversized batch must be refused before delivery; the delegate sees no part of it.
        EXPECT_FALSE(std::holds_alternative<Event::FetchedRecordZoneChanges>(event.kind));
    }
    EXPECT_TRUE(sawFailure);

    // The same distrust on the sending side: one save is asked for and the reply names two saved
    // records.
    fresh->state().add(std::vector{PendingRecordZoneChange::saveRecord(idOf("r2"))});
    const auto handle = Task<void>::spawn(mainQueue(), [&] { return fresh->sendChanges(); });
    runtime.runUntilIdle();
    // get rethrows the error that ended the task.
    EXPECT_THROW(handle.get(), CKError);
}

TEST_F(CKSyncEngineTest, ASendIsCutByBytesAndARequestRefusedAsTooLargeGoesAgainInHalves) {
    // Adds up over all the sent events, because a send that is cut reports in several of them. It
    // also expects no failed saves, so a request refused as too large must not reach the delegate
    // as a failure of its records.
    const auto savedCount = [&] {
        std::size_t saved = 0;
        for (const Event& event : delegate->all) {
            if (const auto* sent = std::get_if<Event::SentRecordZoneChanges>(&event.kind)) {
                EXPECT_TRUE(sent->failedRecordSaves.empty());
                saved += sent->savedRecords.size();
            }
        }
        return saved;
    };
    const auto named = [](const std::string& prefix, int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
        return names;
    };
    // Each record under the store's record limit, together over its request limit.
    delegate->valueBytes = 890'000;
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    delegate->all.clear();
    // By their text alone, 23 records of 890,000 bytes make 20,470,000, just over
    // kMaxBytesPerRequest, while 22 make 19,580,000. The count is far below kMaxRecordsPerRequest,
    // so only the byte limit can cut this send.
    saveAll(*engine, named("r", 23));
    EXPECT_EQ(savedCount(), 23u);
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty());

    // A store that takes less than the engine sends.
    cloud.options().maxBytesPerRequest = 3'000'000;
    delegate->all.clear();
    // Ten records make about 8,900,000 bytes, which the engine's own limit lets through and the
    // store refuses. Halves of five, at 4,450,000, are still too large; split again into two and
    // three, the larger part is 2,670,000 and fits under 3,000,000.
    saveAll(*engine, named("s", 10));
    EXPECT_EQ(savedCount(), 10u);
    EXPECT_TRUE(engine->state().pendingRecordZoneChanges().empty());
}

// Fails every zone fetch while asked to; everything else reaches the store.
class ZoneFetchFailingStore final : public CloudDatabaseService {
public:
    explicit ZoneFetchFailingStore(std::shared_ptr<CloudDatabaseService> store) : store_(std::move(store)) {}
    bool failing = true;
    cloud::CloudReply perform(const cloud::CloudRequest& request) override {
        // Only the request for a zone's changes fails. The listing of changed zones still
        // succeeds, so the engine already knows that the zone changed when its fetch breaks off.
        if (!failing || !std::holds_alternative<cloud::ZoneChangesRequest>(request)) return store_->perform(request);
        cloud::CloudReply reply;
        reply.error = cloud::ErrorValue{
            static_cast<std::int64_t>(CKError::Code::serviceUnavailable), {}, false, std::nullopt, std::nullopt};
        return reply;
    }

private:
    std::shared_ptr<CloudDatabaseService> store_;
};

TEST_F(CKSyncEngineTest, AZoneThatFailsToFetchFailsTheFetchAndIsListedAgain) {
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    saveAll(*engine, {"r1"});
    // A second engine on the same account, with its own tokens. After its first fetch it has read
    // r1, so r2 is the only thing new to it.
    auto reader = engineFor(a);
    run([&]() { return reader->fetchChanges(); });
    saveAll(*engine, {"r2"});

    auto store = std::make_shared<ZoneFetchFailingStore>(cloud.shared_from_this());
    {
        // Limited to this block: once it ends, requests reach the simulated store again, although
        // `failing` is still true.
        ScopedInstall<std::shared_ptr<CloudDatabaseService>> failing{&CloudDatabaseService::install, store};
        delegate->all.clear();
        try {
            // The danger is in the database token. Were it kept as advanced by this listing, the
            // next fetch would find no changed zone and r2 would stay unread.
            run([&]() { return reader->fetchChanges(); });
            ADD_FAILURE() << "the fetch succeeded";
        } catch (const CKError& error) {
            EXPECT_EQ(error.ckCode(), CKError::Code::serviceUnavailable);
        }
    }
    // Its records come with the next fetch, though nothing else changed in the zone.
    delegate->all.clear();
    run([&]() { return reader->fetchChanges(); });
    std::vector<std::string> fetched;
    for (const Event& event : delegate->all) {
        if (const auto* batch = std::get_if<Event::FetchedRecordZoneChanges>(&event.kind)) {
            for (const CKRecord& record : batch->modifications) fetched.push_back(record.recordID().recordName);
        }
    }
    // Just r2, without r1: the zone is listed again, but its own token from the first fetch still
    // holds, so the failure does not cause a full read.
    EXPECT_EQ(fetched, std::vector<std::string>{"r2"});
}

// A zone read again from scratch because a token expired misses what was deleted meanwhile: the
// zone's end says so, and only then.
TEST_F(CKSyncEngineTest, AZoneReadAgainBecauseATokenExpiredSaysSoAtItsEnd) {
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    saveAll(*engine, {"r1"});
    // Gives one flag for each zone whose fetch ended since the events were last cleared. An empty
    // result means that no zone was read at all, which is different from one false.
    const auto expiredFlags = [&] {
        std::vector<bool> flags;
        for (const Event& event : delegate->all) {
            if (const auto* did = std::get_if<Event::DidFetchRecordZoneChanges>(&event.kind)) {
                flags.push_back(did->changeTokenExpired);
            }
        }
        return flags;
    };
    // The database token the store no longer knows: the last state's, with a token from ahead.
    const auto unknownDatabaseToken = [&](CKSyncEngine& from) {
        // Edits the JSON inside the state, so the key below must match the engine's encoding. The
        // account and the zone tokens stay as they were; only the database token becomes unknown.
        nlohmann::json j = nlohmann::json::parse(from.serialization().data);
        j["databaseToken"] = "d999999";
        const std::string text = j.dump();
        return CKSyncEngineState::Serialization{Bytes(text.begin(), text.end())};
    };

    auto reader = engineFor(a);
    delegate->all.clear();
    run([&]() { return reader->fetchChanges(); });
    EXPECT_EQ(expiredFlags(), std::vector<bool>{false}) << "a first read has no token to lose";
    saveAll(*engine, {"r2"});
    delegate->all.clear();
    run([&]() { return reader->fetchChanges(); });
    EXPECT_EQ(expiredFlags(), std::vector<bool>{false}) << "an ordinary read";

    // The record saved next gives the zone a change, so the reader's fetch lists it and meets the
    // expired token.
    cloud.faults().expireTokens("ada", "QuilletSync");
    saveAll(*engine, {"r3"});
    delegate->all.clear();
    run([&]() { return reader->fetchChanges(); });
    EXPECT_EQ(expiredFlags(), std::vector<bool>{true}) << "the zone's token expired";
    // The state saved after the zone's first batch, before its end: a machine that died there.
    std::optional<CKSyncEngineState::Serialization> cutShort;
    // Keeps the last state delivered before the zone's end. By then the records have arrived, but
    // the loss is not yet reported, so the state itself must remember it; that is what tokensLost_
    // is for.
    for (const Event& event : delegate->all) {
        if (std::holds_alternative<Event::DidFetchRecordZoneChanges>(event.kind)) break;
        if (const auto* update = std::get_if<Event::StateUpdate>(&event.kind)) cutShort = update->stateSerialization;
    }
    ASSERT_TRUE(cutShort);
    delegate->all.clear();
    // The reader has reported the loss once and must not repeat it.
    run([&]() { return reader->fetchChanges(); });
    EXPECT_TRUE(expiredFlags().empty()) << "nothing changed since";
    // Starts from the state cut short, as after a crash. The events need no clearing before its
    // fetch, since the one above ended no zone.
    auto revived = engineFor(a, cutShort);
    run([&]() { return revived->fetchChanges(); });
    EXPECT_EQ(expiredFlags(), std::vector<bool>{true}) << "a read cut short reports the loss at the next";

    saveAll(*engine, {"r4"});
    // The state still has a valid token for the zone, and r4 alone is new. The flag is true all
    // the same, because losing the database token makes the engine drop the zone tokens too and
    // read the zone from scratch.
    auto restarted = engineFor(a, unknownDatabaseToken(*reader));
    delegate->all.clear();
    run([&]() { return restarted->fetchChanges(); });
    EXPECT_EQ(expiredFlags(), std::vector<bool>{true}) << "the database token expired, dropping the zone's";
}

TEST_F(CKSyncEngineTest, EachRequestSpendsTheStoresLatencySoAFaultCanLandBetweenTwo) {
    cloud.options().latency = std::chrono::seconds(1);
    auto engine = engineFor(a);
    engine->state().add(std::vector{PendingDatabaseChange::saveZone(CKRecordZone("QuilletSync"))});
    engine->state().add(std::vector{PendingRecordZoneChange::saveRecord(idOf("r1"))});
    // Account status, user record, the zone, the records: four requests.
    const auto handle = Task<void>::spawn(mainQueue(), [&] { return engine->sendChanges(); });
    // Starts the send and brings it to its first wait; from here the clock moves only by advance.
    // At one second each, the four requests end at 1, 2, 3 and 4 seconds.
    runtime.runUntilIdle();
    // At 2.5 seconds two requests are done and the zone's save is halfway.
    runtime.advance(std::chrono::milliseconds(2500));
    EXPECT_TRUE(cloud.zoneNames("ada").empty()) << "the third request is still on its way";
    // At 3.5 seconds the zone is in and the request with the record is halfway.
    runtime.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(handle.isFinished());
    // The zone went in; the next request meets the quota set meanwhile.
    EXPECT_EQ(cloud.zoneNames("ada"), std::vector<std::string>{"QuilletSync"});
    // The record's request is already under way, yet the new quota applies to it: the store acts
    // when the latency has passed, not when the request is made.
    cloud.faults().setQuota("ada", 0);
    runtime.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(handle.isFinished());
    // Must not throw. A full quota fails the single record and is reported in its event, while the
    // send as a whole ends normally.
    handle.get();
    // A send ends with sentRecordZoneChanges, stateUpdate and didSendChanges, so the wanted event
    // is third from the end.
    const auto* sent = std::get_if<Event::SentRecordZoneChanges>(&delegate->all.at(delegate->all.size() - 3).kind);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->failedRecordSaves.size(), 1u);
    EXPECT_EQ(sent->failedRecordSaves[0].error.ckCode(), CKError::Code::quotaExceeded);
}

// A Linux build has no store behind the boundary: a container made anyway has no account.
TEST(CKContainerWithoutAStore, HasNoSignedInAccountAndItsEngineCannotSync) {
    ManualRuntime runtime;
    // The test means something only when no store is left installed by another one, so it stops
    // here otherwise.
    ASSERT_EQ(CloudDatabaseService::installed(), nullptr);
    const CKContainer container("iCloud.app.quillet.Quillet");
    auto status = Task<CKAccountStatus>::spawn(mainQueue(), [&] { return container.accountStatus(); });
    // The delegate is an empty weak pointer. The fetch is expected to end at the account check.
    auto engine = CKSyncEngine::make({container.privateCloudDatabase(), std::nullopt, {}, false});
    auto fetch = Task<void>::spawn(mainQueue(), [&] { return engine->fetchChanges(); });
    runtime.runUntilIdle();
    EXPECT_EQ(status.get(), CKAccountStatus::noAccount);
    try {
        fetch.get();
        ADD_FAILURE() << "no error";
    } catch (const CKError& error) {
        EXPECT_EQ(error.ckCode(), CKError::Code::notAuthenticated);
    }
}

TEST(CloudRecordSealing, ValuesOpenOnlyUnderTheirKeyTypeRecordAndName) {
    ManualRuntime runtime;
    // Must be in place before the first key is drawn below.
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(5)};
    const SymmetricKey key = SymmetricKey::random();
    CKRecord record("SyncKey", idOf("SyncKey:K1"));
    // One value of each type in use, text, integer and bytes, so that the round trip covers all
    // three.
    record.encryptedValues().set("deviceName", CKRecord::Value(std::string("Ada's Mac")));
    record.encryptedValues().set("envelopeVersion", CKRecord::Value(std::int64_t{-2}));
    record.encryptedValues().set("payload", CKRecord::Value(Bytes{0, 1, 2}));
    const cloud::RecordValue sealed = CloudRecordSealing::seal(record, key);
    // The name in the text value must not be readable in any sealed box.
    for (const auto& [name, box] : sealed.sealedValues) {
        EXPECT_EQ(std::string(box.begin(), box.end()).find("Ada"), std::string::npos) << name;
    }
    EXPECT_EQ(CloudRecordSealing::open(sealed, key).encryptedValues(), record.encryptedValues());

    struct Case {
        const char* name;
        std::function<void(cloud::RecordValue&)> change;
        // None stands for opening without a key at all.
        std::optional<SymmetricKey> key;
    };
    // Each case changes one thing and leaves the rest as sealed. The swap shows that a value is
    // bound to its own key within the record: both boxes are intact and the encryption key is
    // right, yet they do not open in each other's place.
    const Case cases[] = {
        {"another key", [](cloud::RecordValue&) {}, SymmetricKey::random()},
        {"no key", [](cloud::RecordValue&) {}, std::nullopt},
        {"another record name", [](cloud::RecordValue& v) { v.recordID.recordName = "SyncKey:K2"; }, key},
        {"another record type", [](cloud::RecordValue& v) { v.recordType = "UserInput"; }, key},
        {"values swapped between keys",
         [](cloud::RecordValue& v) { std::swap(v.sealedValues["deviceName"], v.sealedValues["payload"]); }, key},
        {"a flipped byte", [](cloud::RecordValue& v) { v.sealedValues["deviceName"][14] ^= 1; }, key},
        {"a short box", [](cloud::RecordValue& v) { v.sealedValues["deviceName"].resize(27); }, key},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that the changes do not add up from case to case.
        cloud::RecordValue changed = sealed;
        c.change(changed);
        // Opening does not throw when a value fails. The record comes back with its ID, and the
        // value that could not be opened is simply absent.
        const CKRecord opened = CloudRecordSealing::open(changed, c.key);
        EXPECT_FALSE(opened.encryptedValues().get<std::string>("deviceName")) << c.name;
        EXPECT_EQ(opened.recordID().recordName, changed.recordID.recordName) << c.name;
    }
    // A typed read of another type is absent.
    EXPECT_FALSE(CloudRecordSealing::open(sealed, key).encryptedValues().get<std::string>("envelopeVersion"));
    // The right type reads the same value, and a negative number keeps its sign through sealing.
    EXPECT_EQ(CloudRecordSealing::open(sealed, key).encryptedValues().get<std::int64_t>("envelopeVersion"), -2);
}

}  // namespace
}  // namespace quillet
