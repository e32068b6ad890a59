// Named schema migrations, each applied once and in registration order. Applied identifiers
// are recorded in the database's own bookkeeping table, so a later launch skips them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite/database.h"

namespace quillet {

class DatabaseQueue;

class DatabaseMigrator {
public:
    // deferred: foreign keys are not enforced while the body runs and are checked once at its
    // end (a body may rebuild tables); immediate: every statement is checked as it runs.
    enum class ForeignKeyChecks { deferred, immediate };

    // The bookkeeping table: one row per applied identifier, in the order they were applied.
    static constexpr std::string_view kAppliedMigrationsTable = "schema_migrations";

    // Identifiers are stored in users' databases: never rename one, add new ones at the end.
    // Registering an identifier twice is a programming error (std::logic_error).
    void registerMigration(std::string identifier, ForeignKeyChecks checks, std::function<void(Database&)> body);
    void registerMigration(std::string identifier, std::function<void(Database&)> body) {
        registerMigration(std::move(identifier), ForeignKeyChecks::deferred, std::move(body));
    }

    // Runs every migration not yet applied, each in a transaction of its own that also records
    // it; the first failure rolls that migration back and is thrown (earlier ones stay applied).
    void migrate(DatabaseQueue& queue) const;
    // The same on a connection outside any transaction.
    void migrate(Database& db) const;
    // Only the migrations up to and including `upTo` (a registered identifier).
    void migrate(DatabaseQueue& queue, std::string_view upTo) const;
    void migrate(Database& db, std::optional<std::string_view> upTo) const;

    std::vector<std::string> registeredIdentifiers() const;
    // Applied identifiers in the order they were applied (none before the first migrate).
    static std::vector<std::string> appliedIdentifiers(Database& db);

private:
    struct Migration {
        std::string identifier;
        ForeignKeyChecks checks;
        std::function<void(Database&)> body;
    };

    void apply(Database& db, const Migration& migration) const;

    std::vector<Migration> migrations_;
};

}  // namespace quillet
