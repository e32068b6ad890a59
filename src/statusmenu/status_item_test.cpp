#include "statusmenu/status_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "attention/attention_issue.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "models/model_download_task.h"
#include "models/model_preference_keys.h"
#include "overlays/overlay_preference_keys.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/cf_type.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "screencontext/screen_context_preference_keys.h"
#include "statusmenu/status_item_day_refresh.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

using DayRecord = CompletionStats::DayRecord;

struct ChosenAction {
    std::string action;
    std::string title;
    std::int64_t tag = 0;
    bool hasObject = false;
    friend bool operator==(const ChosenAction&, const ChosenAction&) = default;
};

class RecordingActions final : public StatusMenuActions {
public:
    void perform(std::string_view action, NSMenuItem& item) override {
        chosen.push_back({std::string(action), item.title, item.tag, item.representedObject.has_value()});
    }
    std::vector<ChosenAction> chosen;
};

class CountingSync final : public CloudSyncCoordinator {
public:
    void requestPump(bool) override {}
    Task<void> refreshPauseReason() override {
        ++refreshes;
        co_return;
    }
    std::optional<SyncPauseReason> visiblePauseReason() const override { return reason; }
    int refreshes = 0;
    std::optional<SyncPauseReason> reason;
};

class FixedDownload final : public ModelDownloadTask {
public:
    explicit FixedDownload(double fraction) : fraction_(fraction) {}
    double fractionCompleted() const override { return fraction_; }

private:
    double fraction_;
};

std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "word ";
    return text;
}

DayRecord dayWith(std::int64_t shortWords, std::int64_t longWords) {
    DayRecord day;
    day.shortCompletions.wordCountTotal = shortWords;
    day.longCompletions.wordCountTotal = longWords;
    return day;
}

// No attention issue: trusted, the model's file there, clipboard context on, inline prediction
// off. The repository's status item is shown with the application's hooks.
class StatusItemTest : public sim::SimTest {
protected:
    void SetUp() override {
        repository.setModelsDirectoryPath(sim.home());
        repository.setDefaultModel(model);
        std::ofstream(sim.home() / model.fileName()) << "gguf";
        UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
        prefs().setBool(true, ScreenContextPreferenceKeys::pasteboardContextEnabled);
        runtime.runUntilIdle();
    }
    void TearDown() override {
        repository.setModelsDirectoryPath(sim.home() / "none");
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        // The bar keeps its items for the process's life: hidden, this one stays out of renders.
        if (repository.statusItem) repository.statusItem->isVisible = false;
        repository.statusItem.reset();
        repository.downloadTask.reset();
        repository.applyGlobalDisable(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        UserDefaults::global().removeObjectForKey("NSAutomaticInlinePredictionEnabled");
        for (const auto key :
             {ScreenContextPreferenceKeys::pasteboardContextEnabled, ModelPreferenceKeys::showWordCountInMenuBar,
              ModelPreferenceKeys::alternateIcon, OverlayPreferenceKeys::accessoryButtonEnabled}) {
            prefs().removeValue(key);
        }
        runtime.runUntilIdle();
    }
    static const PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }
    void set(std::string_view key, bool value) {
        prefs().setBool(value, key);
        runtime.runUntilIdle();
    }
    NSStatusBarButton& button() { return repository.statusItem->button(); }
    std::string menuDump(const std::optional<DayRecord>& today, const StatusMenuInputs& inputs = {}) {
        return testing::dumpMenu(*buildStatusMenu(repository, today, inputs));
    }

    ModelRepository& repository = ModelRepository::shared();
    const ModelSpec model{.identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    ScopedInstall<ModelRepository::StatusItemHooks> hooks{&ModelRepository::installStatusItemHooks, statusItemHooks()};
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker,
        [](const ModelSpec& modelInfo, std::int64_t length) -> std::shared_ptr<CompletionManager> {
            return std::make_shared<CompletionManager>(modelInfo, length);
        }};
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    ScopedInstall<std::shared_ptr<StatusMenuActions>> installedActions{&StatusMenuActions::install, actions};
};

