// Pieces the override tests share: a database with the app_overrides table in a private
// folder, raw row access, a preference store over a fresh domain. Included by tests only.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "preferences/preferences_holder.h"
#include "storage/overrides/app_override_record.h"
#include "storage/sqlite/database_migrator.h"
#include "storage/sqlite/database_queue.h"
#include "storage/storage_test_support.h"
#include "support/test_env.h"

namespace quillet::testing {

// A plain database file with the overrides table; reopen() gives a new connection to it.
class OverridesDatabase {
public:
    OverridesDatabase() : path_((dir_.path() / "overrides.db").string()) {
        DatabaseMigrator migrator;
        AppOverrideRecord::registerMigrations(migrator);
        auto queue = open();
        migrator.migrate(*queue);
    }

    std::shared_ptr<DatabaseQueue> open() const { return std::make_shared<DatabaseQueue>(path_); }

    void insertRaw(const std::string& id, const std::string& json) const {
        open()->write([&](Database& db) {
            db.execute("INSERT INTO app_overrides (id, overrides, updatedAt) VALUES (?, ?, ?)", {id, json, Date{1.0}});
        });
    }
    std::optional<std::string> rawJSON(const std::string& id) const {
        return open()->read([&](Database& db) {
            return db.fetchOneValue<std::string>("SELECT overrides FROM app_overrides WHERE id = ?", {id});
        });
    }
    std::int64_t rowCount() const {
        return open()->read(
            [](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM app_overrides").value(); });
    }
    // Every later write to the table fails, as a full or read-only disk would make it.
    void failWrites() const {
        open()->write([](Database& db) {
            db.execute(
                "CREATE TRIGGER fail_insert BEFORE INSERT ON app_overrides BEGIN SELECT RAISE(ABORT, 'disk full'); "
                "END");
            db.execute(
                "CREATE TRIGGER fail_update BEFORE UPDATE ON app_overrides BEGIN SELECT RAISE(ABORT, 'disk full'); "
                "END");
            db.execute(
                "CREATE TRIGGER fail_delete BEFORE DELETE ON app_overrides BEGIN SELECT RAISE(ABORT, 'disk full'); "
                "END");
        });
    }
    void allowWrites() const {
        open()->write([](Database& db) {
            db.execute("DROP TRIGGER fail_insert");
            db.execute("DROP TRIGGER fail_update");
            db.execute("DROP TRIGGER fail_delete");
        });
    }

private:
    TempDir dir_;
    std::string path_;
};

class TestPreferences final : public PreferencesHolder {
public:
    TestPreferences() : domain_("test.overrides." + std::to_string(++counter())) {}
    ~TestPreferences() override { removeDomain(); }
    std::string defaultsDomainName() const override { return domain_; }
    void removeDomain() const {
        if (auto defaults = defaultsObject()) defaults->removePersistentDomainForName(domain_);
    }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    std::string domain_;
};

}  // namespace quillet::testing
