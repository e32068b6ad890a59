/*
 * Checks a store that keeps override entries by key, both in a memory cache and as JSON rows in a
 * database table. Many tests change entries through one store and then open a second on the same
 * database, which separates what reached the table from what only the first cache holds. A false
 * result means that the database did not take the change; the cache and the observers can still
 * have it. Entries that JSON cannot hold are refused outright and change neither.
 */
#include "storage/overrides/app_overrides_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "storage/database_manager.h"
#include "storage/overrides/overrides_test_support.h"

namespace quillet {
namespace {

using testing::LogRecorder;
using testing::OverridesDatabase;

// Passing false still sets the field, so disabled(false) is an entry with an explicit "not
// disabled" and differs from AppOverrides{}, where the field is unset.
AppOverrides disabled(bool value = true) {
    AppOverrides entry;
    entry.completionsDisabled = value;
    return entry;
}

// Matches a substring, because the logged lines go on after the expected text with error details
// that the tests do not pin down.
bool anyContains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.find(text) != std::string::npos; });
}

// GoogleTest constructs a new fixture object for each test, so rows and log lines from one test do
// not show up in the next.
class AppOverridesStoreTest : public ::testing::Test {
protected:
    OverridesDatabase database;
    LogRecorder log;
};

// The inner block ends the first store's life before the second is made, so the final comparison
// can only be met from the table.
TEST_F(AppOverridesStoreTest, EntriesSurviveReopeningTheDatabase) {
    {
        AppOverridesStore store(database.open());
        EXPECT_TRUE(store.setOverrides("app:com.apple.TextEdit", disabled()));
        EXPECT_TRUE(store.setOverrides("domain:*.example.com", AppOverrides{}));
        EXPECT_TRUE(store.setOverrides("default:", disabled(false)));
        EXPECT_TRUE(store.setOverrides("default:", disabled(true)));  // replaces the row
        EXPECT_TRUE(store.setOverrides("app:gone", disabled()));
        EXPECT_TRUE(store.deleteOverrides("app:gone"));
    }
    // Five saves, less one that replaced the "default:" row and one that was deleted again, leave
    // 3 rows.
    EXPECT_EQ(database.rowCount(), 3);
    // An entry with no field set is still a row of its own, stored as an empty object; saving it
    // is not the same as deleting the key.
    EXPECT_EQ(database.rawJSON("domain:*.example.com"), "{}");

    AppOverridesStore reopened(database.open());
    const AppOverridesByKey expected = {
        {"app:com.apple.TextEdit", disabled()}, {"default:", disabled()}, {"domain:*.example.com", AppOverrides{}}};
    EXPECT_EQ(*reopened.cache(), expected);
    EXPECT_EQ(reopened.overrides("app:gone"), std::nullopt);
    EXPECT_TRUE(log.messages().empty());
}

// Runs the store on the queue that DatabaseManager owns rather than on the test database, and
// reads the entry back through a second manager. Locals are destroyed in reverse order, so home
// outlives the managers and stores below it.
TEST_F(AppOverridesStoreTest, TheSharedDatabaseCarriesTheTable) {
    testing::StorageHome home;
    {
        auto manager = DatabaseManager::create();
        ASSERT_TRUE(manager);
        // The aliasing constructor yields a pointer to the queue that shares ownership of the
        // manager. The store therefore keeps the whole manager alive, not just a reference into
        // it.
        AppOverridesStore store(std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue()));
        EXPECT_TRUE(store.setOverrides("app:com.apple.mail", disabled()));
    }
    auto manager = DatabaseManager::create();
    ASSERT_TRUE(manager);
    AppOverridesStore store(std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue()));
    EXPECT_EQ(store.overrides("app:com.apple.mail"), disabled());
}