// Each step: what the button shows afterwards and how many writes it took.
TEST_F(StatusItemTest, TheRefreshWritesOnlyWhatChanged) {
    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installedStatistics{
        &CompletionStatsRepository::install, statistics};
    const auto icon = NSImage::named("StatusItemIcon");
    const auto alternative = NSImage::named("StatusItemIconAlt");
    ASSERT_TRUE(icon);
    ASSERT_TRUE(alternative);

    repository.showStatusItem();
    ASSERT_TRUE(repository.statusItem);
    EXPECT_TRUE(button().appearsDisabled()) << "no manager";
    EXPECT_EQ(button().image(), icon);
    EXPECT_EQ(button().title(), "");

    struct Step {
        const char* name;
        std::function<void()> change;
        bool dimmed;
        std::string title;
        std::optional<NSImage> image;
        int writes;
    };
    const Date inAMinute = Date::now().addingTimeInterval(60);
    for (const Step& step : std::vector<Step>{
             {"the same state again", [&] { repository.updateStatusItemButton(); }, true, "", icon, 0},
             {"a manager", [&] { ASSERT_TRUE(repository.resetCompletionManager()); }, false, "", icon, 1},
             {"a global pause", [&] { repository.applyGlobalDisable(inAMinute); }, true, "", icon, 1},
             {"the pause expired",
              [&] {
                  runtime.advance(std::chrono::seconds(61));
                  runtime.runUntilIdle();
              },
              false, "", icon, 1},
             {"42 words today", [&] { statistics->recordAcceptedCompletion(words(42), false); }, false, "42", icon, 1},
             // Not observed: it shows at the next refresh.
             {"the word count hidden", [&] { set(ModelPreferenceKeys::showWordCountInMenuBar, false); }, false, "42",
              icon, 0},
             {"refreshed while hidden", [&] { repository.updateStatusItemButton(); }, false, "", icon, 1},
             {"the alternative icon chosen", [&] { set(ModelPreferenceKeys::alternateIcon, true); }, false, "", icon,
              0},
             {"the next refresh", [&] { repository.updateStatusItemButton(); }, false, "", alternative, 1},
         }) {
        SCOPED_TRACE(step.name);
        const int before = button().propertyWrites();
        step.change();
        EXPECT_EQ(button().appearsDisabled(), step.dimmed);
        EXPECT_EQ(button().title(), step.title);
        EXPECT_EQ(button().image(), step.image);
        EXPECT_EQ(button().propertyWrites() - before, step.writes);
    }
}

TEST_F(StatusItemTest, NoWordsTodayLeavesTheTitleEmpty) {
    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installedStatistics{
        &CompletionStatsRepository::install, statistics};
    repository.showStatusItem();
    EXPECT_EQ(button().title(), "");
    EXPECT_EQ(wordsSavedToday(dayWith(0, 0)), 0);
    EXPECT_EQ(wordsSavedToday(dayWith(30, 12)), 42);
    EXPECT_EQ(wordsSavedToday(std::nullopt), 0);
    // The two halves' sum stops at the end of the range instead of wrapping below zero.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(wordsSavedToday(dayWith(most, 1)), most);
    EXPECT_EQ(wordsSavedToday(dayWith(most - 5, most)), most);
}

// The word count is today's: at local midnight the title goes without a completion or a click,
// also when the clock jumps past midnight or the machine sleeps through it.
TEST_F(StatusItemTest, AtMidnightTheCountOfTheDayBeforeLeavesTheMenuBar) {
    sim.system().setTimeZone("Europe/Berlin");
    // 2025-01-06 23:59:30 in Berlin.
    const double lateEvening = ManualRuntime::kInitialSecondsSince1970 + 14 * 3600 - 30;
    runtime.setWallClock(lateEvening);
    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installedStatistics{
        &CompletionStatsRepository::install, statistics};
    const StatusItemDayRefresh dayRefresh;
    repository.showStatusItem();
    statistics->recordAcceptedCompletion("one two three", false);
    ASSERT_EQ(button().title(), "3");
    runtime.advance(std::chrono::seconds(29));
    EXPECT_EQ(button().title(), "3");
    runtime.advance(std::chrono::seconds(2));
    EXPECT_EQ(button().title(), "") << "a new day, no words yet";

    // The next evening's words, then a clock set a day ahead: the refresh is due at once.
    statistics->recordAcceptedCompletion("four five", false);
    ASSERT_EQ(button().title(), "2");
    runtime.setWallClock(lateEvening + 2 * 86400);
    runtime.runUntilIdle();
    EXPECT_EQ(button().title(), "");

    // Asleep through the next midnight: the refresh runs at the wake.
    statistics->recordAcceptedCompletion("six", false);
    ASSERT_EQ(button().title(), "1");
    runtime.simulateSleep(std::chrono::hours(24));
    runtime.runUntilIdle();
    EXPECT_EQ(button().title(), "");
}

