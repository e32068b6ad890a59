// Helpers shared by the storage tests: a private QUILLET_HOME per test, a recorder of error
// log lines, and the sync columns of user_inputs, which the sync schema adds in the program.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/system_log.h"
#include "preferences/preferences_holder.h"
#include "storage/sqlite/database.h"
#include "storage/storage_preference_keys.h"
#include "support/test_env.h"

namespace quillet::testing {

// Every standard folder (and so the database, the keychain file and the defaults) under a
// fresh temporary folder; the database-folder setting starts unset.
class StorageHome {
public:
    StorageHome() {
        if (const char* previous = std::getenv("QUILLET_HOME")) previous_ = previous;
        ::setenv("QUILLET_HOME", dir_.path().c_str(), 1);
        MainAppPreferences::sharedInstance().setString(std::nullopt, StoragePreferenceKeys::databaseFolder);
    }
    ~StorageHome() {
        MainAppPreferences::sharedInstance().setString(std::nullopt, StoragePreferenceKeys::databaseFolder);
        if (previous_) {
            ::setenv("QUILLET_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("QUILLET_HOME");
        }
    }
    StorageHome(const StorageHome&) = delete;
    StorageHome& operator=(const StorageHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    // Where the database goes without a folder setting.
    std::filesystem::path databaseFolder() const { return dir_.path() / "data" / "app.quillet.Quillet"; }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// Records what reaches the system log while it lives.
class LogRecorder {
public:
    LogRecorder() : sink_(std::make_shared<RecordingLogSink>()), scope_(sink_) {}
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries()) out.push_back(entry.message);
        return out;
    }

private:
    std::shared_ptr<RecordingLogSink> sink_;
    ScopedSystemLogSink scope_;
};

// The three columns the sync schema adds to user_inputs, so records can be written.
inline void addSyncColumns(Database& db) {
    auto columns = db.columnNames("user_inputs");
    if (std::find(columns.begin(), columns.end(), "rev") != columns.end()) return;
    db.execute("ALTER TABLE user_inputs ADD COLUMN rev INTEGER NOT NULL DEFAULT 0");
    db.execute("ALTER TABLE user_inputs ADD COLUMN originDeviceID TEXT");
    db.execute("ALTER TABLE user_inputs ADD COLUMN syncUnknownFields BLOB");
}

}  // namespace quillet::testing
