// The typing history's writes and its earlier-input read on the encrypted database with the
// program's connection settings (full syncs at every commit): the collector writes a record
// as the user types, and every focused field reads earlier inputs before its first prompt.
// The work runs on the queue's own thread, so times are wall-clock times.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "storage/database_manager.h"
#include "storage/sync_schema.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// A database under a private QUILLET_HOME, removed at the end.
class BenchDatabase {
public:
    BenchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        ::setenv("QUILLET_HOME", home_.c_str(), 1);
        manager_ = std::make_unique<DatabaseManager>();
    }
    ~BenchDatabase() {
        manager_.reset();
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    DatabaseQueue& queue() { return manager_->databaseQueue(); }

private:
    std::filesystem::path home_;
    std::unique_ptr<DatabaseManager> manager_;
};

UserInputRecord sampleRecord(int i) {
    static const char* const kApps[] = {"com.apple.mail", "com.tinyspeck.slackmacgap", "com.apple.Notes",
                                        "com.microsoft.VSCode"};
    UserInputRecord record;
    record.id = "00000000-0000-7000-8000-" + std::to_string(100000000000 + i);
    record.createdAt = Date{1736154000.0 + i * 60};
    record.updatedAt = record.createdAt;
    record.quilletVersion = 100;
    record.appBundleIdentifier = kApps[i % 4];
    record.typingContext = "/Users/a/project" + std::to_string(i % 10) + "/file" + std::to_string(i % 37) + ".md";
    record.appProperties.bundleIdentifier = record.appBundleIdentifier;
    record.appProperties.name = "App";
    record.appProperties.windowTitle = "Window " + std::to_string(i % 50);
    record.appProperties.typingContext = record.typingContext;
    record.textFieldProperties.description = "Message body";
    record.textUpToCursor = "Thanks for the notes on the draft, I will revise section " + std::to_string(i) +
                            " and send it back before the meeting on Thursday. ";
    record.textAfterCursor = "";
    record.textLanguage = "en";
    return record;
}

// With the sync's change triggers installed (as once sync has been enabled), every write also
// probes the tombstones and writes a dirty mark in the same transaction.
void insertRecords(benchmark::State& state, bool withTriggers) {
    BenchDatabase database;
    if (withTriggers) database.queue().write([](Database& db) { SyncSchema::installTriggers(db); });
    int next = 0;
    for (auto _ : state) {
        auto record = sampleRecord(next++);
        database.queue().write([&](Database& db) { insertRecord(db, record); });
    }
}

void updateRecords(benchmark::State& state, bool withTriggers) {
    BenchDatabase database;
    if (withTriggers) database.queue().write([](Database& db) { SyncSchema::installTriggers(db); });
    auto record = sampleRecord(0);
    database.queue().write([&](Database& db) { insertRecord(db, record); });
    int step = 0;
    for (auto _ : state) {
        record.textUpToCursor += static_cast<char>('a' + step % 26);
        record.updatedAt = Date{record.updatedAt.timeIntervalSince1970 + 1};
        ++step;
        database.queue().write([&](Database& db) { updateRecord(db, record); });
    }
}

