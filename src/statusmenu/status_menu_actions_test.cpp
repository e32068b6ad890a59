// The status menu's actions on the manual runtime: items are chosen from the built section (or
// made as the section makes them), and what they write shows in the overrides, the completion
// manager's pause fields after its actor ran, the repository's global pause and the events.
#include "statusmenu/status_menu_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "attention/attention_issue.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "history/history_settings.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "screencontext/screen_context_preference_keys.h"
#include "statusmenu/status_menu_section.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

using Event = testing::RecordingAnalyticsAdapter::Event;
using Keys = ShortcutPreferenceKeys;

// The override store files the application as "app:com.example.Editor", while the pause map and
// the events use this bare identifier. A page is "domain:example.org" in all three, so the
// expected keys differ between the two kinds of target.
constexpr const char* kEditor = "com.example.Editor";
// Seconds, which the section turns into titles in minutes: 300 gives "For the next 5 minutes",
// 3600 gives "For the next 60 minutes" and -1 gives "Indefinitely". The paths passed to choose()
// depend on these values.
const std::vector<std::int64_t> kDefaultDurations = {300, 900, 3600, -1};

// Leaving out the attributes gives nullopt, not an empty map, so an action that sends none, such
// as enableCompletionsGlobally, is compared against exactly that.
Event event(std::string name, std::optional<AnalyticsAttributes> attributes = std::nullopt) {
    return {std::move(name), std::move(attributes), {}};
}

