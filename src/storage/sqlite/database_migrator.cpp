#include "storage/sqlite/database_migrator.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "storage/sqlite/database_queue.h"

namespace quillet {

namespace {

// Built on the first call and kept; IF NOT EXISTS lets every run execute it.
const std::string& createBookkeepingSQL() {
    static const std::string sql = "CREATE TABLE IF NOT EXISTS " +
                                   Database::quoteIdentifier(DatabaseMigrator::kAppliedMigrationsTable) +
                                   " (identifier TEXT NOT NULL PRIMARY KEY)";
    return sql;
}

// Meaningful as a guard only inside the immediate transaction, where no other connection can
// insert the row between this check and the commit.
bool isRecorded(Database& db, const std::string& identifier) {
    return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM " +
                                              Database::quoteIdentifier(DatabaseMigrator::kAppliedMigrationsTable) +
                                              " WHERE identifier = ?",
                                          {identifier})
               .value_or(0) > 0;
}

}  // namespace

void DatabaseMigrator::registerMigration(std::string identifier, ForeignKeyChecks checks,
                                         std::function<void(Database&)> body) {
    bool taken = std::any_of(migrations_.begin(), migrations_.end(),
                             [&](const Migration& m) { return m.identifier == identifier; });
    // The message needs the identifier, so it is moved only after this check.
    if (taken) throw std::logic_error("migration registered twice: " + identifier);
    migrations_.push_back({std::move(identifier), checks, std::move(body)});
}

std::vector<std::string> DatabaseMigrator::registeredIdentifiers() const {
    std::vector<std::string> identifiers;
    for (const auto& migration : migrations_) identifiers.push_back(migration.identifier);
    return identifiers;
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Database& db) {
    std::vector<std::string> identifiers;
    // A database that was never migrated has no such table, and the query below would fail on it.
    if (!db.tableExists(kAppliedMigrationsTable)) return identifiers;
    // The primary key is text, so the table keeps a separate rowid that grows with each insert;
    // sorting by it gives the order of application, not the alphabetical one.
    db.forEachRow("SELECT identifier FROM " + Database::quoteIdentifier(kAppliedMigrationsTable) + " ORDER BY rowid",
                  {}, [&](const Row& row) { identifiers.push_back(row.get<std::string>("identifier")); });
    return identifiers;
}

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
    queue.writeWithoutTransaction([this](Database& db) { migrate(db); });
}

void DatabaseMigrator::migrate(DatabaseQueue& queue, std::string_view upTo) const {
    // Capturing the view is enough, because the call waits for the closure and the caller's text
    // outlives it.
    queue.writeWithoutTransaction([this, upTo](Database& db) { migrate(db, upTo); });
}

void DatabaseMigrator::migrate(Database& db) const { migrate(db, std::nullopt); }

void DatabaseMigrator::migrate(Database& db, std::optional<std::string_view> upTo) const {
    // Checked before the first statement, so an unknown name leaves the database unchanged.
    if (upTo && std::none_of(migrations_.begin(), migrations_.end(),
                             [&](const Migration& m) { return m.identifier == *upTo; })) {
        throw std::logic_error("no migration registered as " + std::string(*upTo));
    }
    db.execute(createBookkeepingSQL());
    auto applied = appliedIdentifiers(db);
    std::set<std::string> done(applied.begin(), applied.end());
    for (const auto& migration : migrations_) {
        if (!done.contains(migration.identifier)) apply(db, migration);
        // Tested even when the migration was skipped: with one and two applied and `upTo` two, the
        // run stops here and three stays unapplied.
        if (upTo && migration.identifier == *upTo) break;
    }
}

void DatabaseMigrator::apply(Database& db, const Migration& migration) const {
    // foreign_keys cannot change inside a transaction, so it is switched around it.
    const bool enforcing = db.fetchOneValue<bool>("PRAGMA foreign_keys").value_or(false);
    // A connection that had enforcement off is left that way, and its migrations get no check at
    // the end.
    const bool deferChecks = migration.checks == ForeignKeyChecks::deferred && enforcing;
    if (deferChecks) db.execute("PRAGMA foreign_keys = OFF");
    try {
        // Immediate takes the write lock now, so the check below cannot be overtaken.
        db.beginTransaction(TransactionKind::immediate);
        // Another connection (a second process opening the same file) may have applied it
        // since the applied list was read; the write lock now keeps it from doing so again.
        if (isRecorded(db, migration.identifier)) {
            db.rollback();
            if (deferChecks) db.execute("PRAGMA foreign_keys = ON");
            return;
        }
        migration.body(db);
        if (deferChecks) {
            if (auto violation = db.fetchOne("PRAGMA foreign_key_check")) {
                auto table = violation->getOptional<std::string>("table").value_or("?");
                auto parent = violation->getOptional<std::string>("parent").value_or("?");
                throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint violation - from " + table +
                                                                      " to " + parent + " in migration " +
                                                                      migration.identifier);
            }
        }
        // In the same transaction as the body, so the changes and their record are committed
        // together or not at all.
        db.execute("INSERT INTO " + Database::quoteIdentifier(kAppliedMigrationsTable) + " (identifier) VALUES (?)",
                   {migration.identifier});
        db.commit();
    } catch (...) {
        db.rollback();
        if (deferChecks) db.execute("PRAGMA foreign_keys = ON");
        throw;
    }
    if (deferChecks) db.execute("PRAGMA foreign_keys = ON");
}

}  // namespace quillet