// Rows are decoded one by one: text that is not JSON, or a string where a boolean belongs, drops
// that key with a log line naming it, while the good rows on either side still load.
TEST_F(AppOverridesStoreTest, ABadRowCostsOnlyItsOwnEntry) {
    database.insertRaw("app:good.one", R"({"trainingDataCollectionDisabled":true})");
    database.insertRaw("app:bad.type", R"({"completionsDisabled":"yes"})");
    database.insertRaw("app:not.json", "{");
    database.insertRaw("domain:good.two", R"({"completionsDisabled":true})");

    AppOverridesStore store(database.open());
    AppOverrides recording;
    recording.trainingDataCollectionDisabled = true;
    EXPECT_EQ(*store.cache(), (AppOverridesByKey{{"app:good.one", recording}, {"domain:good.two", disabled()}}));
    const auto lines = log.messages();
    EXPECT_TRUE(anyContains(lines, "Failed to load app override 'app:bad.type'"));
    EXPECT_TRUE(anyContains(lines, "Failed to load app override 'app:not.json'"));

    // The bad rows stay until a save under their key replaces them.
    EXPECT_TRUE(store.setOverrides("app:bad.type", disabled()));
    // Still 4 rows: the save overwrote the bad row under its key instead of adding a fifth.
    EXPECT_EQ(database.rowCount(), 4);
    AppOverridesStore reopened(database.open());
    EXPECT_EQ(reopened.overrides("app:bad.type"), disabled());
}

// With no table to load from, the store starts with an empty cache and one general log message
// rather than one per key. Saves are still attempted, fail, and take effect in memory.
TEST_F(AppOverridesStoreTest, AnUnreadableTableStartsEmptyButKeepsWriting) {
    OverridesDatabase other;
    other.open()->write([](Database& db) { db.execute("DROP TABLE app_overrides"); });
    AppOverridesStore store(other.open());
    EXPECT_TRUE(store.cache()->empty());
    EXPECT_TRUE(anyContains(log.messages(), "Failed to load app overrides from DB: "));
    EXPECT_FALSE(store.setOverrides("app:x", disabled()));  // the table is gone
    EXPECT_EQ(store.overrides("app:x"), disabled());
}

// A store first used inside a closure on its own queue cannot run its loading read there. It must
// answer as if empty, without logging a failure, and put the load off until a use outside the
// closure.
TEST_F(AppOverridesStoreTest, AFirstUseInsideADatabaseClosureLoadsAtTheNextUse) {
    AppOverrides recording;
    recording.trainingDataCollectionDisabled = true;
    database.insertRaw("app:com.notes", recording.encodedJSON());
    auto queue = database.open();
    // Held in an optional so that it can be constructed inside the closure yet outlive it.
    std::optional<AppOverridesStore> store;
    int notifications = 0;
    std::shared_ptr<PreferenceObserverToken> token;
    queue->read([&](Database&) {
        // As the shared store is made when its first user runs inside a read.
        store.emplace(queue);
        token = store->addObserver([&](const AppOverridesByKey&) { ++notifications; });
        EXPECT_EQ(store->overrides("app:com.notes"), std::nullopt);  // cannot load here
    });
    EXPECT_TRUE(log.messages().empty());  // nothing failed
    EXPECT_EQ(store->overrides("app:com.notes"), recording);
    // The late load changes what earlier readers were told, so it counts as a change and notifies
    // once; the repeated read below finds the cache loaded and leaves the count at 1.
    EXPECT_EQ(notifications, 1);  // those who read before are told
    EXPECT_EQ(store->overrides("app:com.notes"), recording);
    EXPECT_EQ(notifications, 1);
}