// The repository has a completion manager (without a model behind it) and shows its status
// item; the editor is in front, showing a page of example.org.
class StatusMenuActionsTest : public sim::SimTest {
protected:
    // The directory, the default model and its file must be in place before
    // resetCompletionManager(), whose result is asserted. The editor comes to the front before any
    // section is built, because choose() builds for the frontmost application.
    void SetUp() override {
        repository.setModelsDirectoryPath(sim.home());
        repository.setDefaultModel(model);
        // Four bytes are enough for this file, since the installed maker builds the manager from
        // the spec and the length alone.
        std::ofstream(sim.home() / model.fileName()) << "gguf";
        UserDefaults::global().setObject(false, "NSAutomaticInlinePredictionEnabled");
        prefs().setBool(true, ScreenContextPreferenceKeys::pasteboardContextEnabled);
        ASSERT_TRUE(repository.resetCompletionManager());
        repository.showStatusItem();
        sim.desktop().activate(editor);
        runtime.runUntilIdle();
        // Cleared last, after the runtime is idle, so that events sent while setting up can't
        // appear in a test's exact event list.
        analytics.recorder().clear();
    }
    // ModelRepository::shared(), the preferences and the override store outlive the fixture, so
    // whatever SetUp or a test changed in them is undone here by hand.
    void TearDown() override {
        repository.resetCompletionManager();
        // Resetting again with a directory that holds no model leaves the repository without a
        // completion manager; AnItemWithoutItsTargetDoesNothing asserts this result for the same
        // two calls.
        repository.setModelsDirectoryPath(sim.home() / "none");
        repository.resetCompletionManager();
        runtime.runUntilIdle();
        // The guard matters when SetUp stops at its ASSERT before showStatusItem(): GoogleTest
        // still runs TearDown then, with no item to hide.
        if (repository.statusItem) repository.statusItem->isVisible = false;
        repository.statusItem.reset();
        // A test may end while paused, as TheGlobalShortcutTreatsALapsedDateAsAPause does, and the
        // next one expects an undimmed item at its start.
        repository.applyGlobalDisable(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.hasActiveModel = false;
        UserDefaults::global().removeObjectForKey("NSAutomaticInlinePredictionEnabled");
        prefs().removeValue(ScreenContextPreferenceKeys::pasteboardContextEnabled);
        for (const auto key : {Keys::acceptFullCompletionShortcutKey, Keys::acceptNextWordShortcutKey}) {
            prefs().setValue<Bytes>(std::nullopt, key);
        }
        HistorySettings::trainingDataEnabled().reset();
        // These are the two keys the tests write overrides under. A test that uses another
        // application or page has to add its key here.
        for (const char* key : {"app:com.example.Editor", "domain:example.org"}) store().deleteOverrides(key);
        runtime.runUntilIdle();
    }
    static const PreferencesHolder& prefs() { return MainAppPreferences::sharedInstance(); }
    static AppOverridesStore& store() { return AppOverridesManager::shared().store(); }
    // An empty result means there is no entry at all, which differs from an entry whose fields are
    // unset. The Tab toggle test depends on that difference.
    static std::optional<AppOverrides> entry(const std::string& key) { return store().overrides(key); }
    // Dereferences without a check, so it may be called only while the repository has a manager.
    // AnItemWithoutItsTargetDoesNothing reads the pauses through it before taking the manager
    // away.
    CompletionManager& manager() { return *repository.completionManager(); }

    // Builds the section from the manager's pause state as a click reads it, and chooses the
    // item at the path; the completion-manager step has run when it returns.
    void choose(const std::vector<std::string>& path, const std::vector<std::int64_t>& durations = kDefaultDurations) {
        auto menu = std::make_shared<NSMenu>();
        // Read afresh on each call, so the items offered follow from what earlier calls changed:
        // after a timed pause of the editor, the next menu has "Resume Completions in Editor". The
        // page is fixed, so items for example.org can be chosen alongside the editor's.
        const CompletionsSectionState state{manager().allCompletionsDisabledUntil.value(),
                                            manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.value(),
                                            "example.org"};
        CompletionsSection(durations).add(NSWorkspace::shared().frontmostApplication(), *menu, state);
        const auto item = menu->choosableItem(path);
        // A failed ASSERT returns from choose() but not from the calling test, which carries on
        // without the action having run. The dumped menu shows which titles were really there.
        ASSERT_TRUE(item) << path.back() << " in\n" << testing::dumpMenu(*menu);
        // The action gets the item itself because the handler takes its target from the item's
        // represented object. It writes overrides at once, but the manager's pause fields change
        // in an actor task, hence the drain on the next line.
        item->action(*item);
        runtime.runUntilIdle();
    }
    // Takes the pause map's key, so the editor is passed without "app:". The date is returned as
    // stored, without comparing it to the present; an empty result means the target has no entry.
    std::optional<Date> pausedUntil(const std::string& target) {
        const auto paused = manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.value();
        const auto found = paused.find(target);
        if (found == paused.end()) return std::nullopt;
        return found->second;
    }
    // Empties the recorder as it reads, so each call gives just the events since the one before.
    // Comparing the whole vector therefore also catches an extra or repeated event.
    std::vector<Event> takeEvents() {
        auto events = analytics.recorder().events();
        analytics.recorder().clear();
        return events;
    }
    // Reads the button directly and needs the status item that SetUp shows.
    bool dimmed() { return repository.statusItem->button().appearsDisabled(); }

    ModelRepository& repository = ModelRepository::shared();
    const ModelSpec model{.identifier = "my-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .size = 10};
    // Members are constructed before SetUp and destroyed in reverse order after TearDown, so the
    // repository's resets in both still run with these hooks and the maker below installed.
    ScopedInstall<ModelRepository::StatusItemHooks> hooks{&ModelRepository::installStatusItemHooks, statusItemHooks()};
    ScopedInstall<ModelRepository::CompletionManagerMaker> maker{
        &ModelRepository::installCompletionManagerMaker,
        [](const ModelSpec& modelInfo, std::int64_t length) -> std::shared_ptr<CompletionManager> {
            return std::make_shared<CompletionManager>(modelInfo, length);
        }};
    testing::RecordedAnalytics analytics;
    // Installs the real handler for the whole test. Items chosen through the section and calls
    // through CompletionToggles::installed() both end up in it.
    StatusMenuActionsWiring wiring;
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Editor"});
};

// The steps share one fixture and their order matters: each pair first writes true, which makes
// the section offer the item that the second step chooses. "Enable Completions in Editor" can be
// found only because the step before it excluded the editor.
TEST_F(StatusMenuActionsTest, ExclusionsAndRecordingWriteExplicitOverridesAndTheirEvents) {
    HistorySettings::trainingDataEnabled().setValue(true);
    const std::string page = "domain:example.org";
    struct Step {
        std::vector<std::string> path;
        std::string key;
        // A pointer to member lets one loop check either override: exclusions look at
        // completionsDisabled, recording steps at trainingDataCollectionDisabled.
        std::optional<bool> AppOverrides::*field;
        std::optional<bool> value;
        Event sent;
    };
    const auto target = [](const std::string& t) { return AnalyticsAttributes{{"bundleIdentifier", t}}; };
    // Used for excludeApplication, the one action in this table that reports a duration. The
    // attribute is named "bundleIdentifier" even when the target is a page key.
    const auto withDuration = [](const std::string& t, std::int64_t d) {
        return AnalyticsAttributes{{"bundleIdentifier", t}, {"duration", d}};
    };
    for (const Step& step : std::vector<Step>{
             {{"Disable Completions in Editor", "Indefinitely"},
              "app:com.example.Editor",
              &AppOverrides::completionsDisabled,
              true,
              event("ModelRepository.excludeApplication", withDuration(kEditor, -1))},
             // An explicit false, not a removal: it wins over a default entry.
             {{"Enable Completions in Editor"},
              "app:com.example.Editor",
              &AppOverrides::completionsDisabled,
              false,
              event("ModelRepository.includeApplication", target(kEditor))},
             {{"Disable Completions on example.org", "Indefinitely"},
              page,
              &AppOverrides::completionsDisabled,
              true,
              event("ModelRepository.excludeApplication", withDuration(page, -1))},
             {{"Enable Completions on example.org"},
              page,
              &AppOverrides::completionsDisabled,
              false,
              event("ModelRepository.includeApplication", target(page))},
             {{"Recording Your Writing on example.org", "Stop Recording"},
              page,
              &AppOverrides::trainingDataCollectionDisabled,
              true,
              event("ModelRepository.disableTrainingDataCollection", target(page))},
             {{"Record Your Writing on example.org"},
              page,
              &AppOverrides::trainingDataCollectionDisabled,
              false,
              event("ModelRepository.enableTrainingDataCollection", target(page))},
             {{"Recording Your Writing in Editor", "Stop and Erase All Data"},
              "app:com.example.Editor",
              &AppOverrides::trainingDataCollectionDisabled,
              true,
              event("ModelRepository.disableAndEraseTrainingData", target(kEditor))},
             {{"Record Your Writing in Editor"},
              "app:com.example.Editor",
              &AppOverrides::trainingDataCollectionDisabled,
              false,
              event("ModelRepository.enableTrainingDataCollection", target(kEditor))},
         }) {
        SCOPED_TRACE(step.path.front());
        choose(step.path);
        const auto written = entry(step.key);
        ASSERT_TRUE(written);
        // Compares optionals, so a field that was merely removed would not pass for the expected
        // false.
        EXPECT_EQ((*written).*step.field, step.value);
        EXPECT_EQ(takeEvents(), std::vector<Event>{step.sent});
        EXPECT_FALSE(pausedUntil(kEditor)) << "an exclusion is no timed pause";
    }
}

TEST_F(StatusMenuActionsTest, ATimedPauseOfTheApplicationEndsByItsResumeItemOrItsDate) {
    // Taken before the choice and compared exactly afterwards, which works because the simulated
    // clock stands still while the runtime drains.
    const Date now = Date::now();
    choose({"Disable Completions in Editor", "For the next 5 minutes"});
    EXPECT_EQ(pausedUntil(kEditor), now.addingTimeInterval(300));
    EXPECT_FALSE(entry("app:com.example.Editor")) << "no override for a timed pause";
    EXPECT_EQ(takeEvents(), std::vector<Event>{event(
                                "ModelRepository.excludeApplication",
                                AnalyticsAttributes{{"bundleIdentifier", kEditor}, {"duration", std::int64_t{300}}})});

    // This item exists because choose() finds the pause from the first choice in the manager.
    // Resuming erases the map entry and leaves no date behind.
    choose({"Resume Completions in Editor"});
    EXPECT_FALSE(pausedUntil(kEditor));
    EXPECT_EQ(takeEvents(), std::vector<Event>{event("ModelRepository.enableCompletionsForApplication",
                                                     AnalyticsAttributes{{"bundleIdentifier", kEditor}})});

    // A page's pause is kept under its key; a second choice replaces the date.
    choose({"Disable Completions on example.org", "For the next 60 minutes"});
    choose({"Resume Completions on example.org"});
    const Date later = Date::now();
    // The expected date is the new time plus 900 seconds. Had anything of the 60-minute pause
    // survived, the result would be 3600 seconds ahead instead.
    choose({"Disable Completions on example.org", "For the next 15 minutes"});
    EXPECT_EQ(pausedUntil("domain:example.org"), later.addingTimeInterval(900));
}

// The boundary lies at 1, not at 0: a duration of 0 takes the same path as -1 and writes an
// override, where 300 would store a date in the pause map.
TEST_F(StatusMenuActionsTest, AZeroDurationExcludesItsTargetUntilIncluded) {
    struct Case {
        std::string title;
        std::string key;
    };
    for (const Case& c : std::vector<Case>{{"Disable Completions in Editor", "app:com.example.Editor"},
                                           {"Disable Completions on example.org", "domain:example.org"}}) {
        SCOPED_TRACE(c.key);
        choose({c.title, "Indefinitely"}, {0});
        ASSERT_TRUE(entry(c.key));
        EXPECT_EQ(entry(c.key)->completionsDisabled, true);
        EXPECT_TRUE(manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.value().empty());
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 1u);
        // The event carries the duration as chosen, so 0 is reported as 0 and is not turned into
        // -1.
        EXPECT_EQ(events[0].attributes->at("duration"), AnalyticsValue(std::int64_t{0}));
        store().deleteOverrides(c.key);
    }
}

TEST_F(StatusMenuActionsTest, GlobalPausesSetTheManagersDateAndTheRepositorysExpiry) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> durations;
        std::string item;
        double seconds;  // 0: until resumed
        bool expiry;
    };
    // The second case is a timed pause without a repository expiry: 172800 seconds gives the
    // manager a real date two days ahead, titled 2880 minutes, yet hasGlobalDisableExpiry() stays
    // false. An hour gets both, and the indefinite cases store distantFuture with no expiry.
    for (const Case& c : std::vector<Case>{
             {"an hour", kDefaultDurations, "For the next 60 minutes", 3600, true},
             {"two days", {172800}, "For the next 2880 minutes", 172800, false},
             {"indefinitely", kDefaultDurations, "Indefinitely", 0, false},
             {"a zero entry: indefinitely", {0}, "Indefinitely", 0, false},
         }) {
        SCOPED_TRACE(c.name);
        const Date now = Date::now();
        choose({"Disable Completions Globally", c.item}, c.durations);
        EXPECT_EQ(manager().allCompletionsDisabledUntil.value(),
                  c.seconds > 0 ? now.addingTimeInterval(c.seconds) : Date::distantFuture());
        EXPECT_TRUE(repository.completionsDisabledGlobally());
        EXPECT_TRUE(dimmed());
        EXPECT_EQ(repository.hasGlobalDisableExpiry(), c.expiry);
        // Drained here so that the check after resuming sees the resume event alone.
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "ModelRepository.disableCompletionsGlobally");

        if (c.expiry) {
            // Simulated time moves in two steps to pin down the delay: at 3600 seconds the date is
            // reached and the item is still dimmed, and at 3600.5 the expiry has run and cleared
            // the repository's pause.
            runtime.advance(std::chrono::seconds(3600));
            runtime.runUntilIdle();
            EXPECT_TRUE(dimmed()) << "the expiry comes half a second after the date";
            runtime.advance(std::chrono::milliseconds(500));
            runtime.runUntilIdle();
            EXPECT_FALSE(dimmed());
            EXPECT_FALSE(repository.completionsDisabledGlobally());
            // Clears the manager's date by hand, so the next case starts without a lapsed one
            // whatever the expiry left there.
            manager().allCompletionsDisabledUntil.exchange(std::nullopt);
            continue;
        }
        // The title depends on the kind of pause: one with an end offers "Resume Completions", an
        // indefinite one "Enable Completions". Both run the same action, as the single expected
        // event shows.
        choose({c.seconds > 0 ? "Resume Completions" : "Enable Completions"});
        EXPECT_EQ(manager().allCompletionsDisabledUntil.value(), std::nullopt);
        EXPECT_FALSE(dimmed());
        EXPECT_EQ(takeEvents(), std::vector<Event>{event("ModelRepository.enableCompletionsGlobally")});
    }
}

