// The typing-history collector over a SQLCipher database under the test's QUILLET_HOME, on
// the manual clock.
#include "history/training_data_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "history/text_field_snapshot.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/timer.h"
#include "preferences/preference_observer.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/record.h"
#include "storage/storage_test_support.h"
#include "storage/sync_schema.h"

namespace quillet {
namespace {

using testing::ScopedSetting;

const std::string kMail = "com.apple.mail";
const std::string kSafari = "com.apple.Safari";
const std::string kLetter =
    "Dear Ada, thank you for the notes on the engine. I will send the revised tables on Friday.";

CursorAttributes caret(const std::string& before, const std::string& after = "") {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = before;
    attributes.textAfterCursorSanitized = after;
    return attributes;
}

TextFieldAccessibilityInfo field(double width = 400, double height = 120) {
    return {{100, 100, width, height}, CGRect{0, 0, 1200, 900}, std::nullopt, std::nullopt, std::nullopt};
}

class TypingHistoryCollectorTest : public ::testing::Test {
protected:
    void TearDown() override { runtime.runUntilIdle(); }

    PromptCoordinator::Context context(const std::string& app = kMail,
                                       std::optional<std::string> url = std::nullopt) const {
        PromptCoordinator::Context c;
        c.appProperties.bundleIdentifier = app;
        c.appProperties.name = "Mail";
        c.appProperties.url = std::move(url);
        c.date = Date::now();
        return c;
    }

    // Runs an entry of the collector to its end; its error is rethrown.
    template <class F>
    void run(F&& entry) {
        auto handle = Task<void>::spawn(mainQueue(), std::forward<F>(entry));
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
        handle.get();
    }

    std::shared_ptr<TrainingDataCollector> enabledCollector() {
        auto c = std::make_shared<TrainingDataCollector>(queue());
        run([&] { return c->setEnabled(true); });
        return c;
    }

    std::shared_ptr<DatabaseQueue> queue() const {
        return std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue());
    }

    UserInputRecord row(const std::string& id, double secondsAgo, const std::string& app = kMail,
                        std::optional<std::string> domain = std::nullopt) const {
        UserInputRecord r;
        r.id = id;
        r.createdAt = Date::now().addingTimeInterval(-secondsAgo);
        r.updatedAt = r.createdAt;
        r.appBundleIdentifier = app;
        r.appProperties.bundleIdentifier = app;
        r.domain = std::move(domain);
        r.textUpToCursor = "text of " + id;
        r.textAfterCursor = "";
        return r;
    }

    void insert(const std::vector<UserInputRecord>& rows) {
        manager->databaseQueue().write([&](Database& db) {
            for (const auto& r : rows) insertRecord(db, r);
        });
    }

    std::vector<UserInputRecord> storedRows() const {
        return manager->databaseQueue().read(
            [](Database& db) { return fetchRecords<UserInputRecord>(db, "SELECT * FROM user_inputs ORDER BY id"); });
    }

    std::int64_t count(const std::string& sql) const {
        return manager->databaseQueue().read([&](Database& db) { return db.fetchOneValue<std::int64_t>(sql).value(); });
    }

    void recycle(const std::string& id, const std::optional<std::string>& app,
                 const std::optional<std::string>& domain) {
        manager->databaseQueue().write([&](Database& db) {
            db.execute(
                "INSERT INTO sync_recycle_bin(record_type, record_id, row_json, deleted_at, app_bundle_identifier, "
                "domain) VALUES ('UserInput', ?, '{}', 1.0, ?, ?)",
                {id, app ? DatabaseValue(*app) : DatabaseValue(), domain ? DatabaseValue(*domain) : DatabaseValue()});
        });
    }

    std::vector<std::string> recycled() const {
        return manager->databaseQueue().read([](Database& db) {
            std::vector<std::string> ids;
            db.forEachRow("SELECT record_id FROM sync_recycle_bin ORDER BY record_id", {},
                          [&](const Row& r) { ids.push_back(r.get<std::string>("record_id")); });
            return ids;
        });
    }

    std::filesystem::path tableFile(const std::string& folder) const {
        auto path = NB::tableFilePath(folder);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "table";
        return path;
    }