TEST_F(StatusItemTest, TheMenuKeepsItsSeparatorsAndItemsByState) {
    const std::string appItems =
        "Quillet Settings [⌘,]\n"
        "Contact Support\n"
        "Visit Quillet Website\n"
        "Check for Updates\n"
        "---\n"
        "Quit Quillet [⌘q]\n";
    // Nothing above the completions section: no separator before it.
    EXPECT_EQ(menuDump(std::nullopt), "---\n" + appItems);
    EXPECT_EQ(menuDump(dayWith(0, 0)), "---\n" + appItems) << "no words: no A or B";

    set(ModelPreferenceKeys::showWordCountInMenuBar, false);
    EXPECT_EQ(menuDump(dayWith(30, 12)),
              "Words saved today: 42 disabled\n"
              "Show Word Count in Menu Bar\n"
              "---\n"
              "---\n" +
                  appItems);
    set(ModelPreferenceKeys::showWordCountInMenuBar, true);
    EXPECT_NE(menuDump(dayWith(30, 12)).find("✓ Show Word Count in Menu Bar\n"), std::string::npos);

    repository.downloadTask = std::make_shared<FixedDownload>(0.437);
    EXPECT_EQ(menuDump(std::nullopt), "Model download progress: 43 % disabled\n---\n---\n" + appItems);
    repository.downloadTask.reset();

    set(OverlayPreferenceKeys::accessoryButtonEnabled, false);
    EXPECT_EQ(menuDump(std::nullopt), "Show Accessory Button Again\n---\n" + appItems);
}

TEST_F(StatusItemTest, AttentionItemsComeFirstWithTheirResolution) {
    sim.desktop().permissions().accessibility = false;
    const auto sync = std::make_shared<CountingSync>();
    sync->reason = SyncPauseReason{SyncPauseReason::Error{"private detail"}};
    const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installedSync{&CloudSyncCoordinator::install, sync};
    const auto menu = buildStatusMenu(repository, dayWith(5, 0), {});
    EXPECT_EQ(testing::dumpMenu(*menu),
              "Quillet needs Accessibility permission… object image exclamationmark.triangle.fill\n"
              "Sync has been stopped for a while… object image exclamationmark.icloud\n"
              "---\n"
              "Words saved today: 5 disabled\n"
              "✓ Show Word Count in Menu Bar\n"
              "---\n"
              "---\n"
              "Quillet Settings [⌘,]\n"
              "Contact Support\n"
              "Visit Quillet Website\n"
              "Check for Updates\n"
              "---\n"
              "Quit Quillet [⌘q]\n");
    EXPECT_EQ(std::any_cast<AttentionIssue::Resolution>(menu->items()[0]->representedObject),
              AttentionIssue::Resolution::openSettings(PaneIdentifier::setup));
}

TEST_F(StatusItemTest, TheDomainComesFromTheContextOrTheFrontWindowsPage) {
    auto& browser = sim.desktop().launch({.bundleIdentifier = "com.example.Browser", .name = "Browser"});
    auto& window = browser.addWindow({.title = "Page", .frame = {0, 30, 1200, 800}});
    auto& page = window.addScrollArea().addWebArea("https://WWW.Example.ORG/a");
    sim.desktop().activate(browser);
    runtime.runUntilIdle();
    const auto front = statusMenuFrontApplication(std::nullopt);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier(), browser.pid());

    struct Case {
        const char* url;
        std::optional<std::string> domain;
    };
    for (const Case& c : std::vector<Case>{{"https://WWW.Example.ORG/a", "example.org"},
                                           {"https://www2.example.org/", "www2.example.org"},
                                           {"https://www.www.example.org/", "www.example.org"},
                                           {"file:///tmp/a.html", std::nullopt},
                                           {"http://exa mple.com:port/", std::nullopt}}) {
        SCOPED_TRACE(c.url);
        page.setAttribute(NSAccessibilityURLAttribute, CFType(std::string(c.url)));
        EXPECT_EQ(statusMenuDomain(front, std::nullopt), c.domain);
    }

    // The context's domain wins, and nothing of the application is read then.
    ContextAppProperties properties;
    properties.bundleIdentifier = "com.example.Browser";
    properties.pid = browser.pid();
    properties.url = "https://news.example.com/";
    const int reads = sim.desktop().readCount(browser.pid());
    EXPECT_EQ(statusMenuDomain(statusMenuFrontApplication(properties), properties), "news.example.com");
    EXPECT_EQ(sim.desktop().readCount(browser.pid()), reads);
}

