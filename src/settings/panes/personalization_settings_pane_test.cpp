// The personalisation pane over a SQLCipher database under the test's QUILLET_HOME.
#include "settings/panes/personalization_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_slider.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/system_log.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/update_preference_from_url_command.h"
#include "prompt/prompt_preference_keys.h"
#include "settings/settings_services_test_support.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/view_inspector.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {
namespace {

using Pane = PersonalizationSettingsPane;

// A sync coordinator with one fixed answer. syncEnabled returns the constructor's argument and the
// two other overrides do no work, so a test can choose the dialog's wording without starting a
// sync.
class SyncSwitch final : public CloudSyncCoordinator {
public:
    explicit SyncSwitch(bool on) : on_(on) {}
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override { co_return; }
    bool syncEnabled() const override { return on_; }

private:
    bool on_;
};

// Zero and none are different answers: 0 means the table was read and is empty, none means the
// read failed. The number is written without a thousands separator, so 1234 stays "1234", and 1
// takes the singular.
TEST(PersonalizationTextsTest, TheCountAndTheConfirmationNameWhatIsKnown) {
    const std::vector<std::pair<Pane::RecordCount, std::string>> counts = {
        {0, "Nothing has been recorded yet."},
        {1, "1 text has been recorded so far."},
        {1234, "1234 texts have been recorded so far."},
        {std::nullopt, "The number of recorded texts could not be read."},
    };
    for (const auto& [count, text] : counts) EXPECT_EQ(Pane::recordCountText(count), text);
    struct Case {
        Pane::RecordCount count;
        bool sync;
        std::string message;
    };
    // The two inputs change separate parts of the sentence. An unknown count drops the number,
    // giving "all recorded texts", and sync inserts its clause before the first full stop.
    const std::vector<Case> messages = {
        {12, false, "This will permanently delete all 12 recorded texts. This action cannot be undone."},
        {12, true,
         "This will permanently delete all 12 recorded texts, including from iCloud and your other synced Macs. This "
         "action cannot be undone."},
        {std::nullopt, false, "This will permanently delete all recorded texts. This action cannot be undone."},
        {std::nullopt, true,
         "This will permanently delete all recorded texts, including from iCloud and your other synced Macs. This "
         "action cannot be undone."},
    };
    for (const auto& c : messages) EXPECT_EQ(Pane::deleteConfirmationMessage(c.count, c.sync), c.message);
}

// The fraction is cut toward zero and the raw values lie ten apart, so 2.5 becomes position 2 and
// raw value 20. Cutting also widens the accepted range to everything strictly between -1 and 6:
// -0.5 becomes 0 and 5.5 becomes 5, while -1 and 6 give none. Rounding down instead would turn
// -0.5 into -1 and lose it.
TEST(PersonalizationTextsTest, SliderPositionsAreTheStrengthsInOrderWithTheFractionDropped) {
    EXPECT_EQ(Pane::sliderPosition(PersonalizationStrength::light), 2);
    EXPECT_EQ(Pane::sliderPosition(PersonalizationStrength::max), 5);
    const std::vector<std::pair<double, std::optional<std::int64_t>>> cases = {
        {0, 0}, {0.99, 0}, {2.5, 20}, {4.999, 40}, {5, 50}, {5.5, 50}, {6, std::nullopt}, {-0.5, 0}, {-1, std::nullopt},
    };
    for (const auto& [position, raw] : cases) {
        const auto strength = Pane::strengthAt(position);
        // The strength is turned into an optional raw value so that none can be compared with the
        // table like any other result.
        EXPECT_EQ(strength ? std::optional<std::int64_t>(strength->rawValue()) : std::nullopt, raw) << position;
    }
}

// Gives each test its own database manager and an installed collector that works on that manager's
// queue. Tests prepare rows first and then call show, because the pane counts while it is coming
// on screen.
class PersonalizationPaneTest : public sim::SimTest {
protected:
    void SetUp() override {
        manager = std::make_shared<DatabaseManager>();
        // The aliasing constructor yields a pointer to the queue that shares ownership of the
        // whole manager. The queue is a part of the manager, so a collector that outlives the
        // fixture's own pointer still keeps the queue's memory valid.
        collector =
            std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue()));
        // The scope sits in an optional so that it can be ended before the fixture is destroyed,
        // as TearDown and the test without a collector do.
        collectorScope.emplace(&TrainingDataCollector::install, collector);
    }
    // Pending work is run while the collector is still installed, then the settings are reset and
    // the collector is taken out, and a second run finishes whatever those steps queued. The
    // settings are shared by all tests in the process: a recording switch left on would break the
    // tests that expect it to start off.
    void TearDown() override {
        runtime.runUntilIdle();
        HistorySettings::trainingDataEnabled().reset();
        HistorySettings::strengthSetting().reset();
        TrainingDataCollector::keepUnacceptedInputs().reset();
        collectorScope.reset();
        runtime.runUntilIdle();
    }
    // Adds rows to those already there. The ids continue across calls through the counter, so a
    // second call in one test does not repeat an id, though the texts start again at "text 0".
    // With 0 rows it writes nothing.
    void seed(int rows) {
        manager->databaseQueue().write([&](Database& db) {
            for (int i = 0; i < rows; ++i) {
                UserInputRecord r;
                r.id = "row-" + std::to_string(seeded++);
                r.createdAt = Date::now();
                r.updatedAt = r.createdAt;
                r.appBundleIdentifier = "com.apple.mail";
                r.appProperties.bundleIdentifier = "com.apple.mail";
                r.textUpToCursor = "text " + std::to_string(i);
                insertRecord(db, r);
            }
        });
    }
    // Reads the table directly, so a test can tell what is stored from what the pane shows.
    std::int64_t rowsInDatabase() {
        return manager->databaseQueue().read([](Database& db) { return TrainingDataCollector::countAllInputs(db); });
    }
    // Returns the pane after its queued work has run, with the count already on screen. The caller
    // must hold the pointer for as long as it uses an inspector made from the view.
    std::shared_ptr<NSHostingView> show() {
        auto h = std::make_shared<NSHostingView>(AnyView(Pane{testing::settingsServices()}));
        h->setFrame(CGRect(0, 0, 760, 1600));
        h->update();
        runtime.runUntilIdle();
        return h;
    }
    int seeded = 0;
    std::shared_ptr<DatabaseManager> manager;
    std::shared_ptr<TrainingDataCollector> collector;
    std::optional<ScopedInstall<std::shared_ptr<TrainingDataCollector>>> collectorScope;
};

