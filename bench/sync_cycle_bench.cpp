// The sync manager's outgoing work on one simulated machine against the in-process cloud with
// no latency: per record (read, encode, seal, bookkeeping) against the bare encode and seal of
// the same payloads, whose difference is the bookkeeping's share; a whole flushing pump over N
// dirty records against N bare seals, whose ratio should stay flat as N grows; and an idle cycle
// over N synced rows, which should not grow with the history.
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

// A cycle with nothing to send over a history of N synced rows.
void BM_IdleCycle(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    SyncWorld world(rows);
    for (auto _ : state) benchmark::DoNotOptimize(world.run([&] { return world.manager->runCycle(false, false); }));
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
                        benchmark::RegisterBenchmark("BM_IdleCycle", BM_IdleCycle)}) {
        for (std::int64_t size : sizes()) bench->Arg(size);
        bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oAuto);
    }
    return true;
}();
QUILLET_BENCH_REFERENCE(BM_SyncOverN, BM_BareSealsOverN);

}  // namespace
