// The recording items' actions on a seeded typing-history database: what an erase removes,
// that stopping the recording on a page drops what was typed there unsaved, and what a failed
// erase leaves.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/installed.h"
#include "history/history_preference_keys.h"
#include "history/text_field_snapshot.h"
#include "history/training_data_collector.h"
#include "platform/concurrency/manual_runtime.h"
#include "statusmenu/status_menu_actions.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/record.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

const std::string kEditor = "com.example.Editor";
const std::string kBrowser = "com.example.Browser";
const std::string kLetter =
    "Dear Ada, thank you for the notes on the engine. I will send the revised tables on Friday.";

class StatusMenuRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ready = Task<void>::spawn(mainQueue(), [this] { return collector->setEnabled(true); });
        runtime.runUntilIdle();
        ASSERT_TRUE(ready.isFinished());
    }
    void TearDown() override {
        for (const std::string& key : {"app:" + kEditor, "app:" + kBrowser, std::string("domain:example.org")}) {
            AppOverridesManager::shared().store().deleteOverrides(key);
        }
        runtime.runUntilIdle();
    }

    // Rows a (the editor), b (the editor on example.org), c (the browser on example.org) and
    // d (the browser on other.org); in the recycle bin ra, rc and rd likewise.
    void seed() {
        database->databaseQueue().write([&](Database& db) {
            db.execute("DELETE FROM user_inputs");
            db.execute("DELETE FROM sync_recycle_bin");
            for (const auto& [id, app, domain] :
                 std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
                     {"a", kEditor, std::nullopt},
                     {"b", kEditor, "example.org"},
                     {"c", kBrowser, "example.org"},
                     {"d", kBrowser, "other.org"}}) {
                UserInputRecord r;
                r.id = id;
                r.createdAt = Date::now().addingTimeInterval(-60);
                r.updatedAt = r.createdAt;
                r.appBundleIdentifier = app;
                r.appProperties.bundleIdentifier = app;
                r.domain = domain;
                r.textUpToCursor = "text of " + id;
                r.textAfterCursor = "";
                insertRecord(db, r);
                if (id == "b") continue;
                db.execute(
                    "INSERT INTO sync_recycle_bin(record_type, record_id, row_json, deleted_at, app_bundle_identifier, "
                    "domain) VALUES ('UserInput', ?, '{}', 1.0, ?, ?)",
                    {"r" + id, app, domain ? DatabaseValue(*domain) : DatabaseValue()});
            }
        });
    }
    std::vector<std::string> column(const std::string& sql) const {
        return database->databaseQueue().read([&](Database& db) {
            std::vector<std::string> values;
            db.forEachRow(sql, {}, [&](const Row& r) { values.push_back(r.get<std::string>("id")); });
            return values;
        });
    }
    std::vector<std::string> rows() const { return column("SELECT id FROM user_inputs ORDER BY id"); }
    std::vector<std::string> recycled() const {
        return column("SELECT record_id AS id FROM sync_recycle_bin ORDER BY record_id");
    }
    static std::optional<bool> recordingDisabled(const std::string& key) {
        const auto entry = AppOverridesManager::shared().store().overrides(key);
        return entry ? entry->trainingDataCollectionDisabled : std::nullopt;
    }

    // The browser's field on a page of example.org, typed in and not yet saved.
    void typeOnThePage() {
        PromptCoordinator::Context context;
        context.appProperties.bundleIdentifier = kBrowser;
        context.appProperties.name = "Browser";
        context.appProperties.url = "https://www.example.org/compose";
        context.date = Date::now();
        CursorAttributes caret;
        caret.textUpToCursorSanitized = kLetter;
        const TextFieldAccessibilityInfo field{
            {100, 100, 400, 120}, CGRect{0, 0, 1200, 900}, std::nullopt, std::nullopt, std::nullopt};
        run([&] { return collector->handleContext(context, caret, field); });
        CursorAttributes more = caret;
        more.textUpToCursorSanitized = kLetter + " More to come.";
        run([&] { return collector->updateCurrentSnapshot(more, {}); });
        ASSERT_TRUE(collector->currentSnapshot());
        ASSERT_EQ(collector->currentSnapshot()->userInputRecord.domain, std::optional<std::string>("example.org"));
    }
    template <class F>
    void run(F&& entry) {
        auto handle = Task<void>::spawn(mainQueue(), std::forward<F>(entry));
        runtime.runUntilIdle();
        ASSERT_TRUE(handle.isFinished());
        handle.get();
    }

    ManualRuntime runtime;
    testing::StorageHome home;
    std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    // Made with the constructor: it follows neither the setting nor the overrides by itself.
    std::shared_ptr<TrainingDataCollector> collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(database, &database->databaseQueue()));
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> installed{&TrainingDataCollector::install, collector};
};