// Changes made before the deferred load must win over the rows it brings in. In the readable pass
// the table still holds "app:stored", since its delete could not run, yet the load must not bring
// it back. In the other pass the load fails and "app:new" must remain.
TEST_F(AppOverridesStoreTest, ChangesBeforeTheLoadSurviveItAndAFailedLoadKeepsThem) {
    // The readable pass goes first because both passes share the fixture's log: the failure
    // message of the other pass would otherwise already be there when this one checks that none
    // was logged.
    for (bool tableReadable : {true, false}) {
        SCOPED_TRACE(tableReadable);
        OverridesDatabase other;
        other.insertRaw("app:stored", disabled().encodedJSON());
        auto queue = other.open();
        std::optional<AppOverridesStore> store;
        queue->write([&](Database& db) {
            store.emplace(queue);
            EXPECT_FALSE(store->setOverrides("app:new", disabled()));  // the write cannot run here
            EXPECT_FALSE(store->deleteOverrides("app:stored"));
            if (!tableReadable) db.execute("DROP TABLE app_overrides");
        });
        EXPECT_EQ(*store->cache(), (AppOverridesByKey{{"app:new", disabled()}}));
        EXPECT_EQ(anyContains(log.messages(), "Failed to load app overrides from DB: "), !tableReadable);
    }
}

// Two stores on one database stand for two processes. Reading the cache of ours first makes it
// load while the table is empty, so its copy is out of date once theirs saves; an update has to
// start from the current row or it would wipe completionsDisabled.
TEST_F(AppOverridesStoreTest, AnUpdateKeepsWhatAnotherProcessSavedMeanwhile) {
    AppOverridesStore ours(database.open());
    AppOverridesStore theirs(database.open());  // another process, with its own cache
    ASSERT_TRUE(ours.cache()->empty());
    ASSERT_TRUE(theirs.setOverrides("app:x", disabled()));

    ASSERT_TRUE(ours.updateOverrides("app:x", [](std::optional<AppOverrides>& entry) {
        EXPECT_TRUE(entry.has_value());  // the row as saved, not as first loaded
        // EXPECT_TRUE does not stop the closure on failure, so this keeps the next line from
        // dereferencing an empty optional.
        if (!entry) entry.emplace();
        entry->autocorrectDisabled = true;
        return true;
    }));
    AppOverrides both = disabled();
    both.autocorrectDisabled = true;
    EXPECT_EQ(ours.overrides("app:x"), both);
    EXPECT_EQ(AppOverridesStore(database.open()).overrides("app:x"), both);

    // A removal another process saved is seen as well.
    ASSERT_TRUE(theirs.deleteOverrides("app:x"));
    ASSERT_TRUE(ours.updateOverrides("app:x", [](std::optional<AppOverrides>& entry) {
        EXPECT_FALSE(entry.has_value());
        // Declining is not a failure: the call still returns true, as the surrounding ASSERT_TRUE
        // requires.
        return false;
    }));
}

// A failed save or delete returns false and is logged, but it still changes the cache and
// notifies. The reopened store shows the other side: the table kept "app:kept" and never got
// "app:new".
TEST_F(AppOverridesStoreTest, AFailedWriteIsReportedAndLastsForTheRun) {
    AppOverridesStore store(database.open());
    ASSERT_TRUE(store.setOverrides("app:kept", disabled()));
    database.failWrites();

    int notifications = 0;
    // Registered after the first save, so only the two failing changes are counted.
    auto token = store.addObserver([&](const AppOverridesByKey&) { ++notifications; });
    EXPECT_FALSE(store.setOverrides("app:new", disabled()));
    EXPECT_FALSE(store.deleteOverrides("app:kept"));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(store.overrides("app:new"), disabled());
    EXPECT_EQ(store.overrides("app:kept"), std::nullopt);
    const auto lines = log.messages();
    EXPECT_TRUE(anyContains(lines, "Failed to save app override for 'app:new': "));
    EXPECT_TRUE(anyContains(lines, "Failed to delete app override for 'app:kept': "));

    database.allowWrites();
    AppOverridesStore reopened(database.open());
    EXPECT_EQ(*reopened.cache(), (AppOverridesByKey{{"app:kept", disabled()}}));
}