    static std::vector<std::string> ids(const std::vector<std::shared_ptr<TextFieldSnapshot>>& snapshots) {
        std::vector<std::string> out;
        for (const auto& s : snapshots) out.push_back(s->userInputRecord.id.value_or("?"));
        return out;
    }

    static std::vector<std::string> ids(const std::vector<UserInputRecord>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.id.value_or("?"));
        return out;
    }

    ManualRuntime runtime;
    testing::StorageHome home;
    std::shared_ptr<DatabaseManager> manager = std::make_shared<DatabaseManager>();
};

// ---- Switching on and off ----------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, OffFromTheStartNothingHappens) {
    insert({row("a", 10)});
    auto collector = TrainingDataCollector::create(manager);
    int reads = 0;
    collector->setWarmStartReadHookForTesting([&](TrainingDataCollector&) { ++reads; });
    runtime.runUntilIdle();
    EXPECT_TRUE(collector->isObservingSetting());
    EXPECT_FALSE(collector->isEnabled());
    EXPECT_FALSE(collector->hasPersistenceTimer());

    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    run([&] { return collector->markCompletionAccepted(); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter + " More."), {}); });
    run([&] { return collector->recordInput(false); });
    run([&] { return collector->persistDirtySnapshots(); });
    runtime.advance(std::chrono::seconds(900));
    EXPECT_EQ(collector->currentSnapshot(), nullptr);
    EXPECT_TRUE(collector->recentSnapshots().empty());
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(ids(storedRows()), (std::vector<std::string>{"a"}));
}