// The cases share one database and add up: 0 rows, then 1, then 1 + 1233 = 1234. An unknown count
// leaves the button enabled, since there may be texts to delete.
TEST_F(PersonalizationPaneTest, TheCountComesFromTheDatabaseAndOnlyZeroDisablesDeleting) {
    struct Case {
        int rows;
        bool breakTheTable;
        std::string text;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {0, false, "Nothing has been recorded yet.", false},
        {1, false, "1 text has been recorded so far.", true},
        {1233, false, "1234 texts have been recorded so far.", true},  // one more than before
        {0, true, "The number of recorded texts could not be read.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        seed(c.rows);
        // A new sink for each case keeps an earlier case's entries out of the check below. It is
        // installed before the table is broken and the pane counts, so the failed read is caught.
        auto log = std::make_shared<RecordingLogSink>();
        ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, log};
        if (c.breakTheTable) {
            // Renaming the table makes the count's query fail while the database stays open. The
            // name is not restored, so this case has to stay last: a later one could neither
            // insert rows nor count them.
            manager->databaseQueue().write([](Database& db) { db.execute("ALTER TABLE user_inputs RENAME TO gone"); });
        }
        auto h = show();
        ViewInspector inspector(*h);
        EXPECT_NO_THROW(inspector.find(c.text)) << inspector.dump();
        EXPECT_EQ(inspector.button("Delete All…").record().enabled, c.enabled);
        bool loggedError = false;
        for (const auto& e : log->entries()) loggedError = loggedError || e.type == OSLogType::error;
        EXPECT_EQ(loggedError, c.breakTheTable);
    }
}

TEST_F(PersonalizationPaneTest, WithoutACollectorNothingIsRecordedAndNothingCanBeDeleted) {
    // The fixture's install is ended before the null one begins. TearDown resets the same optional
    // again, which does nothing once it is empty.
    collectorScope.reset();
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> none{&TrainingDataCollector::install, nullptr};
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("Nothing has been recorded yet."));
    EXPECT_FALSE(inspector.button("Delete All…").record().enabled);
}