// A null queue is a supported state. Saves return false because nothing is persisted, but nothing
// is logged either, since no write was tried and failed.
TEST_F(AppOverridesStoreTest, WithoutADatabaseChangesLiveInMemory) {
    AppOverridesStore store(nullptr);
    EXPECT_FALSE(store.hasDatabase());
    EXPECT_FALSE(store.setOverrides("app:x", disabled()));
    EXPECT_EQ(store.overrides("app:x"), disabled());
    EXPECT_TRUE(log.messages().empty());
}

// Unlike a failed write, an entry that cannot be encoded must not reach the cache. In the batch,
// the valid "app:y" is dropped together with the infinite "app:z", so a draft is taken whole or
// refused whole.
TEST_F(AppOverridesStoreTest, EntriesJsonCannotHoldAreRefused) {
    AppOverridesStore store(database.open());
    AppOverrides entry;
    entry.fontSizeAdjustmentFactor = std::numeric_limits<double>::infinity();
    int notifications = 0;
    auto token = store.addObserver([&](const AppOverridesByKey&) { ++notifications; });
    EXPECT_FALSE(store.setOverrides("app:x", entry));
    EXPECT_FALSE(store.modifyOverrides([&](AppOverridesByKey& draft) {
        draft["app:y"] = disabled();
        draft["app:z"] = entry;
    }));
    EXPECT_TRUE(store.cache()->empty());
    EXPECT_EQ(database.rowCount(), 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(anyContains(log.messages(), "Failed to save app override for 'app:x'"));
}

// Covers the two closure-based ways to change entries: one works on a single optional entry, the
// other on a draft of the whole map.
TEST_F(AppOverridesStoreTest, UpdateAndModify) {
    AppOverridesStore store(database.open());
    ASSERT_TRUE(store.setOverrides("app:a", disabled()));
    ASSERT_TRUE(store.setOverrides("app:b", disabled()));

    int notifications = 0;
    auto token = store.addObserver([&](const AppOverridesByKey&) { ++notifications; });
    // Declining writes nothing and tells nobody.
    EXPECT_TRUE(store.updateOverrides("app:a", [](std::optional<AppOverrides>&) { return false; }));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(store.updateOverrides("app:a", [](std::optional<AppOverrides>& entry) {
        // Dereferenced without a check because "app:a" was saved above.
        entry->autocorrectDisabled = true;
        return true;
    }));
    EXPECT_EQ(notifications, 1);

    EXPECT_TRUE(store.modifyOverrides([](AppOverridesByKey& draft) {
        draft.erase("app:b");
        draft["app:c"] = AppOverrides{};
    }));
    // The batch erased one key and added another, yet the count rises only from 1 to 2: one
    // notification per batch, not per key.
    EXPECT_EQ(notifications, 2);
    AppOverridesStore reopened(database.open());
    AppOverrides a = disabled();
    a.autocorrectDisabled = true;
    EXPECT_EQ(*reopened.cache(), (AppOverridesByKey{{"app:a", a}, {"app:c", AppOverrides{}}}));
}

// Both entries apply in memory although the write fails, and the row count of 0 shows that no part
// of the batch was left in the table.
TEST_F(AppOverridesStoreTest, ABatchReachesTheDatabaseWholeOrNotAtAll) {
    AppOverridesStore store(database.open());
    database.failWrites();
    EXPECT_FALSE(store.modifyOverrides([](AppOverridesByKey& draft) {
        draft["app:a"] = disabled();
        draft["app:b"] = disabled();
    }));
    EXPECT_EQ(store.cache()->size(), 2u);  // in effect for the run
    database.allowWrites();
    EXPECT_EQ(database.rowCount(), 0);
}

// Each observer call receives the full map after the change, not just the changed key. Dropping
// the token ends the registration, so the last save adds nothing to seen.
TEST_F(AppOverridesStoreTest, ObserversSeeEveryChangeUntilReleased) {
    AppOverridesStore store(database.open());
    std::vector<AppOverridesByKey> seen;
    auto token = store.addObserver([&](const AppOverridesByKey& entries) { seen.push_back(entries); });

    store.setOverrides("app:a", disabled());
    store.deleteOverrides("app:missing");  // nothing to delete, still a notification
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (AppOverridesByKey{{"app:a", disabled()}}));
    EXPECT_EQ(seen[1], seen[0]);

    token.reset();
    store.setOverrides("app:b", disabled());
    EXPECT_EQ(seen.size(), 2u);
}