TEST_F(TypingHistoryCollectorTest, TheSettingSwitchesCollectionOnAndOff) {
    auto collector = TrainingDataCollector::create(manager);
    runtime.runUntilIdle();
    {
        const ScopedSetting on(HistorySettings::trainingDataEnabled(), true);
        runtime.runUntilIdle();
        EXPECT_TRUE(collector->isEnabled());
        EXPECT_TRUE(collector->hasPersistenceTimer());
    }
    runtime.runUntilIdle();
    EXPECT_FALSE(collector->isEnabled());
    EXPECT_FALSE(collector->hasPersistenceTimer());

    // A collector made while the setting is on starts on.
    const ScopedSetting on(HistorySettings::trainingDataEnabled(), true);
    auto second = TrainingDataCollector::create(manager);
    runtime.runUntilIdle();
    EXPECT_TRUE(second->isEnabled());
    // Once gone, its callback does nothing.
    std::weak_ptr<TrainingDataCollector> weak = second;
    second.reset();
    runtime.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(TypingHistoryCollectorTest, WarmStartTakesTheNewestRowsWrittenHereInTheLastHour) {
    std::vector<UserInputRecord> rows;
    for (int i = 0; i < 150; ++i) rows.push_back(row("r" + std::to_string(1000 + i), 10 + i));
    UserInputRecord withImage = row("image", 1);
    withImage.screenshotData = Bytes{1};
    UserInputRecord fromElsewhere = row("elsewhere", 1);
    fromElsewhere.originDeviceID = "other-mac";
    rows.push_back(withImage);
    rows.push_back(fromElsewhere);
    rows.push_back(row("old", 3601));
    insert(rows);

    auto collector = enabledCollector();
    const auto& recent = collector->recentSnapshots();
    ASSERT_EQ(recent.size(), 100u);
    EXPECT_EQ(recent.front()->userInputRecord.id, "r1000");
    EXPECT_EQ(recent.back()->userInputRecord.id, "r1099");
    for (const auto& s : recent) {
        EXPECT_TRUE(s->hasAcceptedCompletion);
        EXPECT_FALSE(s->needsPersistence);
        EXPECT_EQ(s->lastPersistedAt, s->userInputRecord.updatedAt);
        EXPECT_EQ(s->accessibilityInfo, TextFieldAccessibilityInfo{});
    }
    EXPECT_EQ(recent.front()->userInputRecord.textUpToCursor, "text of r1000");
}

TEST_F(TypingHistoryCollectorTest, AWarmStartThatFindsTheStateChangedDropsItsRows) {
    insert({row("a", 10), row("b", 20)});
    const struct {
        const char* name;
        std::function<void(TrainingDataCollector&)> meanwhile;
        std::vector<std::string> recent;
    } cases[] = {
        {"nothing", [](TrainingDataCollector&) {}, {"a", "b"}},
        {"a delete", [](TrainingDataCollector& c) { c.bumpDataGenerationForTesting(); }, {}},
        {"collection off", [](TrainingDataCollector& c) { c.clearEnabledFlagForTesting(); }, {}},
        {"the list filled by another warm start",
         [](TrainingDataCollector& c) {
             c.setRecentSnapshotsForTesting({TextFieldSnapshot::restored(UserInputRecord{})});
         },
         {"?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto collector = std::make_shared<TrainingDataCollector>(queue());
        collector->setWarmStartReadHookForTesting(c.meanwhile);
        run([&] { return collector->setEnabled(true); });
        EXPECT_EQ(ids(collector->recentSnapshots()), c.recent);
    }
}

TEST_F(TypingHistoryCollectorTest, AFailedWarmStartIsLoggedAndChangesNothing) {
    manager->databaseQueue().write([](Database& db) { db.execute("ALTER TABLE user_inputs RENAME TO gone"); });
    testing::LogRecorder log;
    auto collector = enabledCollector();
    EXPECT_TRUE(collector->recentSnapshots().empty());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("Failed to warm-start recent snapshots: ")) << log.messages()[0];
}

TEST_F(TypingHistoryCollectorTest, SwitchingOffDropsTheUnsavedText) {
    auto collector = enabledCollector();
    run([&] { return collector->handleContext(context(), caret(""), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter), {}); });
    run([&] { return collector->markCompletionAccepted(); });
    ASSERT_NE(collector->currentSnapshot(), nullptr);
    run([&] { return collector->setEnabled(false); });
    EXPECT_EQ(collector->currentSnapshot(), nullptr);
    EXPECT_FALSE(collector->hasPersistenceTimer());
    run([&] { return collector->setEnabled(true); });
    run([&] { return collector->persistDirtySnapshots(); });
    EXPECT_TRUE(storedRows().empty());
}

// ---- Persistence and pruning --------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, TheTimerWritesChangedSnapshotsEveryFiveMinutes) {
    auto collector = enabledCollector();
    run([&] { return collector->handleContext(context(), caret(""), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter), {1, 2, 3, 4}); });
    runtime.advance(std::chrono::seconds(299));
    EXPECT_TRUE(storedRows().empty());
    runtime.advance(std::chrono::seconds(1));
    ASSERT_EQ(storedRows().size(), 1u);
    EXPECT_EQ(storedRows()[0].textUpToCursor, kLetter);
    EXPECT_FALSE(collector->currentSnapshot()->needsPersistence);

    // Not accepted and the setting off: the timer leaves it pending.
    const ScopedSetting acceptedOnly(TrainingDataCollector::keepUnacceptedInputs(), false);
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter + " Best, Charles"), {}); });
    runtime.advance(std::chrono::seconds(300));
    EXPECT_EQ(storedRows()[0].textUpToCursor, kLetter);
    EXPECT_TRUE(collector->currentSnapshot()->needsPersistence);
    run([&] { return collector->markCompletionAccepted(); });
    runtime.advance(std::chrono::seconds(300));
    EXPECT_EQ(storedRows()[0].textUpToCursor, kLetter + " Best, Charles");
}

TEST_F(TypingHistoryCollectorTest, PruningKeepsTheHourAndTheHundredMostRecent) {
    auto collector = enabledCollector();
    std::vector<std::shared_ptr<TextFieldSnapshot>> recent;
    for (int i = 0; i < 120; ++i)
        recent.push_back(TextFieldSnapshot::restored(row("s" + std::to_string(100 + i), 1000 - i)));
    collector->setRecentSnapshotsForTesting(recent);
    run([&] { return collector->persistDirtySnapshots(); });
    const auto& kept = collector->recentSnapshots();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front()->userInputRecord.id, "s219") << "most recently updated first";
    EXPECT_EQ(kept.back()->userInputRecord.id, "s120");

    collector->setRecentSnapshotsForTesting({TextFieldSnapshot::restored(row("new", 10)),
                                             TextFieldSnapshot::restored(row("stale", 3601)),
                                             TextFieldSnapshot::restored(row("older", 3599))});
    run([&] { return collector->persistDirtySnapshots(); });
    EXPECT_EQ(ids(collector->recentSnapshots()), (std::vector<std::string>{"new", "older"}));
}

