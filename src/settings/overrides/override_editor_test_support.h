// The world of the override editor's tests: an overrides store over its own database with a
// manager, and a typing history with a collector, recording switched on. Included by tests
// only; construct it after the test's runtime and platform.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/installed.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/overrides_test_support.h"
#include "storage/sqlite/record.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet::testing {

struct OverrideEditorWorld {
    std::shared_ptr<DatabaseQueue> historyQueue() const {
        return std::shared_ptr<DatabaseQueue>(history, &history->databaseQueue());
    }

    // Recorded texts of an application, on a domain when given.
    void record(const std::string& app, std::optional<std::string> domain = std::nullopt, int times = 1) {
        history->databaseQueue().write([&](Database& db) {
            for (int i = 0; i < times; ++i) {
                UserInputRecord r;
                r.id = "row-" + std::to_string(++rows_);
                r.createdAt = Date::now();
                r.updatedAt = r.createdAt;
                r.appBundleIdentifier = app;
                r.appProperties.bundleIdentifier = app;
                r.domain = domain;
                r.textUpToCursor = "typed";
                insertRecord(db, r);
            }
        });
    }

    OverridesDatabase database;
    std::shared_ptr<DatabaseQueue> queue = database.open();
    AppOverridesStore store{queue};
    TestPreferences preferences;
    std::shared_ptr<AppOverridesManager> manager = AppOverridesManager::create(store, preferences);
    std::shared_ptr<DatabaseManager> history = std::make_shared<DatabaseManager>();
    std::shared_ptr<TrainingDataCollector> collector = std::make_shared<TrainingDataCollector>(historyQueue());
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> installed{&TrainingDataCollector::install, collector};
    ScopedSetting<bool> recording{HistorySettings::trainingDataEnabled(), true};

private:
    int rows_ = 0;
};

}  // namespace quillet::testing