// The callback saves "app:echo" only while it is absent, which is what ends the recursion. A
// nested save must be visible as soon as it returns, since the next line reads it back inside the
// same callback.
TEST_F(AppOverridesStoreTest, ObserversMayUseTheStoreFromTheirCallback) {
    AppOverridesStore store(database.open());
    std::vector<std::shared_ptr<PreferenceObserverToken>> later;
    int inner = 0;
    auto token = store.addObserver([&](const AppOverridesByKey& entries) {
        // Reads, writes and registrations from inside a notification neither deadlock nor recurse forever.
        if (!entries.contains("app:echo")) store.setOverrides("app:echo", disabled());
        EXPECT_TRUE(store.overrides("app:echo").has_value());
        if (later.empty()) later.push_back(store.addObserver([&](const AppOverridesByKey&) { ++inner; }));
    });
    store.setOverrides("app:a", disabled());
    EXPECT_EQ(store.overrides("app:echo"), disabled());
    store.setOverrides("app:b", disabled());
    // The observer registered from inside the callback has been called once by now, although the
    // saves of "app:a", "app:echo" and "app:b" make three changes.
    EXPECT_EQ(inner, 1);
}

// Each step reads a number and writes back one more, so two interleaved updates would lose a
// count. Ending at 4 * 25 = 100, in the cache and in the table, requires the read and the write of
// an update to be one indivisible step.
TEST_F(AppOverridesStoreTest, ConcurrentUpdatesLoseNothing) {
    AppOverridesStore store(database.open());
    constexpr int kThreads = 4;
    constexpr int kIncrements = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                store.updateOverrides("app:counter", [](std::optional<AppOverrides>& entry) {
                    if (!entry) entry.emplace();
                    entry->stringInjectionChunkSize = entry->stringInjectionChunkSize.value_or(0) + 1;
                    return true;
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.overrides("app:counter")->stringInjectionChunkSize, kThreads * kIncrements);
    AppOverridesStore reopened(database.open());
    EXPECT_EQ(reopened.overrides("app:counter")->stringInjectionChunkSize, kThreads * kIncrements);
}

// Works on the row functions directly, below the cache. Saving twice under one key leaves one row
// with the later value and date, deleting an absent key returns false, and column names match by
// exact case.
TEST_F(AppOverridesStoreTest, RecordRowsAndKeys) {
    EXPECT_EQ(AppOverrideRecord::codingKey("overrides"), AppOverrideRecord::CodingKeys::overrides);
    EXPECT_EQ(AppOverrideRecord::codingKey("Overrides"), std::nullopt);
    database.open()->write([](Database& db) {
        AppOverridesStore::saveRecord(db, {"app:x", disabled(), Date{10.0}});
        AppOverridesStore::saveRecord(db, {"app:x", disabled(false), Date{20.0}});
        EXPECT_FALSE(AppOverridesStore::deleteRecord(db, "app:none"));
    });
    auto row = database.open()->read([](Database& db) { return fetchRecord<AppOverrideRecord>(db, "app:x"); });
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, (AppOverrideRecord{"app:x", disabled(false), Date{20.0}}));
    EXPECT_EQ(database.rowCount(), 1);
    // Pins the column's storage type: dates are kept as floating-point numbers, not as text.
    EXPECT_EQ(database.open()->read([](Database& db) {
        return db.fetchOneValue<std::string>("SELECT typeof(updatedAt) FROM app_overrides");
    }),
              "real");
}

}  // namespace
}  // namespace quillet