// The limits are read once per process: a process of its own stores them first.
TEST(TypingHistoryCollectorLimitsTest, StoredNegativeLimitsReadAsZero) {
    if (!testing::ChildProcess::isChild()) {
        EXPECT_TRUE(testing::ChildProcess().succeeded());
        return;
    }
    ManualRuntime runtime;
    testing::StorageHome home;
    MainAppPreferences::sharedInstance().setInt(-5, HistoryPreferenceKeys::maxRecentSnapshots);
    MainAppPreferences::sharedInstance().setDouble(-1.5, HistoryPreferenceKeys::maxSnapshotAge);
    MainAppPreferences::sharedInstance().setInt(5, HistoryPreferenceKeys::minimumStoredCharacters);
    EXPECT_EQ(TrainingDataCollector::maxRecentSnapshots(), 0);
    EXPECT_EQ(TrainingDataCollector::maxSnapshotAge(), 0);
    EXPECT_EQ(TextFieldSnapshot::minimumStoredCharacters(), 5);

    auto manager = std::make_shared<DatabaseManager>();
    auto collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue()));
    auto spawned = Task<void>::spawn(mainQueue(), [&] { return collector->setEnabled(true); });
    runtime.runUntilIdle();
    UserInputRecord justNow;
    justNow.updatedAt = Date::now();  // within an age limit of 0; the count limit removes it
    collector->setRecentSnapshotsForTesting({TextFieldSnapshot::restored(justNow)});
    spawned = Task<void>::spawn(mainQueue(), [&] { return collector->persistDirtySnapshots(); });
    runtime.runUntilIdle();
    EXPECT_TRUE(collector->recentSnapshots().empty());
    MainAppPreferences::sharedInstance().setInt(std::nullopt, HistoryPreferenceKeys::maxRecentSnapshots);
    MainAppPreferences::sharedInstance().setDouble(std::nullopt, HistoryPreferenceKeys::maxSnapshotAge);
    MainAppPreferences::sharedInstance().setInt(std::nullopt, HistoryPreferenceKeys::minimumStoredCharacters);
}

// ---- Hand-over ---------------------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, LeavingAFieldStoresItWhenItQualifies) {
    auto collector = enabledCollector();
    // Too short: nothing stored, and the snapshot is gone.
    run([&] { return collector->handleContext(context(), caret("Short note."), field()); });
    run([&] { return collector->recordInput(false); });
    EXPECT_TRUE(storedRows().empty());
    EXPECT_TRUE(collector->recentSnapshots().empty());

    // Discarded: stored once, not kept to be continued.
    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter), {}); });
    run([&] { return collector->recordInput(true); });
    EXPECT_EQ(storedRows().size(), 1u);
    EXPECT_TRUE(collector->recentSnapshots().empty());
    EXPECT_EQ(collector->currentSnapshot(), nullptr);

    // Kept: in the recent list.
    run([&] { return collector->handleContext(context(), caret(kLetter + " Second."), field(300, 60)); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter + " Second."), {}); });
    run([&] { return collector->recordInput(false); });
    EXPECT_EQ(storedRows().size(), 2u);
    EXPECT_EQ(collector->recentSnapshots().size(), 1u);
}

TEST_F(TypingHistoryCollectorTest, AFailedSaveIsLoggedOnceAndNotRetriedUntilTheFieldChanges) {
    auto collector = enabledCollector();
    manager->databaseQueue().write([](Database& db) {
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON user_inputs BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    testing::LogRecorder log;
    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter), {}); });
    run([&] { return collector->recordInput(false); });
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("Text field snapshot: Failed to persist: ")) << log.messages()[0];
    EXPECT_NE(log.messages()[0].find("disk full"), std::string::npos);
    EXPECT_EQ(log.messages()[0].find("Dear Ada"), std::string::npos) << "no typed text in the log";
    ASSERT_EQ(collector->recentSnapshots().size(), 1u) << "handled as if written";
    runtime.advance(std::chrono::seconds(600));
    EXPECT_EQ(log.messages().size(), 1u);

    manager->databaseQueue().write([](Database& db) { db.execute("DROP TRIGGER refuse"); });
    collector->recentSnapshots()[0]->updateText(caret(kLetter + " P.S."));
    runtime.advance(std::chrono::seconds(300));
    EXPECT_EQ(storedRows().size(), 1u);
}

