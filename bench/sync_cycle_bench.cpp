// The sync manager's outgoing work on one simulated machine against the in-process cloud with
// no latency: per record (read, encode, seal, bookkeeping) against the bare encode and seal of
// the same payloads, whose difference is the bookkeeping's share; a whole flushing pump over N
// dirty records against N bare seals, whose ratio should stay flat as N grows, and against the
// download of the same N, which it should not exceed; and an idle cycle over N synced rows, and
// the first one after an upload (which fetches the upload back), neither of which should grow
// with the history. The receiving side: a fetched
// batch of 400 applied (prepare, then one transaction) against opening and decoding the same
// 400, whose difference is the transaction's share; and a second machine fetching and applying
// the N records the first uploaded, against N bare opens and decodes.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_platform.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/keys/sync_key_store.h"
#include "sync/keys/sync_keychain.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/records/sync_envelope.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/records/sync_payload_test_support.h"

namespace {

using namespace quillet;

// A typing-history row of a realistic size: a paragraph typed into a mail, and the screen text
// around it.
UserInputRecord realisticRecord(int index) {
    UserInputRecord record = testing::mailRecord();
    record.id = "bench-" + std::to_string(index);
    record.createdAt = Date{1736154000.0 + index};
    record.updatedAt = record.createdAt;
    std::string typed;
    while (typed.size() < 900) typed += "Thanks for the notes on the draft, I will revise the section and send it. ";
    record.textUpToCursor = typed + std::to_string(index);
    std::string screen;
    while (screen.size() < 2500) screen += "Inbox  Flagged  Drafts  Sent  Re: the quarterly plan  Yesterday  ";
    record.screenshotText = screen;
    return record;
}

std::vector<UserInputRecord> realisticRecords(int count) {
    std::vector<UserInputRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) records.push_back(realisticRecord(i));
    return records;
}

// One machine with `rows` typing-history rows, enabled, every row already in the cloud.
struct SyncWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    CloudDevice device = sim.cloud().addDevice("bench", "ada");
    DeviceFacts facts{"UUID-bench", "Mac14,2", "Bench Mac", "bench", "bench"};
    std::shared_ptr<DatabaseManager> database =
        std::make_shared<DatabaseManager>(sim.cloud().folder(device), sim.cloud().simKeychain(device));
    std::shared_ptr<SyncKeyStore> keyStore = std::make_shared<SyncKeyStore>(
        database, std::make_shared<ICloudSyncKeychain>(sim.cloud().simKeychain(device)), facts);
    std::shared_ptr<CloudSyncManager> manager;

    template <class F>
    auto run(F&& entry) {
        using T = typename std::invoke_result_t<F&>::value_type;
        auto handle = Task<T>::spawn(mainQueue(), std::forward<F>(entry));
        runtime.runUntilIdle();
        return handle.get();
    }

    explicit SyncWorld(int rows) {
        database->databaseQueue().write([&](Database& db) {
            for (const UserInputRecord& record : realisticRecords(rows)) insertRecord(db, record);
        });
        CloudSyncManager::Configuration configuration;
        configuration.deviceName = "Bench Mac";
        const CloudDevice machine = device;
        manager = std::make_shared<CloudSyncManager>(
            database, keyStore,
            [machine](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
                co_return CKSyncEngineAdapter::make(std::move(state),
                                                    CKContainer(CKSyncEngineAdapter::kContainerIdentifier, machine));
            },
            configuration, facts);
        run([this] { return manager->enable(); });
        pump();
    }
    ~SyncWorld() {
        manager.reset();
        runtime.runUntilIdle();
    }

    // One full flushing cycle, then push-only ones until nothing is due.
    void pump() {
        bool more = run([this] { return manager->runCycle(false, true); });
        for (int i = 0; more && i < 1000; ++i) more = run([this] { return manager->runCycle(true, true); });
    }

    void markEveryRowDirty() {
        database->databaseQueue().write([](Database& db) {
            db.execute(
                "INSERT INTO sync_dirty(record_type, record_id, changed_at) SELECT 'UserInput', id, 0 FROM "
                "user_inputs WHERE true ON CONFLICT(record_type, record_id) DO UPDATE SET changed_at = 0");
        });
    }
    std::int64_t dirtyCount() {
        return database->databaseQueue().read([](Database& db) {
            return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM sync_dirty").value_or(-1);
        });
    }
};