TEST_F(PersonalizationPaneTest, DeletingAllEmptiesTheDatabaseAndTheDialogNamesTheCountAndTheSync) {
    // Each pass deletes what it seeded, so the second also starts from an empty table and its
    // message again names 3.
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        seed(3);
        ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> coordinator{&CloudSyncCoordinator::install,
                                                                         std::make_shared<SyncSwitch>(sync)};
        auto h = show();
        ViewInspector inspector(*h);
        inspector.button("Delete All…").tap();
        runtime.runUntilIdle();
        ASSERT_TRUE(inspector.isPresentingDialog());
        const auto dialog = inspector.presentedDialog();
        EXPECT_EQ(dialog.presentation().title, "Delete All Recorded Texts");
        EXPECT_EQ(dialog.presentation().message, Pane::deleteConfirmationMessage(3, sync));
        EXPECT_EQ(dialog.buttonTitles(), (std::vector<std::string>{"Delete All", "Cancel"}));
        dialog.press("Delete All");
        runtime.runUntilIdle();
        EXPECT_EQ(rowsInDatabase(), 0);
        EXPECT_NO_THROW(inspector.find("Nothing has been recorded yet."));
        EXPECT_FALSE(inspector.isPresentingDialog());
    }
}

TEST_F(PersonalizationPaneTest, AFailedDeletionShowsTheAlertAndKeepsTheCount) {
    seed(2);
    // The database refuses every deletion of a recorded text.
    manager->databaseQueue().write([](Database& db) {
        // The trigger aborts the statement at the first row, and SQLite then undoes that
        // statement, so both rows remain. It also fires for a DELETE without a WHERE clause,
        // because SQLite gives up its shortcut for clearing a table when the table has a trigger.
        db.execute("CREATE TRIGGER refuse BEFORE DELETE ON user_inputs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto h = show();
    ViewInspector inspector(*h);
    inspector.button("Delete All…").tap();
    runtime.runUntilIdle();
    inspector.presentedDialog().press("Delete All");
    runtime.runUntilIdle();
    EXPECT_EQ(rowsInDatabase(), 2);
    const auto alert = inspector.presentedAlert();
    ASSERT_TRUE(alert) << inspector.dump();
    EXPECT_EQ(alert->title(), "Error Deleting Recorded Texts");
    // Searching backwards from position 0 can match at the very start only, so this checks the
    // prefix. The next check shows that the database's own reason, the trigger's "refused",
    // reaches the user.
    EXPECT_EQ(alert->message().rfind("Failed to delete recorded texts: ", 0), 0u) << alert->message();
    EXPECT_NE(alert->message().find("refused"), std::string::npos);
    EXPECT_NO_THROW(inspector.find("2 texts have been recorded so far."));
    alert->press("OK");
    runtime.runUntilIdle();
    EXPECT_FALSE(inspector.presentedAlert());
    EXPECT_NO_THROW(inspector.find("2 texts have been recorded so far."));
}

TEST_F(PersonalizationPaneTest, AnUnknownCountStillDeletesWithAMessageWithoutANumber) {
    seed(2);
    // The table is away while the pane counts, and back before the deletion.
    manager->databaseQueue().write([](Database& db) { db.execute("ALTER TABLE user_inputs RENAME TO kept"); });
    auto log = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, log};
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("The number of recorded texts could not be read."));
    // Restoring the name does not make the pane count again. It still holds none when the button
    // is tapped, hence the message without a number, while the deletion finds the table and both
    // rows.
    manager->databaseQueue().write([](Database& db) { db.execute("ALTER TABLE kept RENAME TO user_inputs"); });
    inspector.button("Delete All…").tap();
    runtime.runUntilIdle();
    EXPECT_EQ(inspector.presentedDialog().presentation().message,
              "This will permanently delete all recorded texts. This action cannot be undone.");
    inspector.presentedDialog().press("Delete All");
    runtime.runUntilIdle();
    EXPECT_EQ(rowsInDatabase(), 0);
    EXPECT_NO_THROW(inspector.find("Nothing has been recorded yet."));
}

// The observer takes a strength but its value is the raw number: light shows as position 2, and
// sliding to 5 stores 50. The result is read from the observer, from the preferences and as a
// strength, so the three must agree.
TEST_F(PersonalizationPaneTest, TheSliderShowsTheStoredStrengthAndWritesTheRawValueAtOnce) {
    HistorySettings::strengthSetting().setValue(PersonalizationStrength::light);
    // The slider is disabled while recording is off, so recording is turned on before the pane is
    // shown.
    HistorySettings::trainingDataEnabled().setValue(true);
    auto h = show();
    ViewInspector inspector(*h);
    auto slider = inspector.slider("Personalize word choice");
    // A cast to a reference throws when the view is of another type, so a different control fails
    // the test here.
    EXPECT_EQ(dynamic_cast<const NSSlider&>(slider.view()).doubleValue(), 2);
    EXPECT_EQ(dynamic_cast<const NSSlider&>(slider.view()).numberOfTickMarks(), 6);
    slider.slide(5);
    EXPECT_EQ(HistorySettings::strengthSetting().value(), 50);
    EXPECT_EQ(
        MainAppPreferences::sharedInstance().storedValue<std::int64_t>(HistoryPreferenceKeys::personalizationStrength),
        50);
    EXPECT_EQ(HistorySettings::strength(), PersonalizationStrength::max);
}

// Recording is not set here, so the test relies on its default of off. It follows one count
// through the switch: 4 on screen, 5 after turning on, and still 5 after turning off.
TEST_F(PersonalizationPaneTest, WhileRecordingIsOffTheDependentRowsAreDimmedAndKeepTheirValues) {
    TrainingDataCollector::keepUnacceptedInputs().setValue(false);
    HistorySettings::strengthSetting().setValue(PersonalizationStrength::subtle);
    seed(4);
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_FALSE(inspector.toggle("Record text even when you accept no suggestion").record().enabled);
    EXPECT_FALSE(inspector.slider("Personalize word choice").record().enabled);
    EXPECT_TRUE(inspector.button("Delete All…").record().enabled) << "the data can go while recording is off";
    EXPECT_NO_THROW(inspector.find("4 texts have been recorded so far."));

    // Recorded meanwhile: the count is read again only when recording turns on.
    seed(0);
    // This row goes in behind the pane's back under an id of its own, so that it can be removed by
    // name further down. The update that follows redraws the pane and must still show 4.
    manager->databaseQueue().write([](Database& db) {
        UserInputRecord r;
        r.id = "late";
        r.createdAt = Date::now();
        r.updatedAt = r.createdAt;
        r.textUpToCursor = "late";
        insertRecord(db, r);
    });
    h->update();
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("4 texts have been recorded so far."));
    inspector.toggle("Record your writing for personalization").set(true);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("5 texts have been recorded so far."));
    EXPECT_TRUE(inspector.toggle("Record text even when you accept no suggestion").record().enabled);
    // Being dimmed must not alter a setting: the switch is still off, and subtle is still stored
    // as its raw value 10.
    EXPECT_FALSE(TrainingDataCollector::keepUnacceptedInputs().value());
    EXPECT_EQ(HistorySettings::strengthSetting().value(), 10);

    // The table is back to 4 rows while the pane shows 5. A recount on switching off would
    // therefore show as 4.
    manager->databaseQueue().write([](Database& db) { db.execute("DELETE FROM user_inputs WHERE id = 'late'"); });
    inspector.toggle("Record your writing for personalization").set(false);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("5 texts have been recorded so far.")) << "switching off leaves the count";
    EXPECT_FALSE(HistorySettings::trainingDataEnabled().value());
}

