// The focused-field monitor on the simulated desktop and the manual clock: polling, the attach
// with its enhanced-interface writes, focus notifications, the waiting field and suspensions,
// with the least completion manager recording what it was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/accessibility_preference_keys.h"
#include "accessibility/app_categories.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/focus_tracking_settings.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "foundation/locked.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/runtime.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_word_document.h"
#include "platform/system/bundle.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "prompt/prompt_coordinator.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;
using namespace std::chrono_literals;
using Monitor = CompletionAccessibilityMonitor;
using Reason = Monitor::MonitoringSuspensionReason;

constexpr const char kFieldRejection[] = "hideCompletionsForMonitorFieldRejection";
constexpr const char kFocusChange[] = "hideCompletionsForMonitorFocusChange";
constexpr const char kStopObserving[] = "stopObservingFocusedElement";
constexpr const char kHideTextMirror[] = "hideTextMirrorWindow";
constexpr const char kEnoughText[] = "Hello there, how are you today";

int countOf(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// The least completion manager: it notes by name the calls of the monitor these tests count,
// and does what the manager does.
class CountingManager final : public CompletionManager {
public:
    CountingManager() : CompletionManager(ModelSpec{}, 4) {}

    void stopObservingFocusedElement(bool fieldLost) override {
        note(kStopObserving);
        CompletionManager::stopObservingFocusedElement(fieldLost);
    }
    void hideCompletionsForMonitorFocusChange() override {
        note(kFocusChange);
        CompletionManager::hideCompletionsForMonitorFocusChange();
    }
    void hideCompletionsForMonitorFieldRejection() override {
        note(kFieldRejection);
        CompletionManager::hideCompletionsForMonitorFieldRejection();
    }
    void hideTextMirrorWindow() override {
        note(kHideTextMirror);
        CompletionManager::hideTextMirrorWindow();
    }

    std::vector<std::string> calls() const { return calls_.value(); }
    void clearCalls() {
        calls_.withLock([](auto& calls) { calls.clear(); });
    }

private:
    void note(const char* call) {
        calls_.withLock([&](auto& calls) { calls.emplace_back(call); });
    }
    Locked<std::vector<std::string>> calls_;
};

void resetFocusSettings() {
    pollingOnlyFocusTrackingSetting().reset();
    focusedElementPollingIntervalSetting().reset();
    focusTraceLoggingSetting().reset();
    codeEditorEnhancedUISetting().reset();
    googleDocsPromptDisabledSetting().reset();
}

class FocusedFieldMonitorTest : public sim::SimTest {
protected:
    struct AppWithField {
        sim::SimApp* app;
        sim::SimWindow* window;
        sim::SimElement* field;
    };

    FocusedFieldMonitorTest() { resetFocusSettings(); }
    ~FocusedFieldMonitorTest() override {
        CompletionManagerActor::shared().enqueue([this] { manager->stop(); });
        runtime.runUntilIdle();
        resetFocusSettings();
    }

    sim::SimDesktop& desktop() { return sim.desktop(); }
    Monitor& monitor() { return *manager->accessibilityMonitor; }
    // What the monitor's forced activations were, in order.
    std::vector<Monitor::ForcedActivation> forcedActivations() const { return activationLog_->activations(); }

    // Runs on CompletionManagerActor, as the manager's callers do, and drains the queues.
    void onActor(std::function<void()> body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    void startManager() {
        onActor([this] { manager->start(); });
    }

    // An application launched a minute ago (or `launchedAgo`) with one window and a text area
    // holding enough text to start, focused.
    AppWithField launchApp(const std::optional<std::string>& bundleIdentifier, std::string text = kEnoughText,
                           std::chrono::duration<double> launchedAgo = 60s, sim::AppBehaviour behaviour = {}) {
        auto& app = desktop().launch({.bundleIdentifier = bundleIdentifier,
                                      .name = bundleIdentifier.value_or("Untitled"),
                                      .launchDate = Date{Runtime::current().secondsSince1970() - launchedAgo.count()},
                                      .behaviour = behaviour});
        auto& window = app.addWindow({.title = "Window", .frame = {0, 30, 1200, 800}});
        auto& field = window.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = std::move(text)});
        app.focus(field);
        return {&app, &window, &field};
    }

    // The manager observes the element as its field session.
    void observe(const sim::SimElement& element) {
        manager->startObservingFocusedElement(element.element(), element.app().pid(), std::nullopt);
        manager->clearCalls();
    }

    std::optional<AXUIElement> waitingField() { return monitor().currentlyObservedTextFieldForStarting(); }
    bool isWaiting(const sim::SimElement& element) {
        const auto held = waitingField();
        return held && *held == element.element();
    }

    std::vector<sim::SimDesktop::AXWrite> writesTo(pid_t pid) {
        std::vector<sim::SimDesktop::AXWrite> out;
        for (const auto& write : desktop().writes()) {
            if (write.pid == pid) out.push_back(write);
        }
        return out;
    }

    const std::shared_ptr<CountingManager> manager = std::make_shared<CountingManager>();
    const std::shared_ptr<Monitor::ForcedActivationLog> activationLog_ =
        std::make_shared<Monitor::ForcedActivationLog>();
    const ScopedInstall<std::shared_ptr<Monitor::ForcedActivationLog>> activationLogInstalled_{
        &Monitor::installForcedActivationLog, activationLog_};
};

TEST(FocusTrackingSettingsTest, TheTimingBoundAndTheTraceAreRefusedToOutsideInput) {
    namespace Keys = AccessibilityPreferenceKeys;
    ManualRuntime runtime;
    for (const char* key : {Keys::focusedElementPollingInterval, Keys::focusTraceLoggingEnabled}) {
        EXPECT_TRUE(OutsidePreferencePolicy::isRefused(key)) << key;
        EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(key)) << key;
    }
    for (const char* key : {Keys::pollingOnlyFocusTracking, Keys::enhancedUIExemptApplications,
                            Keys::codeEditorEnhancedUIEnabled, Keys::googleDocsPromptDisabled}) {
        EXPECT_FALSE(OutsidePreferencePolicy::isRefused(key)) << key;
    }
    EXPECT_EQ(focusedElementPollingIntervalSetting().defaultValue(), 1.0);
    EXPECT_EQ(pollingOnlyFocusTrackingSetting().defaultValue(), false);
    EXPECT_EQ(enhancedUIExemptApplicationsSetting().value(),
              (std::set<std::string>{"com.apple.Safari", "com.apple.SafariTechnologyPreview"}));
}