TEST_F(StatusMenuActionsTest, TheGlobalShortcutTreatsALapsedDateAsAPause) {
    // Ten seconds in the past. A toggle that compared the date with the present would find no
    // pause and disable; the expected "enable" shows that the mere presence of a date decides.
    manager().allCompletionsDisabledUntil.exchange(Date::now().addingTimeInterval(-10));
    const auto toggles = CompletionToggles::installed();
    ASSERT_TRUE(toggles);
    const auto toggled = [](const char* action) {
        return event("ModelRepository.toggleCompletionsGlobally",
                     AnalyticsAttributes{{"action", action}, {"source", "shortcut"}});
    };

    toggles->toggleCompletionsGlobally();
    runtime.runUntilIdle();
    EXPECT_EQ(manager().allCompletionsDisabledUntil.value(), std::nullopt);
    EXPECT_EQ(takeEvents(), std::vector<Event>{toggled("enable")});
    EXPECT_FALSE(dimmed());

    // With the date now gone, the same call goes the other way and stores distantFuture. A pause
    // without an end gets no expiry in the repository.
    toggles->toggleCompletionsGlobally();
    runtime.runUntilIdle();
    EXPECT_EQ(manager().allCompletionsDisabledUntil.value(), Date::distantFuture());
    EXPECT_EQ(takeEvents(), std::vector<Event>{toggled("disable")});
    EXPECT_TRUE(repository.completionsDisabledGlobally());
    EXPECT_TRUE(dimmed());
    EXPECT_FALSE(repository.hasGlobalDisableExpiry());
}

