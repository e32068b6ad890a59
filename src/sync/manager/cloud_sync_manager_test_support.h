// The manager tests' machine: one simulated machine of the harness with its manager, whose
// engines are the machine's adapters behind a recorder that writes down every call and can hold
// one kind of call on the manual clock, so a test can act while the manager waits there.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/system_log.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/sync_schema.h"
#include "storage/user_input_record.h"
#include "support/sync_machines.h"
#include "sync/manager/cloud_sync_manager.h"
#include "sync/records/sync_change_tracker.h"
#include "sync/records/sync_payload_test_support.h"

namespace quillet::testing {

// Forwards to an engine and writes down each call by name; a call named in `holds` first waits
// that long on the manual clock.
class RecordingEngine final : public CloudSyncEngineProtocol {
public:
    explicit RecordingEngine(std::shared_ptr<CloudSyncEngineProtocol> inner) : inner_(std::move(inner)) {}

    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> saves;    // each addPendingSaves's names
    std::vector<std::vector<std::string>> deletes;  // each addPendingDeletes's names
    std::map<std::string, Duration> holds;

    long count(const std::string& name) const { return std::count(calls.begin(), calls.end(), name); }

    Task<void> setDelegate(std::weak_ptr<CloudSyncEngineDelegate> delegate) override {
        auto holding = note("setDelegate");
        co_await std::move(holding);
        auto forwarding = inner_->setDelegate(std::move(delegate));
        co_await std::move(forwarding);
    }
    Task<void> detach() override {
        auto holding = note("detach");
        co_await std::move(holding);
        auto forwarding = inner_->detach();
        co_await std::move(forwarding);
    }
    Task<void> ensureZone() override {
        auto holding = note("ensureZone");
        co_await std::move(holding);
        auto forwarding = inner_->ensureZone();
        co_await std::move(forwarding);
    }
    Task<void> deleteZone() override {
        auto holding = note("deleteZone");
        co_await std::move(holding);
        auto forwarding = inner_->deleteZone();
        co_await std::move(forwarding);
    }
    Task<std::optional<std::string>> currentUserRecordName() override {
        auto holding = note("currentUserRecordName");
        co_await std::move(holding);
        auto forwarding = inner_->currentUserRecordName();
        co_return co_await std::move(forwarding);
    }
    Task<void> addPendingSaves(std::vector<std::string> recordNames) override {
        saves.push_back(recordNames);
        auto holding = note("addPendingSaves");
        co_await std::move(holding);
        auto forwarding = inner_->addPendingSaves(std::move(recordNames));
        co_await std::move(forwarding);
    }
    Task<void> addPendingDeletes(std::vector<std::string> recordNames) override {
        deletes.push_back(recordNames);
        auto holding = note("addPendingDeletes");
        co_await std::move(holding);
        auto forwarding = inner_->addPendingDeletes(std::move(recordNames));
        co_await std::move(forwarding);
    }
    Task<void> fetchChanges() override {
        auto holding = note("fetchChanges");
        co_await std::move(holding);
        auto forwarding = inner_->fetchChanges();
        co_await std::move(forwarding);
    }
    Task<void> sendChanges() override {
        auto holding = note("sendChanges");
        co_await std::move(holding);
        auto forwarding = inner_->sendChanges();
        co_await std::move(forwarding);
    }
    Task<std::vector<std::string>> fetchAllRecords() override {
        auto holding = note("fetchAllRecords");
        co_await std::move(holding);
        auto forwarding = inner_->fetchAllRecords();
        co_return co_await std::move(forwarding);
    }

private:
    Task<void> note(std::string name) {
        calls.push_back(name);
        auto hold = holds.find(name);
        if (hold == holds.end()) co_return;
        const Duration wait = hold->second;
        co_await sleepFor(wait);
    }

    std::shared_ptr<CloudSyncEngineProtocol> inner_;
};

class SyncManagerFixture : public ::testing::TestWithParam<bool> {
public:
    static constexpr const char* kDeviceName = "Marmalade Quokka Mac";
    static constexpr const char* kModel = "Obsidian99,1";