TEST_F(TypingHistoryCollectorTest, WithoutUnacceptedInputsAFieldWithoutAnAcceptIsDropped) {
    const ScopedSetting acceptedOnly(TrainingDataCollector::keepUnacceptedInputs(), false);
    auto collector = enabledCollector();
    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter), {}); });
    run([&] { return collector->recordInput(false); });
    EXPECT_TRUE(storedRows().empty());
    EXPECT_TRUE(collector->recentSnapshots().empty());

    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    run([&] { return collector->markCompletionAccepted(); });
    const auto snapshot = collector->currentSnapshot();
    EXPECT_TRUE(snapshot->hasAcceptedCompletion && snapshot->needsPersistence);
    snapshot->needsPersistence = false;
    run([&] { return collector->markCompletionAccepted(); });
    EXPECT_FALSE(snapshot->needsPersistence) << "only the first accept counts";
    snapshot->needsPersistence = true;
    run([&] { return collector->recordInput(false); });
    EXPECT_EQ(storedRows().size(), 1u);
    EXPECT_EQ(ids(collector->recentSnapshots()), ids(storedRows()));
}

TEST_F(TypingHistoryCollectorTest, AFieldWhereCollectionIsOffGetsNoSnapshot) {
    AppOverridesManager& overrides = AppOverridesManager::shared();
    overrides.setAppBoolOverride("trainingDataCollectionDisabled", true, kSafari);
    auto collector = enabledCollector();
    run([&] { return collector->handleContext(context(), caret(kLetter), field()); });
    const auto mail = collector->currentSnapshot();
    run([&] { return collector->handleContext(context(kSafari), caret(kLetter), field()); });
    EXPECT_EQ(collector->currentSnapshot(), mail) << "left as it was";
    overrides.setDomainBoolOverride("trainingDataCollectionDisabled", true, "bank.example");
    run([&] {
        return collector->handleContext(context(kMail, "https://www.bank.example/login"), caret(kLetter), field());
    });
    EXPECT_EQ(collector->currentSnapshot(), mail);
    overrides.store().deleteOverrides("app:" + kSafari);
    overrides.store().deleteOverrides("domain:bank.example");
}

TEST_F(TypingHistoryCollectorTest, SwitchingCollectionOffForASnapshotsTargetDropsItUnsaved) {
    struct Row {
        const char* name;
        std::string key;
        std::optional<std::string> url;  // the field's page
        bool dropped;
    };
    const Row rows[] = {
        {"the field's application", "app:" + kMail, std::nullopt, true},
        {"the field's page", "domain:bank.example", "https://www.bank.example/login", true},
        {"another application", "app:" + kSafari, std::nullopt, false},
        {"another page", "domain:shop.example", "https://www.bank.example/login", false},
    };
    const ScopedSetting on(HistorySettings::trainingDataEnabled(), true);
    AppOverridesManager& overrides = AppOverridesManager::shared();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto collector = TrainingDataCollector::create(manager);
        runtime.runUntilIdle();
        ASSERT_TRUE(collector->isEnabled());
        run([&] { return collector->handleContext(context(kMail, row.url), caret(kLetter), field()); });
        run([&] { return collector->markCompletionAccepted(); });
        ASSERT_NE(collector->currentSnapshot(), nullptr);

        AppOverrides off;
        off.trainingDataCollectionDisabled = true;
        overrides.store().setOverrides(row.key, off);
        runtime.runUntilIdle();
        EXPECT_EQ(collector->currentSnapshot() == nullptr, row.dropped) << "at once, not when the field is left";
        run([&] { return collector->updateCurrentSnapshot(caret(kLetter + " More."), {}); });
        run([&] { return collector->recordInput(false); });
        EXPECT_EQ(storedRows().empty(), row.dropped);

        overrides.store().deleteOverrides(row.key);
        run([&] { return collector->deleteAllInputs(); });
    }
}