// ---- Polling ---------------------------------------------------------------------------------

TEST_F(FocusedFieldMonitorTest, PollingIntervalsTickAsTheSettingSays) {
    struct Row {
        double interval;
        bool polls;
        int ticksPerSecond;
    };
    const Row rows[] = {{0, false, 0}, {-1, false, 0}, {0.01, true, 20}, {1.0, true, 1}, {0.25, true, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interval);
        focusedElementPollingIntervalSetting().setValue(row.interval);
        pollingOnlyFocusTrackingSetting().setValue(true);
        // Nothing focused in the frontmost application while a field session runs: every tick
        // hides the suggestion once.
        auto& app = desktop().launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
        auto& window = app.addWindow({.title = "Window", .frame = {0, 30, 800, 600}});
        auto& field = window.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
        desktop().activate(app);
        startManager();
        EXPECT_EQ(monitor().hasPollingTask(), row.polls);
        observe(field);

        runtime.advance(1s);
        EXPECT_EQ(countOf(manager->calls(), kFieldRejection), row.ticksPerSecond);
        EXPECT_EQ(countOf(manager->calls(), kStopObserving), 0) << "the tick does not end the session";
        onActor([this] { monitor().removeObservers(); });
    }
}

TEST_F(FocusedFieldMonitorTest, AnIntervalOfZeroLeavesTheRunningTaskRunning) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    ASSERT_TRUE(monitor().hasPollingTask());

    focusedElementPollingIntervalSetting().setValue(0);
    onActor([this] { monitor().restartPolling(); });
    EXPECT_TRUE(monitor().hasPollingTask());
    notes.app->focus(*notes.window);  // a window: nothing to read as a field
    observe(*notes.field);
    runtime.advance(1s);
    EXPECT_EQ(countOf(manager->calls(), kFocusChange), 1) << "still polling every second";
}

TEST_F(FocusedFieldMonitorTest, PollingAloneFindsFieldsWithoutObservers) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    EXPECT_FALSE(monitor().hasActivationObserver());
    EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    EXPECT_TRUE(isWaiting(*notes.field)) << "the first tick ran at the start";

    auto& other = notes.window->addTextArea({.frame = CGRect{0, 420, 600, 300}, .text = kEnoughText});
    notes.app->focus(other);
    runtime.advance(1s);
    EXPECT_TRUE(isWaiting(other));
}

TEST_F(FocusedFieldMonitorTest, TicksDoNothingWhileThisProgramOrFinalCutIsInFront) {
    for (const char* front : {"own", "com.apple.FinalCut", "com.apple.FinalCutTrial"}) {
        SCOPED_TRACE(front);
        pollingOnlyFocusTrackingSetting().setValue(true);
        auto notes = launchApp("com.example.notes");
        if (std::string(front) == "own") {
            desktop().activate(desktop().ownApplication());
        } else {
            desktop().activate(*launchApp(front).app);
        }
        startManager();
        observe(*notes.field);
        runtime.advance(3s);
        EXPECT_TRUE(manager->calls().empty()) << "the suggestion is not hidden";
        EXPECT_FALSE(waitingField());
        onActor([this] { monitor().removeObservers(); });
    }
}

TEST_F(FocusedFieldMonitorTest, TheFocusLeavingTheObservedFieldHidesAndTheNewFieldWaits) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto notes = launchApp("com.example.notes");
    auto& second = notes.window->addTextArea({.frame = CGRect{0, 420, 600, 300}, .text = kEnoughText});
    desktop().activate(*notes.app);
    startManager();
    onActor([&] { monitor().stopObservingTextFieldForStarting(); });
    observe(*notes.field);

    runtime.advance(1s);
    EXPECT_TRUE(manager->calls().empty()) << "the observed field still has the focus";
    notes.app->focus(second);
    runtime.advance(1s);
    EXPECT_EQ(countOf(manager->calls(), kFocusChange), 1);
    EXPECT_TRUE(isWaiting(second));
}

TEST_F(FocusedFieldMonitorTest, FocusInsideACodeEditorsRegionChangesNothing) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto& editor = desktop().launch({.bundleIdentifier = "com.microsoft.VSCode", .name = "Code"});
    auto& window = editor.addWindow({.title = "main.cpp", .frame = {0, 30, 1200, 800}});
    auto& region = window.addGroup(CGRect{0, 60, 1200, 700});
    region.setAttribute(kAXDOMClassListAttribute, CFArray{CFType(C::kEditorRegionClass)});
    auto& line = region.addTextArea({.frame = CGRect{0, 60, 1200, 20}, .text = kEnoughText});
    auto& lineBelow = region.addTextArea({.frame = CGRect{0, 80, 1200, 20}, .text = kEnoughText});
    editor.focus(line);
    desktop().activate(editor);
    startManager();
    observe(line);

    editor.focus(lineBelow);
    runtime.advance(2s);
    EXPECT_TRUE(manager->calls().empty());
    EXPECT_FALSE(isWaiting(lineBelow));
}