// The toggle sends its own event first and then runs the matching menu action, which sends its
// own, so each case expects two events in that order.
TEST_F(StatusMenuActionsTest, TheApplicationShortcutRunsTheMenuActionThatFits) {
    const auto toggled = [](const char* action) {
        return event("ModelRepository.toggleCompletionsForCurrentApp",
                     AnalyticsAttributes{{"action", action}, {"source", "shortcut"}});
    };
    const AnalyticsAttributes editorTarget{{"bundleIdentifier", kEditor}};
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::int64_t duration;
        std::vector<Event> events;
        // What completionsDisabled should hold afterwards. No value covers both a missing entry
        // and an entry without the field, which the check below folds together.
        std::optional<bool> excluded;
        std::optional<double> pausedFor;
    };
    for (const Case& c : std::vector<Case>{
             {"in an active application: paused for the duration",
              [] {},
              300,
              {toggled("disable"),
               event("ModelRepository.excludeApplication",
                     AnalyticsAttributes{{"bundleIdentifier", kEditor}, {"duration", std::int64_t{300}}})},
              std::nullopt,
              300},
             {"a negative duration excludes",
              [] {},
              -1,
              {toggled("disable"),
               event("ModelRepository.excludeApplication",
                     AnalyticsAttributes{{"bundleIdentifier", kEditor}, {"duration", std::int64_t{-1}}})},
              true,
              std::nullopt},
             {"in an excluded application: included",
              [] { AppOverridesManager::shared().setAppBoolOverride("completionsDisabled", true, kEditor); },
              300,
              {toggled("enable"), event("ModelRepository.includeApplication", editorTarget)},
              false,
              std::nullopt},
             {"in a paused application: resumed",
              [this] {
                  // Changes the map under its lock and puts the date 100 seconds ahead, so the
                  // pause is still running when the shortcut fires. The 300 passed to the toggle
                  // plays no part in resuming: the pause is gone afterwards and the event has no
                  // duration.
                  manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
                      [](auto& paused) { paused[kEditor] = Date::now().addingTimeInterval(100); });
              },
              300,
              {toggled("enable"), event("ModelRepository.enableCompletionsForApplication", editorTarget)},
              std::nullopt,
              std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        const Date now = Date::now();
        c.setUp();
        CompletionToggles::installed()->toggleCompletionsForCurrentApp(c.duration);
        runtime.runUntilIdle();
        EXPECT_EQ(takeEvents(), c.events);
        const auto written = entry("app:com.example.Editor");
        EXPECT_EQ(written ? written->completionsDisabled : std::nullopt, c.excluded);
        EXPECT_EQ(pausedUntil(kEditor),
                  c.pausedFor ? std::optional(now.addingTimeInterval(*c.pausedFor)) : std::nullopt);
        // Both kinds of state must go between cases because the toggle chooses its direction from
        // them. If the first case's 300-second pause stayed, the second case would resume the
        // editor instead of excluding it.
        store().deleteOverrides("app:com.example.Editor");
        manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.exchange({});
    }
}