TEST_F(StatusItemTest, TheExcludedApplicationsAreNeverRead) {
    for (const char* identifier : {"com.apple.FinalCutApp", "com.apple.FinalCut", "com.apple.FinalCutTrial"}) {
        SCOPED_TRACE(identifier);
        auto& editor = sim.desktop().launch({.bundleIdentifier = identifier, .name = "Final Cut"});
        editor.addWindow({.title = "Project", .frame = {0, 30, 800, 600}})
            .addScrollArea()
            .addWebArea("https://example.org/");
        sim.desktop().activate(editor);
        runtime.runUntilIdle();
        const int reads = sim.desktop().readCount(editor.pid());
        EXPECT_EQ(statusMenuDomain(statusMenuFrontApplication(std::nullopt), std::nullopt), std::nullopt);
        EXPECT_EQ(sim.desktop().readCount(editor.pid()), reads);
    }
}

// A click with either button: the manager's pause fields, the awaited pause reason, the menu,
// the chosen item's action with its item, then the statistics saved.
TEST_F(StatusItemTest, AClickShowsTheMenuAndSavesTheStatisticsAfterItClosed) {
    const std::filesystem::path file = sim.home() / "completionStats.json";
    const auto statistics = CompletionStatsRepository::make(file);
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installedStatistics{
        &CompletionStatsRepository::install, statistics};
    const auto sync = std::make_shared<CountingSync>();
    const ScopedInstall<std::shared_ptr<CloudSyncCoordinator>> installedSync{&CloudSyncCoordinator::install, sync};
    repository.showStatusItem();
    ASSERT_TRUE(repository.resetCompletionManager());
    const Date until = Date::now().addingTimeInterval(600);
    repository.completionManager()->allCompletionsDisabledUntil.exchange(until);
    statistics->recordAcceptedCompletion(words(3), false);
    ASSERT_FALSE(std::filesystem::exists(file)) << "the delayed save has not run";

    std::vector<std::string> menus;
    sim.modal().onMenu([&](const NSMenu& menu) -> std::optional<std::string> {
        menus.push_back(testing::dumpMenu(menu));
        if (menus.size() == 1) {
            EXPECT_FALSE(std::filesystem::exists(file)) << "saved only once the menu closed";
        }
        return "Quillet Settings";
    });
    for (const std::uint64_t mouse : {NSEventMaskLeftMouseUp, NSEventMaskRightMouseUp}) {
        EXPECT_TRUE(sim.desktop().mouse().clickStatusItem(*repository.statusItem, mouse));
        runtime.runUntilIdle();
    }
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0], menus[1]) << "a right click acts like a left one";
    EXPECT_EQ(menus[0],
              "Words saved today: 3 disabled\n"
              "✓ Show Word Count in Menu Bar\n"
              "---\n"
              "Completions disabled for the next 10 minutes disabled\n"
              "Resume Completions\n"
              "---\n"
              "---\n"
              "Quillet Settings [⌘,]\n"
              "Contact Support\n"
              "Visit Quillet Website\n"
              "Check for Updates\n"
              "---\n"
              "Quit Quillet [⌘q]\n");
    EXPECT_EQ(sync->refreshes, 2);
    EXPECT_TRUE(repository.completionsDisabledGlobally()) << "the manager's pause re-applied";
    EXPECT_TRUE(button().appearsDisabled());
    EXPECT_EQ(actions->chosen, (std::vector<ChosenAction>(2, {"openSettings:", "Quillet Settings", 0, false})));
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace quillet
