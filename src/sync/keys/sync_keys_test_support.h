// A machine for the key tests: its folder, secret store, facts, database and key store, on a
// manual runtime and a seeded random source.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task.h"
#include "platform/security/sim_keychain.h"
#include "platform/system/device_facts.h"
#include "storage/database_manager.h"
#include "support/test_env.h"
#include "sync/keys/sync_key_store.h"
#include "sync/keys/sync_keychain.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet::testing {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

class SyncKeysFixture : public ::testing::Test {
public:
    // The store's lines are at info and error: a running capture takes both.
    SyncKeysFixture() {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
    }
    ~SyncKeysFixture() override {
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    // The captured lines that hold the text.
    static long logCount(std::string_view containing) {
        long count = 0;
        for (const auto& entry : DLS::shared().state().entries) count += entry.find(containing) != std::string::npos;
        return count;
    }
    static std::vector<std::string> logLines() {
        const auto entries = DLS::shared().state().entries;
        return {entries.begin(), entries.end()};
    }

    // A fresh store over the same database and keychain, as at a new start of the program.
    void restart() { store = std::make_unique<SyncKeyStore>(database, syncKeychain, facts); }

    template <class F>
    auto run(F&& entry) {
        return runToEnd(runtime, std::forward<F>(entry));
    }

    std::optional<std::string> kv(std::string_view key) {
        return database->databaseQueue().read([&](Database& db) -> std::optional<std::string> {
            auto bytes = SyncChangeTracker::readValue(db, key);
            if (!bytes) return std::nullopt;
            return std::string(bytes->begin(), bytes->end());
        });
    }
    void setKV(std::string_view key, const std::optional<std::string>& value) {
        database->databaseQueue().write([&](Database& db) {
            SyncChangeTracker::writeValue(db, key, value ? std::optional<Bytes>(bytesOf(*value)) : std::nullopt);
        });
    }

    ManualRuntime runtime;
    TempDir dir;
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(86)};
    std::shared_ptr<SimKeychain> keychain = std::make_shared<SimKeychain>(dir.path() / "keychain");
    std::shared_ptr<ICloudSyncKeychain> syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
    DeviceFacts facts{"4C4C4544-0031", "Mac14,2", "Ada's Mac", "adas-mac", "adas-mac"};
    std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>(dir.path() / "db", keychain);
    std::unique_ptr<SyncKeyStore> store = std::make_unique<SyncKeyStore>(database, syncKeychain, facts);
};

}  // namespace quillet::testing