constexpr int kPerRecordCount = 400;

// The envelopes the engine asks for while it builds its batches, 400 records in a row.
void BM_OutgoingPerRecord(benchmark::State& state) {
    SyncWorld world(kPerRecordCount);
    std::vector<std::string> names;
    for (int i = 0; i < kPerRecordCount; ++i) names.push_back("UserInput:bench-" + std::to_string(i));
    for (auto _ : state) {
        world.run([&]() -> Task<void> {
            for (const std::string& name : names) {
                auto asking = world.manager->envelopeToSave(name);
                benchmark::DoNotOptimize(co_await std::move(asking));
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kPerRecordCount);
}
BENCHMARK(BM_OutgoingPerRecord)->Unit(benchmark::kMillisecond);

// The same 400 payloads encoded, compressed and sealed, nothing else.
void BM_BareSealPerRecord(benchmark::State& state) {
    const std::vector<UserInputRecord> records = realisticRecords(kPerRecordCount);
    const SymmetricKey key = SymmetricKey::random();
    for (auto _ : state) {
        for (const UserInputRecord& record : records) {
            const Bytes payload = SyncPayloadCodec::encode(record, "device", {true});
            benchmark::DoNotOptimize(SyncSealing::seal(SyncRecordType::userInput, *record.id, "KEY", key, payload));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerRecordCount);
}
BENCHMARK(BM_BareSealPerRecord)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_OutgoingPerRecord, BM_BareSealPerRecord);

// A flushing pump that sends N dirty records (sizes: see sizes() below).
void BM_SyncOverN(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SyncWorld world(rows);
    for (auto _ : state) {
        state.PauseTiming();
        world.markEveryRowDirty();
        state.ResumeTiming();
        world.pump();
    }
    if (world.dirtyCount() != 0) state.SkipWithError("dirty marks were left");
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetComplexityN(rows);
}

void BM_BareSealsOverN(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const std::vector<UserInputRecord> records = realisticRecords(rows);
    const SymmetricKey key = SymmetricKey::random();
    for (auto _ : state) {
        for (const UserInputRecord& record : records) {
            const Bytes payload = SyncPayloadCodec::encode(record, "device", {true});
            benchmark::DoNotOptimize(SyncSealing::seal(SyncRecordType::userInput, *record.id, "KEY", key, payload));
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetComplexityN(rows);
}

// A cycle with nothing to send over a history of N synced rows, once the upload's own records
// have come back with a first fetch.
void BM_IdleCycle(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SyncWorld world(rows);
    world.run([&] { return world.manager->runCycle(false, false); });
    for (auto _ : state) benchmark::DoNotOptimize(world.run([&] { return world.manager->runCycle(false, false); }));
    state.SetComplexityN(rows);
}

// The first cycle after N records went up, which fetches them back: it should cost about what
// an idle cycle does, whatever N.
void BM_FirstCycleAfterUpload(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SyncWorld world(rows);
    for (auto _ : state) {
        state.PauseTiming();
        world.markEveryRowDirty();
        world.pump();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.run([&] { return world.manager->runCycle(false, false); }));
    }
    state.SetComplexityN(rows);
}

// ---- The receiving side --------------------------------------------------------------------

// Empties the machine's history and its cloud bookkeeping without tombstones, so the next
// fetch inserts every record again.
void forgetHistory(DatabaseManager& database) {
    database.databaseQueue().write([](Database& db) {
        db.execute("INSERT INTO sync_suppress(flag) VALUES (1)");
        db.execute("DELETE FROM user_inputs");
        db.execute("DELETE FROM sync_suppress");
        db.execute("DELETE FROM sync_state WHERE record_type = 'UserInput'");
        db.execute("DELETE FROM sync_tombstones");
        db.execute("DELETE FROM sync_dirty");
    });
}

std::vector<SyncEnvelope> sealedRecords(const std::vector<UserInputRecord>& records, const std::string& keyID,
                                        const SymmetricKey& key) {
    std::vector<SyncEnvelope> envelopes;
    envelopes.reserve(records.size());
    for (const UserInputRecord& record : records) {
        const Bytes payload = SyncPayloadCodec::encode(record, "sender", {true});
        SyncEnvelope envelope = SyncSealing::seal(SyncRecordType::userInput, *record.id, keyID, key, payload);
        envelope.recordName = "UserInput:" + *record.id;
        envelopes.push_back(std::move(envelope));
    }
    return envelopes;
}

// A fetched batch of 400 records from another machine, applied into an emptied history.
void BM_IncomingPerRecord(benchmark::State& state) {
    SyncWorld world(0);
    const auto key = world.run([&] { return world.keyStore->ownKey(); });
    if (!key) {
        state.SkipWithError("no own key");
        return;
    }
    const std::vector<SyncEnvelope> envelopes =
        sealedRecords(realisticRecords(kPerRecordCount), key->first, key->second);
    for (auto _ : state) {
        state.PauseTiming();
        forgetHistory(*world.database);
        state.ResumeTiming();
        world.run([&] { return world.manager->didFetchRecordZoneChanges(envelopes, {}); });
    }
    const std::int64_t applied = world.database->databaseQueue().read(
        [](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs").value_or(0); });
    if (applied != kPerRecordCount) state.SkipWithError("the batch was not applied");
    state.SetItemsProcessed(state.iterations() * kPerRecordCount);
}
BENCHMARK(BM_IncomingPerRecord)->Unit(benchmark::kMillisecond);

// What a receiving machine cannot avoid: every envelope opened and its record decoded.
void openAndDecodeAll(const std::vector<SyncEnvelope>& envelopes, const SymmetricKey& key) {
    for (const SyncEnvelope& envelope : envelopes) {
        benchmark::DoNotOptimize(SyncPayloadCodec::decodeUserInput(SyncSealing::open(envelope, key)));
    }
}

// The same 400 envelopes opened and decoded, nothing else.
void BM_BareOpenPerRecord(benchmark::State& state) {
    const SymmetricKey key = SymmetricKey::random();
    const std::vector<SyncEnvelope> envelopes = sealedRecords(realisticRecords(kPerRecordCount), "KEY", key);
    for (auto _ : state) openAndDecodeAll(envelopes, key);
    state.SetItemsProcessed(state.iterations() * kPerRecordCount);
}
BENCHMARK(BM_BareOpenPerRecord)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_IncomingPerRecord, BM_BareOpenPerRecord);

// Two machines of one account: the sender holds N synced rows; the receiver's every iteration
// fetches the whole zone into an emptied history.
struct ReceivingWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    struct Machine {
        CloudDevice device;
        DeviceFacts facts;
        std::shared_ptr<DatabaseManager> database;
        std::shared_ptr<SyncKeyStore> keyStore;
        std::shared_ptr<CloudSyncManager> manager;
    };
    Machine sender = machine("sender");
    Machine receiver = machine("receiver");

    template <class F>
    auto run(F&& entry) {
        using T = typename std::invoke_result_t<F&>::value_type;
        auto handle = Task<T>::spawn(mainQueue(), std::forward<F>(entry));
        runtime.runUntilIdle();
        return handle.get();
    }

    Machine machine(const std::string& name) {
        Machine made{sim.cloud().addDevice(name, "ada"),
                     DeviceFacts{"UUID-" + name, "Mac14,2", "Bench Mac", name, name}, nullptr, nullptr, nullptr};
        made.database =
            std::make_shared<DatabaseManager>(sim.cloud().folder(made.device), sim.cloud().simKeychain(made.device));
        made.keyStore = std::make_shared<SyncKeyStore>(
            made.database, std::make_shared<ICloudSyncKeychain>(sim.cloud().simKeychain(made.device)), made.facts);
        CloudSyncManager::Configuration configuration;
        configuration.deviceName = "Bench Mac";
        const CloudDevice device = made.device;
        made.manager = std::make_shared<CloudSyncManager>(
            made.database, made.keyStore,
            [device](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
                co_return CKSyncEngineAdapter::make(std::move(state),
                                                    CKContainer(CKSyncEngineAdapter::kContainerIdentifier, device));
            },
            configuration, made.facts);
        return made;
    }

    explicit ReceivingWorld(int rows) {
        run([this] { return sender.manager->enable(); });
        sender.database->databaseQueue().write([&](Database& db) {
            for (const UserInputRecord& record : realisticRecords(rows)) insertRecord(db, record);
        });
        bool more = run([this] { return sender.manager->runCycle(false, true); });
        for (int i = 0; more && i < 1000; ++i) more = run([this] { return sender.manager->runCycle(true, true); });
        run([this] { return receiver.manager->enable(); });
    }
    ~ReceivingWorld() {
        sender.manager.reset();
        receiver.manager.reset();
        runtime.runUntilIdle();
    }

    std::int64_t receivedCount() {
        return receiver.database->databaseQueue().read([](Database& db) {
            return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs").value_or(-1);
        });
    }
};

void BM_ReceiveOverN(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    ReceivingWorld world(rows);
    for (auto _ : state) {
        state.PauseTiming();
        forgetHistory(*world.receiver.database);
        state.ResumeTiming();
        world.run([&]() -> Task<void> {
            auto making = world.receiver.manager->currentEngine();
            CloudSyncManager::Engine engine = co_await std::move(making);
            auto fetching = engine->fetchAllRecords();
            benchmark::DoNotOptimize(co_await std::move(fetching));
        });
    }
    if (world.receivedCount() != rows) state.SkipWithError("the receiver did not apply every record");
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetComplexityN(rows);
}

void BM_BareOpensOverN(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const SymmetricKey key = SymmetricKey::random();
    const std::vector<SyncEnvelope> envelopes = sealedRecords(realisticRecords(rows), "KEY", key);
    for (auto _ : state) openAndDecodeAll(envelopes, key);
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetComplexityN(rows);
}

// 100, 1,000 and 10,000 rows; QUILLET_SYNC_BENCH_MAX_ROWS=N adds a larger size.
std::vector<std::int64_t> sizes() {
    std::vector<std::int64_t> made{100, 1'000, 10'000};
    if (const char* larger = std::getenv("QUILLET_SYNC_BENCH_MAX_ROWS")) {
        const std::int64_t extra = std::atoll(larger);
        if (extra > made.back()) made.push_back(extra);
    }
    return made;
}

const bool registered = [] {
    for (auto* bench : {benchmark::RegisterBenchmark("BM_SyncOverN", BM_SyncOverN),
                        benchmark::RegisterBenchmark("BM_BareSealsOverN", BM_BareSealsOverN),
                        benchmark::RegisterBenchmark("BM_IdleCycle", BM_IdleCycle),
                        benchmark::RegisterBenchmark("BM_FirstCycleAfterUpload", BM_FirstCycleAfterUpload),
                        benchmark::RegisterBenchmark("BM_ReceiveOverN", BM_ReceiveOverN),
                        benchmark::RegisterBenchmark("BM_BareOpensOverN", BM_BareOpensOverN)}) {
        for (std::int64_t size : sizes()) bench->Arg(size);
        bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oAuto);
    }
    return true;
}();
QUILLET_BENCH_REFERENCE(BM_SyncOverN, BM_BareSealsOverN);
QUILLET_BENCH_REFERENCE(BM_ReceiveOverN, BM_BareOpensOverN);
// The upload of N rows against the download of the same N: at most 1.
QUILLET_BENCH_REFERENCE(BM_SyncOverN, BM_ReceiveOverN);
QUILLET_BENCH_REFERENCE(BM_FirstCycleAfterUpload, BM_IdleCycle);

}  // namespace