TEST_F(StatusMenuActionsTest, TheTabToggleWritesAnEntryAndThenRemovesItsValue) {
    // Fixes both shortcuts so the test doesn't depend on the defaults: the full completion goes on
    // the grave key and the next word on Tab. TearDown removes both stored values.
    prefs().setValue<Bytes>(Shortcut(kVK_ANSI_Grave, 0).archive(), Keys::acceptFullCompletionShortcutKey);
    prefs().setValue<Bytes>(Shortcut(kVK_Tab, 0).archive(), Keys::acceptNextWordShortcutKey);
    ASSERT_FALSE(entry("app:com.example.Editor"));
    const auto toggled = [](const char* action) {
        return event("ModelRepository.toggleTabShortcuts",
                     AnalyticsAttributes{{"bundleIdentifier", kEditor}, {"action", action}});
    };

    choose({"Disable Completions in Editor", "Disable Completions with the Tab Key"});
    ASSERT_TRUE(entry("app:com.example.Editor"));
    EXPECT_EQ(entry("app:com.example.Editor")->tabShortcutsDisabled, true);
    EXPECT_EQ(takeEvents(), std::vector<Event>{toggled("disable")});

    // The parent title is still "Disable Completions in Editor", because switching off the Tab key
    // does not exclude the application.
    choose({"Disable Completions in Editor", "Enable Completions with the Tab Key"});
    ASSERT_TRUE(entry("app:com.example.Editor"));
    // Turning Tab back on unsets the field but keeps the entry, as the ASSERT above requires.
    // Including an application works differently and writes an explicit false.
    EXPECT_EQ(entry("app:com.example.Editor")->tabShortcutsDisabled, std::nullopt);
    EXPECT_EQ(takeEvents(), std::vector<Event>{toggled("enable")});
}

