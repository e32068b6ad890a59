// The quit's database work: VACUUM and the truncating write-ahead-log checkpoint, on a database
// seeded with 1,000 and 20,000 typing-history records, with and without screenshot data, against
// the checkpoint alone. Before each run a twentieth of the records is rewritten, as a session
// of typing leaves them. The "fallbackShare" counter is the run's time as a share of the quit's
// 5 s fallback: above 1 the process ends before the compaction does.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/date.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

constexpr double kFallbackSeconds = 5;

// One database for the program, in a home of its own made before the first open.
DatabaseManager& database() {
    static const std::unique_ptr<DatabaseManager> manager = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-quit-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary home");
        ::setenv("QUILLET_HOME", pattern.c_str(), 1);
        return std::make_unique<DatabaseManager>();
    }();
    return *manager;
}

UserInputRecord record(std::int64_t i, bool screenshots) {
    UserInputRecord r;
    r.id = "record-" + std::to_string(i);
    r.createdAt = Date{1735000000.0 + static_cast<double>(i)};
    r.updatedAt = r.createdAt;
    r.appBundleIdentifier = i % 3 == 0 ? "com.apple.mail" : "com.apple.Notes";
    r.appProperties.bundleIdentifier = r.appBundleIdentifier;
    r.textUpToCursor = "Dear Ada, thank you for the notes on the engine; record " + std::to_string(i) +
                       " of the bench, with a sentence or two of ordinary prose after it.";
    r.textAfterCursor = "";
    if (screenshots) {
        r.screenshotText = "Inbox  Drafts  Sent  Re: the engine notes  " + std::to_string(i);
        // About what a reduced window capture of a field takes.
        r.screenshotData = Bytes(8 * 1024, static_cast<std::uint8_t>(i));
    }
    return r;
}

void seed(std::int64_t count, bool screenshots) {
    database().databaseQueue().write([&](Database& db) {
        db.execute("DELETE FROM user_inputs");
        for (std::int64_t i = 0; i < count; ++i) insertRecord(db, record(i, screenshots));
    });
    database().databaseQueue().writeWithoutTransaction(
        [](Database& db) { db.execute("PRAGMA main.wal_checkpoint(TRUNCATE)"); });
}

void rewriteAPart(std::int64_t count) {
    database().databaseQueue().write([&](Database& db) {
        for (std::int64_t i = 0; i < count; i += 20) {
            db.execute("UPDATE user_inputs SET textAfterCursor = ? WHERE id = ?",
                       {std::string(" and one more line."), "record-" + std::to_string(i)});
        }
    });
}

void run(benchmark::State& state, bool vacuum) {
    const std::int64_t count = state.range(0);
    const bool screenshots = state.range(1) != 0;
    seed(count, screenshots);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rewriteAPart(count);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (vacuum) database().databaseQueue().writeWithoutTransaction([](Database& db) { db.execute("VACUUM"); });
        database().databaseQueue().writeWithoutTransaction(
            [](Database& db) { db.execute("PRAGMA main.wal_checkpoint(TRUNCATE)"); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["fallbackShare"] = seconds / static_cast<double>(state.iterations()) / kFallbackSeconds;
}

void BM_VacuumAndCheckpoint(benchmark::State& state) { run(state, true); }
void BM_CheckpointAlone(benchmark::State& state) { run(state, false); }

// A few iterations each: one compaction of the large file takes seconds.
BENCHMARK(BM_VacuumAndCheckpoint)
    ->ArgNames({"records", "screenshots"})
    ->ArgsProduct({{1000, 20000}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckpointAlone)
    ->ArgNames({"records", "screenshots"})
    ->ArgsProduct({{1000, 20000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_VacuumAndCheckpoint, BM_CheckpointAlone);

}  // namespace