    SyncManagerFixture() {
        // The info lines too, without a running capture (whose flushes would reach the
        // process's secret store when the clock moves).
        gateWasOpen_ = detail::diagnosticCaptureRunning.exchange(true);
        Log::setMinimumLevelForTesting(LogLevel::info);
        // Both rules of what the engine keeps after a retryable failure.
        cloud.options().keepTransientFailuresPending = GetParam();
    }
    ~SyncManagerFixture() override {
        runtime.runUntilIdle();
        Log::setMinimumLevelForTesting(std::nullopt);
        detail::diagnosticCaptureRunning = gateWasOpen_;
    }

    long logCount(std::string_view containing) const {
        long count = 0;
        for (const auto& entry : logSink->entries()) count += entry.message.find(containing) != std::string::npos;
        return count;
    }

    // Runs the task to its end on the manual runtime and gives its value or rethrows.
    template <class F>
    auto run(F&& entry) {
        return runToEnd(runtime, std::forward<F>(entry));
    }

    static CloudSyncManager::Configuration configuration() {
        CloudSyncManager::Configuration made;
        made.deviceName = kDeviceName;
        return made;
    }

    SyncMachine& machine(const std::string& name = "A") {
        return machines.add(name, DeviceFacts{"UUID-" + name, kModel, kDeviceName, "a", "a"});
    }

    // The machine's manager; each engine it makes is recorded in `engines`, with `engineHolds`. A factory delay holds
    // the factory that long on the manual clock.
    std::shared_ptr<CloudSyncManager> manager(SyncMachine& m, CloudSyncManager::Configuration made = configuration(),
                                              std::optional<Duration> factoryDelay = std::nullopt) {
        SyncMachine* target = &m;
        return m.makeManager(
            std::move(made),
            [this, target, factoryDelay](std::optional<Bytes> state) -> Task<CloudSyncManager::Engine> {
                if (factoryDelay) co_await sleepFor(*factoryDelay);
                auto engine = std::make_shared<RecordingEngine>(target->makeAdapter(std::move(state)));
                engine->holds = engineHolds;
                engines.push_back(engine);
                co_return engine;
            });
    }
    RecordingEngine& lastEngine() { return *engines.back(); }

    // Typing-history rows "row-0000" onwards, created a minute apart, written with the triggers
    // as they are (before enable installs them: unmarked).
    static std::vector<std::string> insertRows(DatabaseManager& database, int count, int first = 0) {
        std::vector<std::string> ids;
        database.databaseQueue().write([&](Database& db) {
            for (int i = first; i < first + count; ++i) {
                UserInputRecord record = mailRecord();
                char id[16];
                std::snprintf(id, sizeof id, "row-%04d", i);
                record.id = id;
                record.createdAt = Date{1736154000.0 + 60.0 * i};
                record.updatedAt = record.createdAt;
                record.originDeviceID.reset();
                insertRecord(db, record);
                ids.push_back(id);
            }
        });
        return ids;
    }

    static std::int64_t count(DatabaseManager& database, const std::string& sql, const StatementArguments& args = {}) {
        return database.databaseQueue().read(
            [&](Database& db) { return db.fetchOneValue<std::int64_t>(sql, args).value_or(-1); });
    }
    static void exec(DatabaseManager& database, const std::string& sql, const StatementArguments& args = {}) {
        database.databaseQueue().write([&](Database& db) { db.execute(sql, args); });
    }
    static std::optional<std::string> kvText(DatabaseManager& database, std::string_view key) {
        auto bytes = database.databaseQueue().read([&](Database& db) { return SyncChangeTracker::readValue(db, key); });
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    static void writeKV(DatabaseManager& database, std::string_view key, std::string_view text) {
        database.databaseQueue().write(
            [&](Database& db) { SyncChangeTracker::writeValue(db, key, Bytes(text.begin(), text.end())); });
    }

    std::shared_ptr<RecordingLogSink> logSink = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, logSink};
    bool gateWasOpen_ = false;
    ManualRuntime runtime;
    sim::SimPlatform sim;
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(88)};
    sim::SimCloudService& cloud = sim.cloud();
    std::vector<std::shared_ptr<RecordingEngine>> engines;
    // The holds every new engine starts with.
    std::map<std::string, Duration> engineHolds;
    SyncMachines machines{cloud};
};

}  // namespace quillet::testing
