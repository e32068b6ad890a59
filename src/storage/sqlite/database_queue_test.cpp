/*
 * Exercises the serial queue on real files: commit and rollback of writes, refusal of changes in
 * reads, the thread the closures run on, the set-up hook and locks held by another connection.
 * Closures run on the queue's thread while the test thread waits, so they can capture locals by
 * reference and their exceptions arrive at the call. Many tests finish with one more read or
 * write, because a failure must leave the connection usable for the next caller.
 */
#include "storage/sqlite/database_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlcipher/sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Supplies a directory for each test; two connections opened on path() share one file, which the
// lock test relies on.
class DatabaseQueueTest : public ::testing::Test {
protected:
    std::string path() const { return (dir.path() / "queue.db").string(); }

    testing::TempDir dir;
};

TEST_F(DatabaseQueueTest, WritesCommitAndReadsSeeThem) {
    DatabaseQueue queue(path());
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"); });
    auto count = queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM t"); });
    EXPECT_EQ(count, 1);
}

TEST_F(DatabaseQueueTest, AFailedWriteRollsBackAndKeepsEarlierCommits) {
    DatabaseQueue queue(path());
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1)"); });
    // The exception is caught on the queue's thread, the transaction rolled back, and the same
    // exception rethrown here with its type intact.
    EXPECT_THROW(queue.write([](Database& db) {
        db.execute("INSERT INTO t VALUES (2)");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    // The sum would be 3 if the row 2 had survived.
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM t"); }), 1);
}

TEST_F(DatabaseQueueTest, AWriteWhoseTransactionSQLiteRolledBackFails) {
    // Some errors (here a ROLLBACK conflict clause) end the whole transaction; a closure that
    // carries on after catching one must not see its earlier statements reported as committed.
    DatabaseQueue queue(path());
    // UNIQUE is what makes the second insert of 1 a conflict below.
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER UNIQUE); INSERT INTO t VALUES (1)"); });
    EXPECT_THROW(queue.write([](Database& db) {
        db.execute("INSERT INTO t VALUES (2)");
        try {
            // The conflict clause ends the transaction and takes the row 2 with it. The closure
            // swallows the error and returns normally, so only the queue's check before its commit
            // can notice.
            db.execute("INSERT OR ROLLBACK INTO t VALUES (1)");
        } catch (const DatabaseError&) {
        }
    }),
                 DatabaseError);
    // Still 1: the row 2 was undone, although the closure returned without an error.
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM t"); }), 1);
    queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (3)"); });
    // 1 + 3 = 4, so the queue opened a proper new transaction after the lost one.
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM t"); }), 4);
}

TEST_F(DatabaseQueueTest, ReadsCannotChangeTheDatabase) {
    DatabaseQueue queue(path());
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7)"); });
    // A statement a read ran before is refused too once it would change something, and a change
    // behind a query in the same text.
    queue.read([](Database& db) { (void)db.fetchAll("SELECT v FROM t"); });
    // The cases cover rows, schema and the file header, and a DELETE that follows a harmless query
    // in one text, so looking at the first statement alone would not be enough.
    for (const char* sql : {"INSERT INTO t VALUES (1)", "SELECT v FROM t; DELETE FROM t", "UPDATE t SET v = 2",
                            "CREATE TABLE u (v INTEGER)", "PRAGMA user_version = 5"}) {
        SCOPED_TRACE(sql);
        try {
            queue.read([&](Database& db) { db.execute(sql); });
            // ADD_FAILURE lets the loop go on to the other statements, where FAIL would leave the
            // test.
            ADD_FAILURE() << "a read wrote";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.resultCode(), ResultCode::readOnly);
        }
    }
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT SUM(v) FROM t"); }), 7);
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("PRAGMA user_version"); }), 0);
    // Pragmas that only answer still run.
    for (const char* sql : {"PRAGMA journal_mode", "PRAGMA quick_check(1)", "PRAGMA table_info(t)"}) {
        EXPECT_NO_THROW(queue.read([&](Database& db) { (void)db.fetchAll(sql); })) << sql;
    }
    // The connection is writable again afterwards.
    queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
}

TEST_F(DatabaseQueueTest, NestedUseIsRefusedInsteadOfDeadlocking) {
    DatabaseQueue queue(path());
    // The inner read throws on the queue's thread before it waits for anything; the outer write
    // then rolls back and passes the error on to this thread.
    EXPECT_THROW(queue.write([&](Database&) { queue.read([](Database&) {}); }), std::logic_error);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.read([&](Database&) { return queue.isCurrent(); }));
}