void BM_InsertRecord(benchmark::State& state) { insertRecords(state, false); }
BENCHMARK(BM_InsertRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UpdateRecord(benchmark::State& state) { updateRecords(state, false); }
BENCHMARK(BM_UpdateRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InsertRecordWithSyncTriggers(benchmark::State& state) { insertRecords(state, true); }
BENCHMARK(BM_InsertRecordWithSyncTriggers)->Unit(benchmark::kMicrosecond)->UseRealTime();
QUILLET_BENCH_REFERENCE(BM_InsertRecordWithSyncTriggers, BM_InsertRecord);

void BM_UpdateRecordWithSyncTriggers(benchmark::State& state) { updateRecords(state, true); }
BENCHMARK(BM_UpdateRecordWithSyncTriggers)->Unit(benchmark::kMicrosecond)->UseRealTime();
QUILLET_BENCH_REFERENCE(BM_UpdateRecordWithSyncTriggers, BM_UpdateRecord);

// The earlier-input lookup's statement over 10,000 records: one application, either all its
// records or those of documents in one folder within 30 days, newest first, 50 rows.
void BM_EarlierInputQuery(benchmark::State& state, bool folderRange) {
    BenchDatabase database;
    database.queue().write([](Database& db) {
        for (int i = 0; i < 10000; ++i) insertRecord(db, sampleRecord(i));
    });
    const Date cutOff{1736154000.0 + 10000 * 60};
    const std::string byApplication =
        "SELECT * FROM user_inputs WHERE updatedAt < ? AND appBundleIdentifier = ? ORDER BY updatedAt DESC LIMIT ?";
    const std::string byFolder =
        "SELECT * FROM user_inputs WHERE updatedAt < ? AND appBundleIdentifier = ? AND typingContext >= ? AND "
        "typingContext < ? AND updatedAt > ? ORDER BY updatedAt DESC LIMIT ?";
    for (auto _ : state) {
        auto records = database.queue().read([&](Database& db) {
            if (folderRange) {
                return fetchRecords<UserInputRecord>(
                    db, byFolder,
                    {cutOff, "com.apple.Notes", "/Users/a/project2/", "/Users/a/project20",
                     cutOff.addingTimeInterval(-30 * 86400), 50});
            }
            return fetchRecords<UserInputRecord>(db, byApplication, {cutOff, "com.apple.Notes", 50});
        });
        benchmark::DoNotOptimize(records);
    }
}
BENCHMARK_CAPTURE(BM_EarlierInputQuery, byApplication, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EarlierInputQuery, byFolder, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Distinct prose from a fixed word list, so that near-duplicate removal keeps the candidates
// and each one is compressed against the current text.
std::string prose(std::uint64_t seed, std::size_t characters) {
    static const char* const kWords[] = {
        "the",    "draft",   "meeting", "budget", "notes",   "section", "review", "Thursday", "send",   "back",
        "table",  "summary", "figures", "team",   "project", "revise",  "before", "after",    "client", "plan",
        "report", "numbers", "change",  "agree",  "week",    "morning", "quick",  "update",   "ready",  "soon"};
    std::string text;
    std::uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    while (text.size() < characters) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += kWords[(state >> 33) % (sizeof(kWords) / sizeof(kWords[0]))];
        text += (state >> 20) % 11 == 0 ? ". " : " ";
    }
    return text;
}

// The earlier-input step of a focused document field over 10,000 records: the folder query of
// one application with the language policy on (the current text's language detected), then the
// selection of the prompt's inputs. With the matcher's threshold set (withMatcher) every
// candidate costs three zstd compressions against the 7,000-character current text; without it
// (withoutMatcher) the selection only measures and sorts. Compare with the bare query above.
void BM_PreviousInputs(benchmark::State& state, bool withMatcher) {
    ManualRuntime runtime;  // the settings announce on the main queue
    BenchDatabase database;
    database.queue().write([](Database& db) {
        for (int i = 0; i < 10000; ++i) {
            auto record = sampleRecord(i);
            record.textUpToCursor = prose(static_cast<std::uint64_t>(i), 200 + static_cast<std::size_t>(i % 7) * 60);
            insertRecord(db, record);
        }
    });
    UserInputRecord::previousInputLookup().setValue(PILP::longestOnly);
    const Date cutOff{1736154000.0 + 10000 * 60};
    const UserInputRecord::CaretTexts caret{prose(424242, 7000), "", std::nullopt};
    const std::optional<PreviousInputMatcher> matcher =
        PreviousInputMatcher{withMatcher ? std::optional<double>(0.8) : std::nullopt, CBS({.compressionLevel = 3})};
    const PreviousInputCounts counts{20, 3, 3};
    std::size_t candidates = 0;
    for (auto _ : state) {
        const auto fetched = database.queue().read([&](Database& db) {
            return UserInputRecord::fetchPreviousInputs(db, cutOff, 50, "com.apple.Notes", "/Users/a/project2/file5.md",
                                                        caret.textUpToCursorSanitized);
        });
        candidates = fetched.texts.size();
        auto selected = UserInputRecord::selectPromptInputs(fetched.texts, caret, matcher, counts);
        benchmark::DoNotOptimize(selected);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    UserInputRecord::previousInputLookup().reset();
}
BENCHMARK_CAPTURE(BM_PreviousInputs, withoutMatcher, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PreviousInputs, withMatcher, true)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