TEST_F(FocusedFieldMonitorTest, ASessionOnADisabledDomainEndsWhenTheShownPageDiffers) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto safari = launchApp("com.apple.Safari");
    auto& blocked = safari.window->addWebArea("https://blocked.example/a");
    auto& blockedField = blocked.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
    auto& otherBlocked = blocked.addTextArea({.frame = CGRect{0, 420, 600, 300}, .text = kEnoughText});
    auto& open = safari.window->addWebArea("https://WWW.Open.example/b");
    auto& openField = open.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
    manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
        [](auto& table) { table["domain:blocked.example"] = Date{Runtime::current().secondsSince1970() + 3600}; });
    safari.app->focus(blockedField);
    desktop().activate(*safari.app);
    startManager();
    PromptCoordinator::Context session;
    session.appProperties.bundleIdentifier = "com.apple.Safari";
    session.appProperties.pid = safari.app->pid();
    session.appProperties.url = "https://blocked.example/a";
    manager->startObservingFocusedElement(blockedField.element(), safari.app->pid(), session);
    manager->clearCalls();

    // Another field of the same disabled page: hidden, and nothing more.
    safari.app->focus(otherBlocked);
    runtime.advance(1s);
    EXPECT_EQ(manager->calls(), std::vector<std::string>{kFocusChange});
    EXPECT_FALSE(waitingField());

    // A page on another host: the session stops and the field is judged afresh.
    manager->clearCalls();
    safari.app->focus(openField);
    runtime.advance(1s);
    const auto calls = manager->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], kFocusChange);
    EXPECT_EQ(calls[1], kStopObserving);
    EXPECT_TRUE(isWaiting(openField));
}

TEST_F(FocusedFieldMonitorTest, APausedProcessIsLeftAloneUntilAnotherHasTheFocus) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto notes = launchApp("com.example.notes");
    auto mail = launchApp("com.apple.mail");
    desktop().activate(*notes.app);
    startManager();
    observe(*notes.field);
    onActor([this] { monitor().suspendForCurrentApplication(); });
    EXPECT_EQ(monitor().pollingTemporarilySuspendedForPID(), notes.app->pid());
    EXPECT_FALSE(waitingField());

    runtime.advance(3s);
    EXPECT_FALSE(waitingField()) << "no evaluation in the paused process";
    onActor([this] { monitor().suspendForCurrentApplication(); });
    EXPECT_EQ(monitor().pollingTemporarilySuspendedForPID(), notes.app->pid()) << "a second call keeps it";

    desktop().activate(*mail.app);
    runtime.advance(1s);
    EXPECT_FALSE(monitor().pollingTemporarilySuspendedForPID());
    EXPECT_TRUE(isWaiting(*mail.field));
}

TEST_F(FocusedFieldMonitorTest, PausingWithoutASessionLeavesThePauseEmptyAndDetaches) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    ASSERT_EQ(monitor().pidOfCurrentlyObservedApplication(), notes.app->pid());
    onActor([this] { monitor().suspendForCurrentApplication(); });
    EXPECT_FALSE(monitor().pollingTemporarilySuspendedForPID());
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
}

TEST_F(FocusedFieldMonitorTest, RemovingObserversTwiceIsHarmless) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    ASSERT_TRUE(monitor().hasActivationObserver());
    ASSERT_TRUE(monitor().hasPollingTask());
    for (int i = 0; i < 2; ++i) {
        onActor([this] { monitor().removeObservers(); });
        EXPECT_FALSE(monitor().hasActivationObserver());
        EXPECT_FALSE(monitor().hasPollingTask());
        EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
        EXPECT_FALSE(monitor().textFieldObserverForStarting());
        EXPECT_FALSE(waitingField());
        EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    }
    // Activations reach no one now.
    auto mail = launchApp("com.apple.mail");
    desktop().activate(*mail.app);
    runtime.advance(5s);
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
}

// ---- Activation and the attach ------------------------------------------------------------------

TEST_F(FocusedFieldMonitorTest, ARecentlyLaunchedApplicationIsAttachedThreeSecondsAfterItsLaunch) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    ASSERT_EQ(monitor().pidOfCurrentlyObservedApplication(), notes.app->pid());

    auto fresh = launchApp("com.example.fresh", kEnoughText, 1s);
    desktop().activate(*fresh.app);
    runtime.runUntilIdle();
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication()) << "the previous one is detached at once";
    runtime.advance(1900ms);
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    runtime.advance(200ms);
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), fresh.app->pid());
    EXPECT_TRUE(isWaiting(*fresh.field));

    auto settled = launchApp("com.example.settled", kEnoughText, 5s);
    desktop().activate(*settled.app);
    runtime.runUntilIdle();
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), settled.app->pid()) << "attached at once";
}

TEST_F(FocusedFieldMonitorTest, AnApplicationWithCompletionsOffStaysDetachedAndKeepsTheSuspensions) {
    auto notes = launchApp("com.example.notes");
    auto off = launchApp("com.example.off");
    manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
        [](auto& table) { table["com.example.off"] = Date{Runtime::current().secondsSince1970() + 3600}; });
    desktop().activate(*notes.app);
    startManager();
    onActor([this] { monitor().suspend(Reason::battery); });

    desktop().activate(*off.app);
    runtime.runUntilIdle();
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
    EXPECT_EQ(monitor().suspensionReasons(), std::set<Reason>{Reason::battery});

    // An eligible application lifts every suspension, and polling comes back.
    desktop().activate(*notes.app);
    runtime.runUntilIdle();
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), notes.app->pid());
    EXPECT_TRUE(monitor().suspensionReasons().empty());
    EXPECT_TRUE(monitor().hasPollingTask());
}

TEST_F(FocusedFieldMonitorTest, TheEnhancedInterfaceIsWrittenWhereTheFocusCannotBeRead) {
    startManager();
    struct Row {
        const char* bundleIdentifier;
        bool focusReadable;
        bool writes;
    };
    const Row rows[] = {
        {"com.apple.Safari", false, false},
        {"com.example.electron", false, true},
        {"com.example.electron2", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bundleIdentifier);
        auto app = launchApp(row.bundleIdentifier);
        if (!row.focusReadable) app.field->remove();
        desktop().activate(*app.app);
        runtime.runUntilIdle();
        EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), app.app->pid());
        const auto writes = writesTo(app.app->pid());
        if (!row.writes) {
            EXPECT_TRUE(writes.empty());
            continue;
        }
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].attribute, C::kEnhancedInterfaceStringAttribute);
        EXPECT_EQ(writes[0].value, CFType(std::string("1")));
        EXPECT_EQ(writes[1].attribute, C::kEnhancedInterfaceBooleanAttribute);
        EXPECT_EQ(writes[1].value, CFType(true));
    }
}

