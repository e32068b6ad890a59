// The typing history's writes and its earlier-input read on the encrypted database with the
// program's connection settings (full syncs at every commit): the collector writes a record
// as the user types, and every focused field reads earlier inputs before its first prompt.
// The work runs on the queue's own thread, so times are wall-clock times.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "storage/database_manager.h"
#include "storage/user_input_record.h"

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

void BM_InsertRecord(benchmark::State& state) {
    BenchDatabase database;
    int next = 0;
    for (auto _ : state) {
        auto record = sampleRecord(next++);
        database.queue().write([&](Database& db) { insertRecord(db, record); });
    }
}
BENCHMARK(BM_InsertRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UpdateRecord(benchmark::State& state) {
    BenchDatabase database;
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
BENCHMARK(BM_UpdateRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The earlier-input lookup's statement over 10,000 records: one application, either all its
// records or those of documents in one folder within 30 days, newest first, 50 rows.
void BM_EarlierInputQuery(benchmark::State& state) {
    BenchDatabase database;
    database.queue().write([](Database& db) {
        for (int i = 0; i < 10000; ++i) insertRecord(db, sampleRecord(i));
    });
    const bool folderRange = state.range(0) == 1;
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
BENCHMARK(BM_EarlierInputQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