TEST_F(PersonalizationPaneTest, TheSwitchRebuildsTheCompletionManagerBothWaysAndALinkCannotThrowIt) {
    auto h = show();
    ViewInspector inspector(*h);
    auto& repository = ModelRepository::shared();
    // Recording starts off, so setting it on and then off makes both passes a real change. The
    // model name is cleared before each, so a name found afterwards comes from that pass.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        repository.lastInstantiatedModelName.reset();
        inspector.toggle("Record your writing for personalization").set(on);
        runtime.runUntilIdle();
        EXPECT_EQ(HistorySettings::trainingDataEnabled().value(), on);
        EXPECT_TRUE(repository.lastInstantiatedModelName) << "the manager was set up again";
    }
    // The pane is the switch's one writer: a link that would turn recording on is refused.
    repository.lastInstantiatedModelName.reset();
    // The handler returns true although the setting stays as it was, so its result does not show
    // that a value was written. The loop above ended with recording off, which means an accepted
    // link would be visible in the checks below.
    EXPECT_TRUE(UpdatePreferenceFromURLCommand::handle(
        "quillet://setPreference/main/" + std::string(PromptPreferenceKeys::trainingDataEnabled) + "/bool/true"));
    runtime.runUntilIdle();
    EXPECT_FALSE(HistorySettings::trainingDataEnabled().value());
    EXPECT_FALSE(repository.lastInstantiatedModelName);
}

}  // namespace
}  // namespace quillet