TEST_F(FocusedFieldMonitorTest, TheTriggerApplicationsCompanionGetsTheStringWriteToo) {
    startManager();
    // The companion has never had the attribute: a write that converts to the kind of the value
    // already there would write nothing.
    auto& companion = desktop().launch({.bundleIdentifier = C::kEnhancedInterfaceCompanionBundleIdentifier,
                                        .name = "Companion",
                                        .launchDate = Date{Runtime::current().secondsSince1970() - 60},
                                        .activationPolicy = 1});
    auto trigger = launchApp(C::kEnhancedInterfaceTriggerBundleIdentifier);
    trigger.field->remove();
    desktop().activate(*trigger.app);
    runtime.runUntilIdle();
    ASSERT_EQ(monitor().pidOfCurrentlyObservedApplication(), trigger.app->pid());
    EXPECT_EQ(writesTo(trigger.app->pid()).size(), 2u);
    const auto writes = writesTo(companion.pid());
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].attribute, C::kEnhancedInterfaceStringAttribute);
    EXPECT_EQ(writes[0].value, CFType(std::string("1")));
}

TEST_F(FocusedFieldMonitorTest, FieldsThatAppearOnlyWithTheEnhancedInterfaceAreFoundOnAttach) {
    startManager();
    auto& chat = desktop().launch({.bundleIdentifier = "com.example.chat",
                                   .name = "Chat",
                                   .launchDate = Date{Runtime::current().secondsSince1970() - 60},
                                   .behaviour = {.webContentNeedsEnhancedInterface = true}});
    auto& window = chat.addWindow({.title = "Chat", .frame = {0, 30, 1000, 700}});
    auto& page = window.addWebArea("https://chat.example.com/");
    auto& composer = page.addTextArea({.frame = CGRect{0, 500, 800, 120}, .text = kEnoughText});
    chat.focus(composer);

    desktop().activate(chat);
    runtime.runUntilIdle();
    const auto writes = writesTo(chat.pid());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].attribute, C::kEnhancedInterfaceStringAttribute);
    EXPECT_EQ(writes[0].value, CFType(std::string("1")));
    EXPECT_EQ(writes[1].attribute, C::kEnhancedInterfaceBooleanAttribute);
    EXPECT_EQ(writes[1].value, CFType(true));
    EXPECT_TRUE(isWaiting(composer)) << "the field is exposed by the time it is evaluated";

    // Its focus reads now: a second attach writes nothing.
    onActor([&] { monitor().attachToApplication(chat.pid()); });
    EXPECT_EQ(writesTo(chat.pid()).size(), 2u);
}

TEST_F(FocusedFieldMonitorTest, WordSearchesItsLayoutAreaAndPausesAfterTheWrites) {
    focusedElementPollingIntervalSetting().setValue(0);
    startManager();
    // Word's built-in overrides ask for the enhanced interface, with its text area focused or
    // without; then its layout area is searched and the attaching thread pauses.
    for (const bool textAreaFocused : {true, false}) {
        SCOPED_TRACE(textAreaFocused);
        auto& word = desktop().launch({.bundleIdentifier = "com.microsoft.Word",
                                       .name = "Word",
                                       .launchDate = Date{Runtime::current().secondsSince1970() - 60}});
        const sim::WordDocument document = sim::addWordDocument(word, {.text = kEnoughText, .inLayoutArea = true});
        word.focus(textAreaFocused ? *document.field : *document.zoomGroup);
        desktop().clearReadCounts();
        desktop().activate(word);
        runtime.runUntilIdle();
        ASSERT_EQ(monitor().pidOfCurrentlyObservedApplication(), word.pid());
        EXPECT_EQ(writesTo(word.pid()).size(), 2u);
        EXPECT_GT(desktop().readCount(word.pid(), NSAccessibilityChildrenAttribute), 0) << "the layout-area search";
        EXPECT_EQ(isWaiting(*document.field), textAreaFocused);

        const Clock::time_point before = runtime.now();
        onActor([&] { monitor().attachToApplication(word.pid()); });
        EXPECT_EQ(runtime.now() - before, Monitor::kWordLayoutAreaPause + Monitor::kEnhancedInterfaceWritePause)
            << "the attaching thread is blocked, on the runtime's clock";
        const auto writes = writesTo(word.pid());
        ASSERT_EQ(writes.size(), 3u) << "the string attribute never reads back as a Boolean";
        EXPECT_EQ(writes[2].attribute, C::kEnhancedInterfaceStringAttribute);
    }
}

TEST_F(FocusedFieldMonitorTest, MailsWindowChangeIsHandledASecondLater) {
    focusedElementPollingIntervalSetting().setValue(0);
    startManager();
    // Only window changes reach the observer, so the one-second wait shows.
    const sim::AppBehaviour windowChangesOnly{.droppedNotifications = {"AXFocusedUIElementChanged"}};
    for (const char* bundleIdentifier : {"com.apple.mail", "com.example.notes"}) {
        SCOPED_TRACE(bundleIdentifier);
        auto app = launchApp(bundleIdentifier, kEnoughText, 60s, windowChangesOnly);
        auto& compose = app.app->addWindow({.title = "New Message", .frame = {100, 60, 900, 700}});
        auto& body = compose.addTextArea({.frame = CGRect{100, 200, 800, 400}, .text = kEnoughText});
        desktop().activate(*app.app);
        runtime.runUntilIdle();
        ASSERT_TRUE(isWaiting(*app.field));

        app.app->focus(body);
        runtime.advance(900ms);
        EXPECT_FALSE(isWaiting(body));
        runtime.advance(200ms);
        EXPECT_EQ(isWaiting(body), std::string(bundleIdentifier) == "com.apple.mail");
    }
}