TEST_F(StatusMenuActionsTest, AnItemWithoutItsTargetDoesNothing) {
    StatusMenuActionHandler handler;
    for (const char* action :
         {"includeApplication:", "enableCompletionsForApplication:", "excludeApplication:", "toggleTabShortcuts:",
          "enableTrainingDataCollection:", "disableTrainingDataCollection:", "disableAndEraseTrainingData:"}) {
        SCOPED_TRACE(action);
        // No object, a number, and text of the wrong type. std::any matches exact types, so a
        // string_view naming the editor is no more a target than the number is; the object has to
        // be a std::string.
        for (std::any object : {std::any(), std::any(std::int64_t{7}), std::any(std::string_view(kEditor))}) {
            NSMenuItem item("Item");
            item.tag = -1;
            item.representedObject = object;
            handler.perform(action, item);
            runtime.runUntilIdle();
        }
    }
    EXPECT_TRUE(analytics.recorder().events().empty());
    EXPECT_FALSE(entry("app:com.example.Editor"));
    EXPECT_TRUE(manager().applicationsTemporarilyInadmissibleForAutomaticCompletion.value().empty());

    // Without a completion manager, including and the Tab toggle do nothing either.
    repository.setModelsDirectoryPath(sim.home() / "none");
    repository.resetCompletionManager();
    runtime.runUntilIdle();
    ASSERT_FALSE(repository.completionManager());
    for (const char* action : {"includeApplication:", "toggleTabShortcuts:"}) {
        NSMenuItem item("Item");
        // This time the target is valid, which leaves the absent manager as the reason nothing is
        // written or sent.
        item.representedObject = std::string(kEditor);
        handler.perform(action, item);
        runtime.runUntilIdle();
    }
    EXPECT_TRUE(analytics.recorder().events().empty());
    EXPECT_FALSE(entry("app:com.example.Editor"));
}