TEST_F(StatusMenuRecordingTest, StopAndEraseRemovesExactlyTheTargetsRows) {
    struct Case {
        std::string target;
        std::string key;
        std::vector<std::string> rows;
        std::vector<std::string> recycled;
    };
    for (const Case& c : std::vector<Case>{
             {kEditor, "app:" + kEditor, {"c", "d"}, {"rc", "rd"}},
             {"domain:example.org", "domain:example.org", {"a", "d"}, {"ra", "rd"}},
         }) {
        SCOPED_TRACE(c.target);
        seed();
        StatusMenuCommands::disableAndEraseTrainingData(c.target);
        EXPECT_EQ(recordingDisabled(c.key), true) << "written before the erase runs";
        runtime.runUntilIdle();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(recycled(), c.recycled);
        AppOverridesManager::shared().store().deleteOverrides(c.key);
    }
}

TEST_F(StatusMenuRecordingTest, StopRecordingOnAPageDropsWhatWasTypedThereUnsaved) {
    struct Case {
        std::string target;
        std::vector<std::string> savedApplications;
    };
    for (const Case& c : std::vector<Case>{
             // Another target leaves the page's text to be saved, as before.
             {"domain:other.org", {kBrowser}},
             {kEditor, {kBrowser}},
             {"domain:example.org", {}},
             {kBrowser, {}},
         }) {
        SCOPED_TRACE(c.target);
        database->databaseQueue().write([](Database& db) { db.execute("DELETE FROM user_inputs"); });
        typeOnThePage();
        StatusMenuCommands::disableTrainingDataCollection(c.target);
        runtime.runUntilIdle();
        run([&] { return collector->persistDirtySnapshots(); });
        const auto saved = database->databaseQueue().read([](Database& db) {
            std::vector<std::string> applications;
            db.forEachRow("SELECT appBundleIdentifier FROM user_inputs", {},
                          [&](const Row& r) { applications.push_back(r.get<std::string>("appBundleIdentifier")); });
            return applications;
        });
        EXPECT_EQ(saved, c.savedApplications);
        run([&] { return collector->recordInput(true); });
        TearDown();
    }
}

TEST_F(StatusMenuRecordingTest, AFailedEraseIsLoggedAndTheOverrideStays) {
    seed();
    database->databaseQueue().write([](Database& db) { db.execute("DROP TABLE sync_recycle_bin"); });
    testing::LogRecorder log;
    StatusMenuCommands::disableAndEraseTrainingData(kEditor);
    runtime.runUntilIdle();
    std::vector<std::string> failures;
    for (const auto& message : log.messages()) {
        if (message.starts_with("Failed to erase")) failures.push_back(message);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("Failed to erase persisted training data for com.example.Editor: "))
        << failures[0];
    EXPECT_EQ(failures[0].find("text of"), std::string::npos) << "no recorded text in the line";
    EXPECT_EQ(recordingDisabled("app:" + kEditor), true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b", "c", "d"})) << "the failed write changed nothing";
}

}  // namespace
}  // namespace quillet