TEST_F(FocusedFieldMonitorTest, NotificationsOfAReplacedObserverAreIgnored) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    const auto first = monitor().applicationObserverForFocusedUIElement();
    ASSERT_TRUE(first);
    onActor([&] { monitor().attachToApplication(notes.app->pid()); });
    ASSERT_TRUE(monitor().applicationObserverForFocusedUIElement());
    ASSERT_NE(*monitor().applicationObserverForFocusedUIElement(), *first);

    onActor([this] { monitor().stopObservingTextFieldForStarting(); });
    manager->clearCalls();
    monitor().focusedElementChanged(*first, notes.field->element(), "AXFocusedUIElementChanged");
    runtime.runUntilIdle();
    EXPECT_FALSE(waitingField());
    EXPECT_TRUE(manager->calls().empty());

    // The current one's notification re-evaluates.
    monitor().focusedElementChanged(*monitor().applicationObserverForFocusedUIElement(), notes.field->element(),
                                    "AXFocusedUIElementChanged");
    runtime.runUntilIdle();
    EXPECT_TRUE(isWaiting(*notes.field));
}

TEST_F(FocusedFieldMonitorTest, FocusMovingToTheObservedFieldIsNotEvaluatedAgain) {
    auto notes = launchApp("com.example.notes");
    auto& other = notes.window->addTextArea({.frame = CGRect{0, 420, 600, 300}, .text = kEnoughText});
    desktop().activate(*notes.app);
    startManager();
    notes.app->focus(other);
    runtime.runUntilIdle();
    observe(*notes.field);
    notes.app->focus(*notes.field);
    runtime.runUntilIdle();
    EXPECT_TRUE(manager->calls().empty());
}

TEST_F(FocusedFieldMonitorTest, AnApplicationThatQuitsOrHasNoBundleIdentifierEndsTheHandlingQuietly) {
    auto notes = launchApp("com.example.notes");
    auto anonymous = launchApp(std::nullopt);
    desktop().activate(*notes.app);
    startManager();

    desktop().activate(*anonymous.app);
    runtime.runUntilIdle();
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication()) << "no bundle identifier: not attached";

    auto quitter = launchApp("com.example.quitter", kEnoughText, 1s);
    desktop().activate(*quitter.app);
    runtime.runUntilIdle();
    desktop().terminate(*quitter.app);
    runtime.advance(3s);
    EXPECT_NE(monitor().pidOfCurrentlyObservedApplication(), quitter.app->pid());
    EXPECT_FALSE(isWaiting(*quitter.field));

    // Element reads of a process that has gone fail; the attach stops before reading any.
    onActor([&] { monitor().attachToApplication(quitter.app->pid()); });
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    onActor([&] { monitor().attachToApplication(0); });
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
}

TEST_F(FocusedFieldMonitorTest, AnApplicationQuittingInTheMiddleOfTheAttachLeavesNothingBehind) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    auto quitter = launchApp("com.example.quitter", kEnoughText, 60s, {.quitsAfterEnhancedInterfaceWrite = true});
    quitter.field->remove();  // an unreadable focus asks for the enhanced interface
    desktop().activate(*quitter.app);
    runtime.runUntilIdle();

    EXPECT_EQ(writesTo(quitter.app->pid()).size(), 1u) << "the second write finds the process gone";
    EXPECT_NE(monitor().pidOfCurrentlyObservedApplication(), quitter.app->pid());
    // The desktop hands the front to the application before it, and the tracking follows.
    EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), notes.app->pid());
    EXPECT_TRUE(isWaiting(*notes.field));
}

// ---- Field evaluation -----------------------------------------------------------------------------

TEST_F(FocusedFieldMonitorTest, EvaluationDecidesAtTheFirstStepThatRejects) {
    startManager();
    auto notes = launchApp("com.example.notes");
    auto mail = launchApp("com.apple.mail");
    auto fork = launchApp(C::kForkBundleIdentifier);
    auto anonymous = launchApp(std::nullopt);
    auto safari = launchApp("com.apple.Safari");
    auto code = launchApp("com.microsoft.VSCode");
    auto& docs = safari.window->addWebArea("https://WWW.Docs.Google.com/presentation/d/1/edit");
    auto& document = safari.window->addWebArea("https://docs.google.com/document/d/1/edit");
    auto& page = safari.window->addWebArea("https://example.com/");
    auto& window = *notes.window;
    const CGRect big{0, 100, 600, 300};

    struct Row {
        const char* name;
        sim::SimElement* element;
        bool eligible;
    };
    auto& passwordField = window.addTextField(
        {.frame = big, .text = kEnoughText, .attributes = {{kAXDOMIdentifierAttribute, CFType("user-PassWord")}}});
    auto& passwordArea = window.addTextArea(
        {.frame = big, .text = kEnoughText, .attributes = {{kAXDOMIdentifierAttribute, CFType("user-PassWord")}}});
    auto& passClass = window.addTextField(
        {.frame = big, .text = kEnoughText, .attributes = {{kAXDOMClassListAttribute, CFArray{CFType("x-pass")}}}});
    auto& forkDiff = fork.window->addTextArea({.frame = big, .text = "@@ -1,3 +1,4 @@"});
    auto& focusedArea = page.add({.role = webAreaRole, .frame = big});
    auto& unfocusedArea = page.add({.role = webAreaRole, .frame = big});
    safari.app->focus(focusedArea);
    const Row rows[] = {
        {"a group", &window.addGroup(big), false},
        {"a button", &window.addButton("OK"), false},
        {"a text area", notes.field, true},
        {"a text field id with pass", &passwordField, false},
        {"a text area id with pass", &passwordArea, true},
        {"a text field class with pass", &passClass, false},
        {"a search field", &window.addSearchField({.frame = big, .text = kEnoughText}), false},
        {"a secure field", &window.addSecureField({.frame = big, .text = kEnoughText}), false},
        {"a focused web area", &focusedArea, true},
        {"an unfocused web area", &unfocusedArea, false},
        {"a slide deck", &docs.addTextArea({.frame = big, .text = kEnoughText}), false},
        {"a document", &document.addTextArea({.frame = big, .text = kEnoughText}), true},
        {"a mail text field", &mail.window->addTextField({.frame = big, .text = kEnoughText}), false},
        {"a mail text area", mail.field, true},
        {"a diff in Fork", &forkDiff, false},
        {"no bundle identifier", anonymous.field, true},
        {"a code editor's plain text area", code.field, false},
        {"a code editor's own input, recognised",
         &code.window->addTextField({.frame = big,
                                     .text = kEnoughText,
                                     .attributes = {{kAXDOMIdentifierAttribute, CFType(C::kEditorFieldIdentifier)}}}),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(monitor().evaluateFocusedField(row.element->element(), row.element->app().pid()), row.eligible);
    }

    manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
        [](auto& table) { table["com.example.notes"] = Date{Runtime::current().secondsSince1970() + 60}; });
    EXPECT_FALSE(monitor().evaluateFocusedField(notes.field->element(), notes.app->pid()))
        << "completions off for the application";
}