TEST_F(StatusMenuActionsTest, QuitSavesTheStatisticsFirst) {
    int terminations = 0;
    // The handlers set in this test capture its local variables by reference, so the previous one
    // is kept and put back at the end.
    const auto previous = NSApplication::shared().setTerminationHandler([&] { ++terminations; });
    StatusMenuActionHandler handler;
    NSMenuItem item("Quit Quillet");

    // No statistics repository is installed by this test yet; quitting must still reach the
    // termination handler.
    handler.perform("quit:", item);
    EXPECT_EQ(terminations, 1) << "without statistics";

    const std::filesystem::path file = sim.home() / "completionStats.json";
    const auto statistics = CompletionStatsRepository::make(file);
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installed{&CompletionStatsRepository::install,
                                                                              statistics};
    // Recording alone writes no file, as the next line asserts, so a file present later can come
    // only from the save that quitting makes.
    statistics->recordAcceptedCompletion("three short words", false);
    ASSERT_FALSE(std::filesystem::exists(file));
    bool savedFirst = false;
    NSApplication::shared().setTerminationHandler([&] {
        ++terminations;
        // Looks for the file at the moment termination is requested. If the save came after the
        // request, this would be false even though the file existed by the end.
        savedFirst = std::filesystem::exists(file);
    });
    handler.perform("quit:", item);
    EXPECT_EQ(terminations, 2);
    EXPECT_TRUE(savedFirst);
    NSApplication::shared().setTerminationHandler(previous);
}

TEST_F(StatusMenuActionsTest, TheWebsiteAndTheAttentionItemsOpenTheirAddresses) {
    StatusMenuActionHandler handler;
    NSMenuItem item("Visit Quillet Website");
    URLCommand::setWebHostForTesting("quillet.example");
    handler.perform("openWebsite:", item);
    ASSERT_FALSE(sim.desktop().openedURLs().empty());
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(), "https://quillet.example");

    URLCommand::setWebHostForTesting("");
    handler.perform("openWebsite:", item);
    // Still one address, the one from the first call: without a configured host the action shows
    // an alert and opens nothing.
    EXPECT_EQ(sim.desktop().openedURLs().size(), 1u);
    const auto alerts = sim.modal().presented();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].messageText, "No Website Configured");
    EXPECT_EQ(alerts[0].style, ModalPresentation::Style::informational);
    URLCommand::setWebHostForTesting(std::nullopt);

    NSMenuItem issue("Open the help");
    issue.representedObject = AttentionIssue::Resolution::openURL("https://help.example/page");
    handler.perform("resolveAttentionIssue:", issue);
    ASSERT_EQ(sim.desktop().openedURLs().size(), 2u);
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(), "https://help.example/page");
    // The same kind of address as plain text is ignored. This action needs an
    // AttentionIssue::Resolution, whereas the pause and recording actions need text.
    issue.representedObject = std::string("https://help.example/other");
    handler.perform("resolveAttentionIssue:", issue);
    EXPECT_EQ(sim.desktop().openedURLs().size(), 2u) << "only a resolution is performed";
}

TEST_F(StatusMenuActionsTest, TheWordCountToggleFlipsTheSettingAndRefreshesTheTitle) {
    const auto statistics = CompletionStatsRepository::make(sim.home() / "completionStats.json");
    const ScopedInstall<std::shared_ptr<CompletionStatsRepository>> installed{&CompletionStatsRepository::install,
                                                                              statistics};
    // Five accepted words, which is where the "5" in the button's title comes from.
    statistics->recordAcceptedCompletion("one two three four five", false);
    auto& setting = ModelRepository::showWordCountInMenuBarSetting();
    ASSERT_TRUE(setting.value());
    ASSERT_EQ(repository.statusItem->button().title(), "5");
    StatusMenuActionHandler handler;
    NSMenuItem item("Show Word Count in Menu Bar");
    handler.perform("toggleShowWordCount:", item);
    EXPECT_FALSE(setting.value());
    // Checks the stored preference as well as the setting object, so a flip that never reached the
    // preferences would fail.
    EXPECT_EQ(prefs().storedBool(setting.key()), false);
    // Read without draining the runtime: the title has to change within the action itself, on the
    // main thread.
    EXPECT_EQ(repository.statusItem->button().title(), "");
    handler.perform("toggleShowWordCount:", item);
    EXPECT_TRUE(setting.value());
    EXPECT_EQ(repository.statusItem->button().title(), "5");
    // Drops the value the toggles stored, so later tests start from the default of true asserted
    // above.
    setting.reset();
}

}  // namespace
}  // namespace quillet
