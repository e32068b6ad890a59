/*
 * Runs small migrations against a real file through a DatabaseQueue and checks which bodies ran,
 * what was recorded and what a failure left behind. The bodies append to a local list, which shows
 * execution, while applied() reads the bookkeeping table, which shows what was committed;
 * comparing the two tells a skipped migration from one that ran.
 */
#include "storage/sqlite/database_migrator.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "storage/sqlite/database_queue.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Foreign keys are switched on by the set-up hook; without that the migrator would find
// enforcement off and never take its deferred path.
class DatabaseMigratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        DatabaseQueue::Configuration configuration;
        configuration.prepareDatabase = [](Database& db) { db.execute("PRAGMA foreign_keys = ON"); };
        queue = std::make_unique<DatabaseQueue>((dir.path() / "m.db").string(), configuration);
    }

    // Listing identifiers only queries, so it can run in a read closure, which refuses changes.
    std::vector<std::string> applied() {
        return queue->read([](Database& db) { return DatabaseMigrator::appliedIdentifiers(db); });
    }

    // Declared before the queue and so destroyed after it, when the connection is already closed.
    testing::TempDir dir;
    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(DatabaseMigratorTest, AppliesEachMigrationOnceInRegistrationOrder) {
    std::vector<std::string> ran;
    DatabaseMigrator migrator;
    // Deliberately out of alphabetical order: sorting by name would put A.second first and fail
    // the test.
    for (const char* id : {"B.first", "A.second", "C.third"}) {
        migrator.registerMigration(id, [&ran, id](Database& db) {
            ran.push_back(id);
            db.execute("CREATE TABLE " + Database::quoteIdentifier(id) + " (v)");
        });
    }
    migrator.migrate(*queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"B.first", "A.second", "C.third"}));
    EXPECT_EQ(applied(), ran);

    ran.clear();
    // Nothing may run now; a repeated body would also fail, since its table exists.
    migrator.migrate(*queue);
    EXPECT_TRUE(ran.empty());

    // A migration added at the end runs alone.
    migrator.registerMigration("D.fourth", [&ran](Database&) { ran.push_back("D.fourth"); });
    migrator.migrate(*queue);
    EXPECT_EQ(ran, std::vector<std::string>{"D.fourth"});
    EXPECT_EQ(applied().back(), "D.fourth");
}

TEST_F(DatabaseMigratorTest, AFailingMigrationIsRolledBackAndNotRecorded) {
    // Captured by reference, so the same registered body fails on the first run and succeeds on
    // the second.
    bool fixed = false;
    DatabaseMigrator migrator;
    migrator.registerMigration("one", [](Database& db) { db.execute("CREATE TABLE one (v)"); });
    migrator.registerMigration("two", [&fixed](Database& db) {
        db.execute("CREATE TABLE two (v)");
        // Fails after CREATE TABLE two has run, which gives the rollback something to undo.
        if (!fixed) db.execute("INSERT INTO missing VALUES (1)");
    });
    migrator.registerMigration("three", [](Database& db) { db.execute("CREATE TABLE three (v)"); });
    EXPECT_THROW(migrator.migrate(*queue), DatabaseError);
    EXPECT_EQ(applied(), std::vector<std::string>{"one"});
    // SQLite's schema changes are transactional, so the table is gone along with the failed
    // migration.
    EXPECT_FALSE(queue->read([](Database& db) { return db.tableExists("two"); }));

    fixed = true;
    // Resumes at two: one is already recorded, and running it again would fail on the existing
    // table.
    migrator.migrate(*queue);
    EXPECT_EQ(applied(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(DatabaseMigratorTest, AMigrationAnotherConnectionAppliedMeanwhileIsSkipped) {
    // Two processes opening a new file read the same empty list; the one that gets the write
    // lock second finds the migrations already recorded. The first migration here records the
    // second one as another connection would have, after the list was read.
    std::vector<std::string> ran;
    DatabaseMigrator migrator;
    migrator.registerMigration("first", [&](Database& db) {
        ran.push_back("first");
        // This runs before the migrator records "first", so "second" gets the lower rowid and is
        // listed ahead of it below.
        db.execute("INSERT INTO schema_migrations (identifier) VALUES ('second')");
    });
    migrator.registerMigration("second", [&](Database& db) {
        ran.push_back("second");
        db.execute("CREATE TABLE second (v)");
    });
    migrator.migrate(*queue);
    // The list read at the start was empty, so it was the check under the write lock that skipped
    // "second".
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_EQ(applied(), (std::vector<std::string>{"second", "first"}));
    // Skipping leaves apply by an early return, which must switch enforcement back on as well.
    EXPECT_EQ(queue->read([](Database& db) { return db.fetchOneValue<bool>("PRAGMA foreign_keys"); }), true);
}

TEST_F(DatabaseMigratorTest, RegisteringAnIdentifierTwiceIsAProgrammingError) {
    DatabaseMigrator migrator;
    migrator.registerMigration("same", [](Database&) {});
    EXPECT_THROW(migrator.registerMigration("same", [](Database&) {}), std::logic_error);
}

TEST_F(DatabaseMigratorTest, DeferredForeignKeyChecksRunAtTheEndOfTheMigration) {
    DatabaseMigrator migrator;
    migrator.registerMigration("schema", [](Database& db) {
        db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child (parentId INTEGER REFERENCES parent(id))");
    });
    // A child written before its parent is fine when all is consistent at the end.
    migrator.registerMigration("consistent", [](Database& db) {
        // With enforcement on, this statement alone would fail, as parent 1 does not exist yet.
        db.execute("INSERT INTO child VALUES (1)");
        db.execute("INSERT INTO parent VALUES (1)");
    });
    migrator.migrate(*queue);

    // A copy takes the registered migrations along, so the failing one added here stays out of
    // `migrator` and of the next copy.
    DatabaseMigrator dangling = migrator;
    dangling.registerMigration("dangling", [](Database& db) { db.execute("INSERT INTO child VALUES (2)"); });
    try {
        dangling.migrate(*queue);
        FAIL() << "a dangling reference was accepted";
    } catch (const DatabaseError& error) {
        // The migrator throws the extended code 787, which is 3 * 256 + 19; its low byte 19 is the
        // primary code for a constraint.
        EXPECT_EQ(error.resultCode(), ResultCode::constraint);
    }

    DatabaseMigrator immediate = migrator;
    immediate.registerMigration("immediate", DatabaseMigrator::ForeignKeyChecks::immediate, [](Database& db) {
        // The same child-first order that passed when deferred fails here at once, before the
        // parent is written.
        db.execute("INSERT INTO child VALUES (3)");
        db.execute("INSERT INTO parent VALUES (3)");
    });
    EXPECT_THROW(immediate.migrate(*queue), DatabaseError);

    // Neither failing migration left a record, and enforcement is on again after both.
    EXPECT_EQ(applied(), (std::vector<std::string>{"schema", "consistent"}));
    EXPECT_EQ(queue->read([](Database& db) { return db.fetchOneValue<bool>("PRAGMA foreign_keys"); }), true);
}

}  // namespace
}  // namespace quillet