TEST_F(FocusedFieldMonitorTest, ADomainThatTurnsCompletionsOffWinsOverTheApplication) {
    startManager();
    auto& store = AppOverridesStore::shared();
    AppOverrides on;
    on.completionsDisabled = false;
    AppOverrides off;
    off.completionsDisabled = true;
    store.setOverrides("app:com.apple.Safari", on);
    store.setOverrides("domain:quiet.example", off);
    auto safari = launchApp("com.apple.Safari");
    auto& page = safari.window->addWebArea("https://www.Quiet.example/form");
    auto& field = page.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
    auto& elsewhere = safari.window->addWebArea("https://loud.example/form");
    auto& other = elsewhere.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
    EXPECT_FALSE(monitor().evaluateFocusedField(field.element(), safari.app->pid()));
    EXPECT_TRUE(monitor().evaluateFocusedField(other.element(), safari.app->pid()));
    store.deleteOverrides("app:com.apple.Safari");
    store.deleteOverrides("domain:quiet.example");
}

TEST_F(FocusedFieldMonitorTest, TheDocumentEditorWithoutAccessibilityAsksForItUnlessThePersonSaidNo) {
    startManager();
    auto safari = launchApp("com.apple.Safari");
    auto& page = safari.window->addWebArea("https://docs.google.com/document/d/1/edit");
    auto& canvas = page.addGroup(CGRect{0, 60, 1200, 700});
    canvas.setAttribute(kAXDOMIdentifierAttribute, CFType(C::kDocumentEditorIdentifier));
    auto& area = canvas.addTextArea({.frame = CGRect{100, 100, 800, 600}, .text = kEnoughText});

    EXPECT_TRUE(monitor().evaluateFocusedField(area.element(), safari.app->pid()));
    runtime.runUntilIdle();
    const auto prompt = manager->overlayManager->googleDocsEnableAccessibilityWindow;
    ASSERT_TRUE(prompt && prompt->isVisible());
    prompt->orderOut(nullptr);

    googleDocsPromptDisabledSetting().setValue(true);
    EXPECT_TRUE(monitor().evaluateFocusedField(area.element(), safari.app->pid()));
    runtime.runUntilIdle();
    EXPECT_FALSE(prompt->isVisible());
}

TEST_F(FocusedFieldMonitorTest, WithoutItsManagerEveryOperationIsQuiet) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    const auto orphan = std::make_shared<Monitor>();
    EXPECT_FALSE(orphan->evaluateFocusedField(notes.field->element(), notes.app->pid()));
    CompletionManagerActor::shared().enqueue([&] {
        orphan->attachToApplication(notes.app->pid());
        orphan->pollFocusedElement();
        orphan->reevaluateFocusedElement(notes.app->pid());
        orphan->suspendForCurrentApplication();
    });
    runtime.runUntilIdle();
    EXPECT_FALSE(orphan->pidOfCurrentlyObservedApplication());
    EXPECT_FALSE(orphan->currentlyObservedTextFieldForStarting());
    EXPECT_FALSE(orphan->pollingTemporarilySuspendedForPID());
}

TEST_F(FocusedFieldMonitorTest, ReevaluatingAnApplicationWithoutFocusForgetsTheWaitingField) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    ASSERT_TRUE(isWaiting(*notes.field));
    manager->clearCalls();
    notes.field->remove();
    onActor([&] { monitor().reevaluateFocusedElement(notes.app->pid()); });
    EXPECT_FALSE(waitingField());
    EXPECT_FALSE(monitor().textFieldObserverForStarting());
    EXPECT_EQ(countOf(manager->calls(), kStopObserving), 1);
    EXPECT_EQ(countOf(manager->calls(), kHideTextMirror), 1);
}

// ---- Changes of the overrides ----------------------------------------------------------------

class OverridesChangeTest : public FocusedFieldMonitorTest {
protected:
    ~OverridesChangeTest() override {
        for (const std::string& key : written_) AppOverridesStore::shared().deleteOverrides(key);
        runtime.runUntilIdle();
    }
    // Stores the entry in the shared store, as a confirmed link or the menu does, and lets the
    // change reach the monitor.
    void store(const std::string& key, const char* json) {
        written_.push_back(key);
        AppOverridesStore::shared().setOverrides(key, AppOverrides::decodeJSON(json));
        runtime.runUntilIdle();
    }
    bool isObserved(const sim::SimElement& element) {
        const auto held = manager->_observedUIElement.withLock([](const auto& holder) { return holder.value(); });
        return held && *held == element.element();
    }
    // A browser showing the address, its page's text area focused.
    AppWithField launchPage(const std::string& url) {
        AppWithField safari = launchApp("com.apple.Safari");
        auto& page = safari.window->addWebArea(url);
        safari.field = &page.addTextArea({.frame = CGRect{0, 100, 600, 300}, .text = kEnoughText});
        safari.app->focus(*safari.field);
        return safari;
    }

private:
    std::vector<std::string> written_;
};