// ---- Deletes ------------------------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, DeletingAllRemovesRowsBookkeepingAndThenTheTables) {
    insert({row("a", 10), row("b", 20, kSafari, "example.com")});
    recycle("x", kMail, std::nullopt);
    manager->databaseQueue().write([](Database& db) {
        db.execute(
            "INSERT INTO sync_pending(record_type, record_id, ciphertext, reason, fetched_at) VALUES "
            "('UserInput', 'staged', x'00', 'missingKey', 1.0), ('SyncKey', 'k', x'00', 'missingKey', 1.0)");
    });
    const auto table = tableFile("model-a");
    auto collector = enabledCollector();
    ASSERT_EQ(collector->recentSnapshots().size(), 2u);
    const auto generation = collector->dataGeneration();

    // The sync's copies of the database beside it, and a file of another name.
    const std::filesystem::path folder = std::filesystem::path(manager->databaseQueue().path()).parent_path();
    for (const char* name : {"quillet-pre-sync-2026-12-01.db", "quillet-pre-sync-2026-12-02.db.partial", "notes.db"}) {
        std::ofstream(folder / name) << "copy";
    }
    run([&] { return collector->deleteAllInputs(); });
    EXPECT_FALSE(std::filesystem::exists(folder / "quillet-pre-sync-2026-12-01.db"));
    EXPECT_FALSE(std::filesystem::exists(folder / "quillet-pre-sync-2026-12-02.db.partial"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.db"));
    EXPECT_EQ(collector->dataGeneration(), generation + 1);
    EXPECT_TRUE(collector->recentSnapshots().empty());
    EXPECT_TRUE(storedRows().empty());
    EXPECT_TRUE(recycled().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_pending WHERE record_type = 'UserInput'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_pending WHERE record_type = 'SyncKey'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones WHERE record_id = 'staged' AND pushed_at IS NULL"), 1);
    EXPECT_FALSE(std::filesystem::exists(table));
}

TEST_F(TypingHistoryCollectorTest, DeletingAllWithTheSyncTriggersLeavesATombstoneForEveryRowAndStagedRecord) {
    manager->databaseQueue().write([](Database& db) { SyncSchema::installTriggers(db); });
    insert({row("a", 10), row("b", 20, kSafari)});
    manager->databaseQueue().write([](Database& db) {
        db.execute(
            "INSERT INTO sync_pending(record_type, record_id, ciphertext, reason, fetched_at) VALUES "
            "('UserInput', 'staged', x'00', 'missingKey', 1.0)");
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_dirty WHERE record_id IN ('a', 'b')"), 2);
    auto collector = enabledCollector();

    run([&] { return collector->deleteAllInputs(); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones WHERE record_type = 'UserInput' AND pushed_at IS NULL AND "
                    "record_id IN ('a', 'b', 'staged')"),
              3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_dirty"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_pending"), 0);
}

TEST_F(TypingHistoryCollectorTest, AFailedDeleteKeepsTheDatabaseAndTheTablesButNotTheSnapshots) {
    insert({row("a", 10)});
    manager->databaseQueue().write([](Database& db) {
        db.execute(
            "INSERT INTO sync_pending(record_type, record_id, ciphertext, reason, fetched_at) VALUES "
            "('UserInput', 'staged', x'00', 'missingKey', 1.0)");
        db.execute("DROP TABLE sync_recycle_bin");
    });
    const auto table = tableFile("model-a");
    auto collector = enabledCollector();
    ASSERT_EQ(collector->recentSnapshots().size(), 1u);
    for (const auto& remove : std::vector<std::function<Task<void>()>>{
             [&] { return collector->deleteAllInputs(); }, [&] { return collector->deleteAppInputs(kMail); },
             [&] { return collector->deleteDomainInputs("example.com"); }}) {
        EXPECT_THROW(run(remove), DatabaseError);
        EXPECT_EQ(ids(storedRows()), (std::vector<std::string>{"a"}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM sync_pending"), 1) << "the tombstones were rolled back";
        EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 0);
        EXPECT_TRUE(std::filesystem::exists(table));
    }
    EXPECT_TRUE(collector->recentSnapshots().empty());
}

TEST_F(TypingHistoryCollectorTest, DeletingAnApplicationOrADomain) {
    const auto setUp = [&] {
        manager->databaseQueue().write([](Database& db) {
            db.execute("DELETE FROM user_inputs");
            db.execute("DELETE FROM sync_recycle_bin");
        });
        insert({row("mail-1", 10), row("mail-web", 20, kMail, "example.com"),
                row("safari-web", 30, kSafari, "example.com"), row("safari-other", 40, kSafari, "other.org")});
        recycle("bin-mail", kMail, std::nullopt);
        recycle("bin-web", kSafari, "example.com");
        recycle("bin-none", std::nullopt, std::nullopt);
        auto collector = enabledCollector();
        EXPECT_EQ(collector->recentSnapshots().size(), 4u);
        return collector;
    };
    {
        auto collector = setUp();
        const auto table = tableFile("model-a");
        run([&] { return collector->deleteAppInputs(kMail); });
        EXPECT_EQ(ids(storedRows()), (std::vector<std::string>{"safari-other", "safari-web"}));
        EXPECT_EQ(ids(collector->recentSnapshots()), (std::vector<std::string>{"safari-web", "safari-other"}));
        EXPECT_EQ(recycled(), (std::vector<std::string>{"bin-none", "bin-web"}));
        EXPECT_FALSE(std::filesystem::exists(table)) << "the tables learnt from the deleted text";
    }
    {
        auto collector = setUp();
        const auto table = tableFile("model-a");
        run([&] { return collector->deleteDomainInputs("example.com"); });
        EXPECT_EQ(ids(storedRows()), (std::vector<std::string>{"mail-1", "safari-other"}));
        EXPECT_EQ(ids(collector->recentSnapshots()), (std::vector<std::string>{"mail-1", "safari-other"}));
        EXPECT_EQ(recycled(), (std::vector<std::string>{"bin-mail", "bin-none"}));
        EXPECT_FALSE(std::filesystem::exists(table));
    }
    {
        auto collector = setUp();
        const auto table = tableFile("model-a");
        const auto generation = collector->dataGeneration();
        run([&] { return collector->forgetAppSnapshots(kSafari); });
        EXPECT_EQ(ids(collector->recentSnapshots()), (std::vector<std::string>{"mail-1", "mail-web"}));
        EXPECT_EQ(storedRows().size(), 4u);
        EXPECT_EQ(collector->dataGeneration(), generation + 1);
        EXPECT_TRUE(std::filesystem::exists(table));
    }
    // Bound values: a quote in an identifier is just a character.
    auto collector = setUp();
    run([&] { return collector->deleteAppInputs("x' OR '1'='1"); });
    EXPECT_EQ(storedRows().size(), 4u);
}

// ---- Counts and switches ------------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, Counts) {
    auto counts = [&] {
        return manager->databaseQueue().read(
            [](Database& db) { return TrainingDataCollector::countInputsByOverrideKey(db); });
    };
    EXPECT_TRUE(counts().empty());
    insert({row("a", 1), row("b", 2), row("c", 3, kSafari, "example.com"), row("d", 4, kMail, "example.com")});
    EXPECT_EQ(counts(), (std::map<std::string, std::int64_t>{
                            {"app:com.apple.mail", 3}, {"app:com.apple.Safari", 1}, {"domain:example.com", 2}}));
    manager->databaseQueue().read([&](Database& db) {
        EXPECT_EQ(TrainingDataCollector::countAllInputs(db), 4);
        EXPECT_EQ(TrainingDataCollector::countAppInputs(db, kMail), 3);
        EXPECT_EQ(TrainingDataCollector::countAppInputs(db, "none"), 0);
        EXPECT_EQ(TrainingDataCollector::countDomainInputs(db, "example.com"), 2);
    });
}

TEST_F(TypingHistoryCollectorTest, CollectionSwitches) {
    AppOverridesStore& store = AppOverridesManager::shared().store();
    const std::string app = "com.example.editor";
    EXPECT_FALSE(TrainingDataCollector::isCollectionDisabled(app, std::nullopt));
    AppOverridesManager::shared().setDomainBoolOverride("trainingDataCollectionDisabled", true, "private.example");
    EXPECT_TRUE(TrainingDataCollector::isCollectionDisabled("domain:private.example", std::nullopt));
    EXPECT_TRUE(TrainingDataCollector::isCollectionDisabled(app, "https://WWW.private.example/inbox"));
    EXPECT_FALSE(TrainingDataCollector::isCollectionDisabled(app, "https://public.example/"));

    // A domain target reads no application entry.
    AppOverridesManager::shared().setAppBoolOverride("trainingDataCollectionDisabled", true, app);
    EXPECT_TRUE(TrainingDataCollector::isCollectionDisabled(app, std::nullopt));
    EXPECT_FALSE(TrainingDataCollector::isCollectionDisabled("domain:public.example", std::nullopt));

    TrainingDataCollector::clearTrainingDataCollectionDisabled(app);
    TrainingDataCollector::clearTrainingDataCollectionDisabled("domain:private.example");
    EXPECT_EQ(store.overrides("app:" + app)->trainingDataCollectionDisabled, false) << "written false, not removed";
    EXPECT_EQ(store.overrides("domain:private.example")->trainingDataCollectionDisabled, false);
    EXPECT_FALSE(TrainingDataCollector::isCollectionDisabled(app, std::nullopt));
    EXPECT_FALSE(TrainingDataCollector::isCollectionDisabled("domain:private.example", std::nullopt));
    store.deleteOverrides("app:" + app);
    store.deleteOverrides("domain:private.example");
}

// ---- A session --------------------------------------------------------------------------------

TEST_F(TypingHistoryCollectorTest, FocusTypeAcceptLeaveComeBackAndDelete) {
    const ScopedSetting on(HistorySettings::trainingDataEnabled(), true);
    auto collector = TrainingDataCollector::create(manager);
    const ScopedInstall installed(&TrainingDataCollector::install, collector);
    runtime.runUntilIdle();
    ASSERT_TRUE(collector->isEnabled());
    const std::string secret = "db_password = hunter2";

    run([&] { return collector->handleContext(context(), caret(""), field()); });
    run([&] { return collector->updateCurrentSnapshot(caret(kLetter + "\n" + secret), {100, 100, 400, 120}); });
    run([&] { return collector->markCompletionAccepted(); });
    run([&] { return collector->recordInput(false); });
    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].textUpToCursor, kLetter + "\ndb_password =[redacted]");
    const std::string id = *rows[0].id;

    // Another field in between, then back to the first within the hour.
    runtime.advance(std::chrono::minutes(20));
    run([&] { return collector->handleContext(context(kSafari), caret("search"), field(200, 20)); });
    runtime.advance(std::chrono::minutes(20));
    run([&] {
        const TextFieldAccessibilityInfo moved{{150, 220, 400, 120}, CGRect{0, 0, 1200, 900}, {}, {}, {}};
        return collector->handleContext(context(), caret(kLetter + "\n" + secret + "\nSee you soon."), moved);
    });
    ASSERT_NE(collector->currentSnapshot(), nullptr);
    EXPECT_EQ(collector->currentSnapshot()->userInputRecord.id, id);
    EXPECT_EQ(collector->currentSnapshot()->accessibilityInfo.textFieldFrame, (CGRect{150, 220, 400, 120}));
    EXPECT_TRUE(collector->recentSnapshots().empty());
    run([&] { return collector->recordInput(false); });
    rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].textUpToCursor, kLetter + "\ndb_password =[redacted]\nSee you soon.");
    EXPECT_GT(rows[0].rev, 1);

    const auto table = tableFile("model-a");
    run([&] { return TrainingDataCollector::shared()->deleteAppInputs(kMail); });
    EXPECT_TRUE(storedRows().empty());
    EXPECT_TRUE(collector->recentSnapshots().empty());
    EXPECT_FALSE(std::filesystem::exists(table));
}

}  // namespace
}  // namespace quillet
