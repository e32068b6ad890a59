// Changing the overrides while a field is being typed in, on the simulated desktop: a confirmed
// link turns completions off for the application in front, or for the page it shows, and the
// field in use follows at once, with no refocus either way; a link that stops recording drops
// what the typing history held of the field.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/events/key_codes.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/set_override_url_command.h"
#include "storage/sqlite/record.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr const char kLine[] = "Dear Ann, thanks for the quick reply";

class OverrideChangeScenarioTest : public testing::AcceptDesktopTest {
protected:
    // Keys typed along the suggestion keep it: the key handler starts no decode of its own.
    OverrideChangeScenarioTest() { script({kLine}); }
    ~OverrideChangeScenarioTest() override {
        for (const std::string& target : targets_) AppOverridesStore::shared().deleteOverrides(target);
        runtime.runUntilIdle();
    }

    // Follows the setOverride link, the person choosing Apply.
    void follow(const std::string& target, const std::string& setting, const std::string& value) {
        targets_.push_back(target);
        sim.modal().queueAnswer("Apply");
        sim.modal().queueAnswer("OK");
        EXPECT_TRUE(handleSetOverrideURL("quillet://setOverride/" + target + "/" + setting + "/" + value));
        settle();
    }

    // A browser's page at the address with a text area holding `text`, handed to the manager
    // as openField hands the editor's.
    sim::SimElement& openPageField(const std::string& url, const std::string& text, const std::string& firstKey) {
        sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
        sim::SimWindow& window = browser.addWindow({.title = "Compose", .frame = {0, 30, 1000, 700}});
        sim::SimElement& page = window.addWebArea(url, CGRect{0, 60, 1000, 640});
        sim::SimElement& opened = page.addTextArea({.frame = CGRect{0, 100, 800, 500}, .text = text});
        sim.desktop().activate(browser);
        browser.focus(opened);
        runtime.runUntilIdle();
        onActor([this] { manager->start(); });
        runtime.advance(1s);
        opened.text()->type(firstKey);
        settle();
        return opened;
    }

    // A suggestion shown; the link turns completions off for `target`; ten keys and an accept
    // press meet no suggestion, no cycle and no decode; the link that removes the setting brings
    // suggestions back at the next key.
    void turnOffTypeAcceptTurnOn(sim::SimElement& field, const std::string& target) {
        typeKeys("t");
        ASSERT_EQ(shown(), std::optional<std::string>("hanks for the quick reply"));
        ASSERT_TRUE(acceptable());

        follow(target, "completionsDisabled", "true");
        EXPECT_FALSE(shown()) << "hidden at once";
        EXPECT_FALSE(acceptable());
        const int jobs = decodeJobs();
        const int cyclesBefore = cycles();
        int keysWithASuggestion = 0;
        for (const char key : std::string("hanks for ")) {
            typeKeys(std::string(1, key));
            if (shown() || acceptable()) ++keysWithASuggestion;
        }
        EXPECT_EQ(keysWithASuggestion, 0);
        acceptWhole();
        EXPECT_EQ(field.text()->text(), "Dear Ann, thanks for `") << "the accept key reaches the field as a key";
        EXPECT_EQ(decodeJobs(), jobs);
        EXPECT_EQ(cycles(), cyclesBefore);

        follow(target, "completionsDisabled", "delete");
        pressKey(kVK_Delete);
        EXPECT_EQ(shown(), std::optional<std::string>("the quick reply")) << "back at the next key, with no refocus";
        acceptWhole();
        EXPECT_EQ(field.text()->text(), kLine);
    }

private:
    std::vector<std::string> targets_;
};

TEST_F(OverrideChangeScenarioTest, CompletionsTurnedOffForTheApplicationInFront) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = openField("Dear Ann,", " ");
    turnOffTypeAcceptTurnOn(field, std::string("app:") + kEditor);
}

TEST_F(OverrideChangeScenarioTest, CompletionsTurnedOffForThePageInFront) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = openPageField("https://www.bank.example/compose", "Dear Ann,", " ");
    turnOffTypeAcceptTurnOn(field, "domain:bank.example");
}

TEST_F(OverrideChangeScenarioTest, RecordingStoppedForTheApplicationInFront) {
    ASSERT_TRUE(manager);
    const testing::ScopedSetting on(HistorySettings::trainingDataEnabled(), true);
    const auto database = std::make_shared<DatabaseManager>();
    const std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::create(database);
    const ScopedInstall installed(&TrainingDataCollector::install, collector);
    script({"Dear Ann, thanks for the notes. Talk soon"});
    sim::SimElement& field = openField("Dear Ann, thanks for the notes.", " ");
    typeKeys("Ta");
    ASSERT_NE(collector->currentSnapshot(), nullptr) << "the field is being recorded";

    follow(std::string("app:") + kEditor, "trainingDataCollectionDisabled", "true");
    EXPECT_EQ(collector->currentSnapshot(), nullptr) << "at once, not when the field is left";
    typeKeys("lk");
    EXPECT_EQ(shown(), std::optional<std::string>(" soon")) << "suggestions go on";
    acceptWhole();
    EXPECT_EQ(field.text()->text(), "Dear Ann, thanks for the notes. Talk soon");
    onActor([this] { manager->stopObservingFocusedElement(true); });
    const std::int64_t stored = database->databaseQueue().read(
        [](Database& db) { return db.fetchOneValue<std::int64_t>("SELECT COUNT(*) FROM user_inputs").value_or(0); });
    EXPECT_EQ(stored, 0);
}

}  // namespace
}  // namespace quillet