TEST_F(OverridesChangeTest, AChangeThatTurnsCompletionsOffForTheFieldInUseEndsItAtOnce) {
    struct Entry {
        std::string key;
        const char* json;
    };
    struct Row {
        const char* name;
        std::optional<std::string> page;  // the field is on this page in a browser, else in notes
        bool inSession;                   // the field is the session's, else it waits for its first edit
        std::optional<Entry> before;      // stored before the field is in use
        Entry change;
        bool ends;
    };
    const Row rows[] = {
        {"the application, its session",
         {},
         true,
         {},
         {"app:com.example.notes", R"({"completionsDisabled":true})"},
         true},
        {"the application, its waiting field",
         {},
         false,
         {},
         {"app:com.example.notes", R"({"completionsDisabled":true})"},
         true},
        {"every application", {}, true, {}, {"default:", R"({"completionsDisabled":true})"}, true},
        {"the page's domain",
         "https://www.Quiet.example/form",
         true,
         {},
         {"domain:quiet.example", R"({"completionsDisabled":true})"},
         true},
        {"the page's domain, over the browser turned on",
         "https://quiet.example/form",
         false,
         Entry{"app:com.apple.Safari", R"({"completionsDisabled":false})"},
         {"domain:quiet.example", R"({"completionsDisabled":true})"},
         true},
        {"another application", {}, true, {}, {"app:com.example.other", R"({"completionsDisabled":true})"}, false},
        {"another domain",
         "https://loud.example/form",
         true,
         {},
         {"domain:quiet.example", R"({"completionsDisabled":true})"},
         false},
        {"another setting of the application",
         {},
         true,
         {},
         {"app:com.example.notes", R"({"tabShortcutsDisabled":true})"},
         false},
        // The person forced completions where they were off: a change that leaves them off is
        // no reason to take them away.
        {"a session forced where they were off",
         {},
         true,
         Entry{"app:com.example.notes", R"({"completionsDisabled":true})"},
         {"app:com.example.notes", R"({"completionsDisabled":true,"tabShortcutsDisabled":true})"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AppWithField app = row.page ? launchPage(*row.page) : launchApp("com.example.notes");
        if (row.before) store(row.before->key, row.before->json);
        desktop().activate(*app.app);
        startManager();
        if (row.inSession) {
            observe(*app.field);
        } else {
            ASSERT_TRUE(isWaiting(*app.field));
        }

        store(row.change.key, row.change.json);
        const bool inUse = row.inSession ? isObserved(*app.field) : isWaiting(*app.field);
        EXPECT_EQ(inUse, !row.ends);
        if (row.ends) {
            EXPECT_FALSE(isObserved(*app.field));
            EXPECT_FALSE(waitingField());
            EXPECT_FALSE(monitor().textFieldObserverForStarting());
        }

        AppOverridesStore::shared().deleteOverrides(row.change.key);
        if (row.before) AppOverridesStore::shared().deleteOverrides(row.before->key);
        onActor([this] {
            monitor().stopObservingTextFieldForStarting();
            monitor().removeObservers();
        });
    }
}

TEST_F(OverridesChangeTest, TurningCompletionsBackOnLetsTheFocusedFieldWaitAtOnce) {
    struct Row {
        const char* name;
        bool pollingOnly;
        bool offWhenActivated;  // the application came to the front while they were off
    };
    const Row rows[] = {
        {"an attached application", false, false},
        {"an application activated while they were off", false, true},
        {"polling alone", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pollingOnlyFocusTrackingSetting().setValue(row.pollingOnly);
        const AppWithField notes = launchApp("com.example.notes");
        if (row.offWhenActivated) store("app:com.example.notes", R"({"completionsDisabled":true})");
        desktop().activate(*notes.app);
        startManager();
        if (!row.offWhenActivated) {
            ASSERT_TRUE(isWaiting(*notes.field));
            store("app:com.example.notes", R"({"completionsDisabled":true})");
        }
        ASSERT_FALSE(waitingField());

        // No time passes: no tick and no focus change brings it back.
        store("app:com.example.notes", "{}");
        EXPECT_TRUE(isWaiting(*notes.field));
        if (!row.pollingOnly) {
            EXPECT_EQ(monitor().pidOfCurrentlyObservedApplication(), notes.app->pid());
        }

        onActor([this] {
            monitor().stopObservingTextFieldForStarting();
            monitor().removeObservers();
        });
    }
}

TEST_F(OverridesChangeTest, APausedApplicationStaysPausedWhenCompletionsComeBack) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    observe(*notes.field);
    onActor([this] { monitor().suspendForCurrentApplication(); });
    ASSERT_EQ(monitor().pollingTemporarilySuspendedForPID(), notes.app->pid());

    store("app:com.example.notes", R"({"completionsDisabled":true})");
    store("app:com.example.notes", "{}");
    EXPECT_FALSE(waitingField());
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
}

TEST_F(OverridesChangeTest, ATornDownMonitorNoLongerFollowsTheOverrides) {
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    observe(*notes.field);
    onActor([this] { monitor().removeObservers(); });
    store("app:com.example.notes", R"({"completionsDisabled":true})");
    EXPECT_TRUE(isObserved(*notes.field)) << "the manager's own stop ends its session";
}

// ---- The waiting-field trigger ------------------------------------------------------------------

class WaitingFieldTest : public FocusedFieldMonitorTest {
protected:
    WaitingFieldTest() {
        notes = launchApp("com.example.notes");
        desktop().activate(*notes.app);
        startManager();
        EXPECT_TRUE(isWaiting(*notes.field));
    }
    AppWithField notes{};
};

TEST_F(WaitingFieldTest, TwoEditsTwoMillisecondsApartGiveOneActivationFiveMillisecondsAfterTheSecond) {
    notes.field->text()->type("a");
    runtime.runUntilIdle();
    runtime.advance(2ms);
    notes.field->text()->type("b");
    runtime.runUntilIdle();
    const Clock::time_point second = runtime.now();
    runtime.advance(20ms);
    const auto activations = forcedActivations();
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_EQ(activations[0].at, second + Monitor::kWaitingFieldSettleTime);
    EXPECT_FALSE(activations[0].userForceActivated);
    EXPECT_FALSE(monitor().textFieldObserverForStarting()) << "its observer is dropped";
    EXPECT_TRUE(isWaiting(*notes.field)) << "the element stays";

    notes.field->text()->type("c");
    runtime.advance(20ms);
    EXPECT_EQ(forcedActivations().size(), 1u) << "no observer, no second start";
}

TEST_F(WaitingFieldTest, AFieldReplacedBeforeTheBodyWakesIsNotActivated) {
    auto& other = notes.window->addTextArea({.frame = CGRect{0, 420, 600, 300}, .text = kEnoughText});
    notes.field->text()->type("a");
    runtime.runUntilIdle();
    onActor([&] { monitor().startObservingTextFieldForStarting(other.element(), notes.app->pid()); });
    runtime.advance(20ms);
    EXPECT_TRUE(forcedActivations().empty());
    EXPECT_TRUE(isWaiting(other));
}

TEST_F(WaitingFieldTest, ACycleTaskInTheHolderCancelsThePendingStart) {
    notes.field->text()->type("a");
    runtime.runUntilIdle();
    manager->currentCompletionTask.replace(Task<void>::spawn(globalExecutor(), [] {}));
    runtime.advance(20ms);
    EXPECT_TRUE(forcedActivations().empty());
    EXPECT_TRUE(monitor().textFieldObserverForStarting()) << "still waiting for the next edit";

    notes.field->text()->type("b");
    runtime.advance(20ms);
    EXPECT_EQ(forcedActivations().size(), 1u);
}

TEST_F(WaitingFieldTest, AFieldBelowTheThresholdsIsCheckedAfterEachKeyAndNeverStarts) {
    auto& tiny = notes.window->addTextField({.frame = CGRect{0, 20, 40, 12}, .text = ""});
    notes.app->focus(tiny);
    runtime.runUntilIdle();
    ASSERT_TRUE(isWaiting(tiny));
    for (const char* key : {"a", "b", "c"}) {
        const int reads = desktop().readCount(notes.app->pid(), NSAccessibilityValueAttribute);
        desktop().keyboard().type(key);
        runtime.runUntilIdle();
        EXPECT_EQ(desktop().readCount(notes.app->pid(), NSAccessibilityValueAttribute), reads)
            << "nothing is read on the main thread as the notification arrives";
        runtime.advance(20ms);
        EXPECT_GT(desktop().readCount(notes.app->pid(), NSAccessibilityValueAttribute), reads) << key;
    }
    EXPECT_TRUE(forcedActivations().empty());
    EXPECT_TRUE(isWaiting(tiny));
}

// A page that renders the field afresh whenever it is read: each read brings a change notice.
// A check reads the value at most twice (for the caret's container and for the field).
TEST_F(WaitingFieldTest, AFieldThatChangesWhenReadIsReadABoundedNumberOfTimesPerKey) {
    auto& tiny = notes.window->addTextField({.frame = CGRect{10, 40, 40, 12}, .text = ""});
    notes.app->focus(tiny);
    runtime.runUntilIdle();
    ASSERT_TRUE(isWaiting(tiny));
    tiny.changeValueWhenRead(3000);
    const auto reads = [&] { return desktop().readCount(notes.app->pid(), NSAccessibilityValueAttribute); };
    constexpr int kMostReadsPerInput = 2 * Monitor::kWaitingFieldChecksPerInput;
    for (const char* key : {"s", "e", "v", "e", "n", "t", "y", "x", "z"}) {
        const int before = reads();
        desktop().keyboard().type(key);
        runtime.advance(100ms);
        EXPECT_GE(reads() - before, 1) << "the key's change is checked";
        EXPECT_LE(reads() - before, kMostReadsPerInput) << key;
    }
    const int afterKeys = reads();
    runtime.advance(2s);
    EXPECT_EQ(reads(), afterKeys) << "left alone until the next key";
    EXPECT_TRUE(forcedActivations().empty());
}

// ---- Suspension ------------------------------------------------------------------------------------

TEST_F(WaitingFieldTest, SuspendingTwiceKeepsOneReasonAndDetachesEachTime) {
    for (int i = 0; i < 2; ++i) {
        onActor([this] { monitor().suspend(Reason::battery); });
        EXPECT_EQ(monitor().suspensionReasons(), std::set<Reason>{Reason::battery});
        EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
        EXPECT_FALSE(monitor().hasPollingTask());
        EXPECT_FALSE(waitingField());
        // Polling came back in between: the second suspend cancels it again.
        onActor([this] { monitor().restartPolling(); });
        EXPECT_TRUE(monitor().hasPollingTask());
    }
}

TEST_F(WaitingFieldTest, ResumingWithoutTheReasonChangesNothing) {
    onActor([this] { monitor().removeObservers(); });
    onActor([this] { monitor().resume(Reason::battery); });
    EXPECT_FALSE(monitor().hasPollingTask());
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
}

TEST_F(FocusedFieldMonitorTest, ResumingInPollingOnlyModeRestartsPollingWithoutAnAttach) {
    pollingOnlyFocusTrackingSetting().setValue(true);
    auto notes = launchApp("com.example.notes");
    desktop().activate(*notes.app);
    startManager();
    onActor([this] { monitor().suspend(Reason::battery); });
    EXPECT_TRUE(monitor().hasPollingTask()) << "polling-only keeps polling while suspended";
    onActor([this] { monitor().removeObservers(); });
    onActor([this] { monitor().suspend(Reason::battery); });

    onActor([this] { monitor().resume(Reason::battery); });
    EXPECT_TRUE(monitor().suspensionReasons().empty());
    EXPECT_TRUE(monitor().hasPollingTask());
    EXPECT_FALSE(monitor().pidOfCurrentlyObservedApplication());
    EXPECT_FALSE(monitor().applicationObserverForFocusedUIElement());
}

}  // namespace
}  // namespace quillet