TEST_F(DatabaseQueueTest, ClosuresRunOnTheQueuesOwnNamedThreadWithOrWithoutARuntime) {
    for (const bool withRuntime : {false, true}) {
        // Declared before the queue, so when there is a runtime it outlives the queue.
        std::optional<ManualRuntime> rt;
        if (withRuntime) rt.emplace();
        DatabaseQueue::Configuration configuration;
        configuration.label = "test.database";
        DatabaseQueue queue(path(), configuration);
        const auto caller = std::this_thread::get_id();
        // The manual runtime's driver is not needed: the queue has a real thread.
        const auto [ownThread, label, threadName] = queue.read([&](Database&) {
            // Linux limits a thread name to 16 bytes with its terminator; "test.database" has 13
            // characters and comes back whole.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            return std::tuple{std::this_thread::get_id() != caller, currentExecutorLabel(), std::string(name)};
        });
        EXPECT_TRUE(ownThread) << withRuntime;
        EXPECT_EQ(label, "test.database") << withRuntime;
        EXPECT_EQ(threadName, "test.database") << withRuntime;
    }
}

TEST_F(DatabaseQueueTest, TheSetUpHookRunsFirstAndItsFailureFailsTheOpening) {
    DatabaseQueue::Configuration configuration;
    // The value is stored in the database, so the read below can tell that the hook ran.
    configuration.prepareDatabase = [](Database& db) { db.execute("PRAGMA user_version = 7"); };
    DatabaseQueue queue(path(), configuration);
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("PRAGMA user_version"); }), 7);

    DatabaseQueue::Configuration failing;
    // SQLite cannot parse this text, so the hook throws on the queue's thread and the constructor
    // rethrows the error.
    failing.prepareDatabase = [](Database& db) { db.execute("PRAGMA no_such_thing = ; nonsense"); };
    EXPECT_THROW(DatabaseQueue(path(), failing), DatabaseError);
}

TEST_F(DatabaseQueueTest, CallersFromManyThreadsNeverOverlap) {
    DatabaseQueue::Configuration configuration;
    // Spares each of the many small commits a flush to disk.
    configuration.prepareDatabase = [](Database& db) { db.execute("PRAGMA synchronous = OFF"); };
    DatabaseQueue queue(path(), configuration);
    queue.write([](Database& db) { db.execute("CREATE TABLE c (n INTEGER); INSERT INTO c VALUES (0)"); });
    std::vector<std::thread> threads;
    // Four threads with 50 increments each make the 200 expected at the end.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Read, then write back: a lost update would show if closures overlapped.
                queue.write([](Database& db) {
                    // Read and update share one closure and so one transaction. Split over two
                    // queue calls, two threads could both read 5 and both write 6, losing an
                    // increment.
                    auto n = db.fetchOneValue<std::int64_t>("SELECT n FROM c").value_or(0);
                    db.execute("UPDATE c SET n = ?", {n + 1});
                });
            }
        });
    }
    // The threads hold references to the queue and must finish before the total is read.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(queue.read([](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT n FROM c"); }), 200);
}

TEST_F(DatabaseQueueTest, ALockHeldElsewhereFailsAsBusyAfterTheTimeout) {
    DatabaseQueue::Configuration configuration;
    // With the default of zero the write would fail at once instead of waiting.
    configuration.busyTimeout = std::chrono::milliseconds(50);
    DatabaseQueue queue(path(), configuration);
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER)"); });

    // A second connection used directly on the test's thread, so its lock is foreign to the
    // queue's connection.
    Database other(path());
    other.beginTransaction(TransactionKind::exclusive);
    try {
        // Already fails at the BEGIN IMMEDIATE the queue issues, so the closure does not run.
        queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
        FAIL() << "the write got past an exclusive lock";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), ResultCode::busy);
    }
    other.rollback();
    // Once the lock is released the same write goes through; the busy error did not harm the
    // queue's connection.
    queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
}

TEST_F(DatabaseQueueTest, StatementsThatNeedNoTransactionRunWithoutOne) {
    DatabaseQueue queue(path());
    queue.write([](Database& db) { db.execute("CREATE TABLE t (v INTEGER)"); });
    // SQLite refuses VACUUM inside a transaction, and write opens one before the closure runs.
    EXPECT_THROW(queue.write([](Database& db) { db.execute("VACUUM"); }), DatabaseError);
    queue.writeWithoutTransaction([](Database& db) {
        // Plain mode opens no transaction, which is what lets the VACUUM below succeed.
        EXPECT_FALSE(db.isInsideTransaction());
        db.execute("VACUUM");
    });
}

}  // namespace
}  // namespace quillet
