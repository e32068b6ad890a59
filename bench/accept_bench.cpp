// The accept's reaction time on the simulated desktop: from the shortcut's press on the
// keyboard to the first event posted to the other application, for
//   - a whole accept of the displayed suggestion (taken from the display's snapshot),
//   - the next-word continuation of an open insertion session (its one read of the caret line),
//   - a listed accept (an emoji list after a shortcode: the second row's digit, the emoji chosen
//     from the shown result and the typed shortcode deleted first),
// each against the floor no accept can go below: one buildCursorAttributes of the field and one
// CGEventPostToPid. The manager has no model (none of these accepts does model work); the press
// runs through the hot key, the main queue, the manager's actor and the insertion task on the
// manual runtime. The first post is stamped by an events backend in front of the desktop's.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/cg_event.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/events_backend.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/user_defaults.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "runtime/completion_manager_actor.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

constexpr const char* kEditor = "com.apple.TextEdit";
const std::string kTyped = "Thanks for the notes, I will send";
const std::string kSuggestion = " them tonight, once the figures are in.";
const std::string kSecond = " them tomorrow morning, before the call.";
const std::string kShortcode = kTyped + " :smi";
constexpr CGKeyCode kAcceptKey = kVK_ANSI_Grave;

// The desktop's events backend with the time of the first posted event written down.
class StampingEvents final : public EventsBackend {
public:
    explicit StampingEvents(std::shared_ptr<EventsBackend> inner, std::function<int()> reads)
        : inner_(std::move(inner)), reads_(std::move(reads)) {}
    CGError eventTapList(std::vector<CGEventTapInformation>& taps) override { return inner_->eventTapList(taps); }
    KeyboardLayoutDescription currentKeyboardLayout() override { return inner_->currentKeyboardLayout(); }
    std::uint8_t keyboardType() override { return inner_->keyboardType(); }
    bool secureEventInputEnabled() override { return inner_->secureEventInputEnabled(); }
    std::optional<PropertyList::Dictionary> sessionDictionary() override { return inner_->sessionDictionary(); }
    std::vector<InstalledKeyboardLayout> keyboardLayouts() override { return inner_->keyboardLayouts(); }
    bool allowsEventTaps() override { return inner_->allowsEventTaps(); }
    bool allowsEventMonitors() override { return inner_->allowsEventMonitors(); }
    bool isHotKeyReserved(CGKeyCode keyCode, std::uint64_t flags) override {
        return inner_->isHotKeyReserved(keyCode, flags);
    }
    bool allowsEventSources() override { return inner_->allowsEventSources(); }
    void postEvent(std::optional<CGEventTapLocation> tap, std::optional<pid_t> pid, const CGEvent& event) override {
        if (!firstPost) {
            firstPost = Clock::now();
            readsAtFirstPost = reads_();
        }
        inner_->postEvent(tap, pid, event);
    }

    std::optional<Clock::time_point> firstPost;
    // The other application's attribute reads when the first event went out.
    int readsAtFirstPost = 0;

private:
    std::shared_ptr<EventsBackend> inner_;
    std::function<int()> reads_;
};

// A text area in a frontmost editor with the typed line, and a manager that shows a suggestion
// for it: what the display leaves behind (records and the registered shortcuts).
struct Scene {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp* app = nullptr;
    sim::SimElement* field = nullptr;
    std::shared_ptr<CompletionManager> manager;
    std::shared_ptr<StampingEvents> events;
    std::shared_ptr<EventsBackend> desktopEvents;
    CompletionManager::CompletionResult result;
    CompletionManager::CompletionResult emojiResult;

    Scene() {
        ShortcutManager::resetProcessWideStateForTesting();
        UserDefaults::standard().setObject(PropertyList(Shortcut(kAcceptKey, 0).archive()),
                                           ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                           ShortcutPreferenceKeys::acceptNextWordShortcutKey);
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        app = &sim.desktop().launch({.bundleIdentifier = kEditor, .name = "TextEdit"});
        field = &app->addWindow({.title = "Notes", .frame = {100, 100, 900, 400}})
                     .addTextArea({.frame = CGRect(120, 150, 860, 300), .text = kTyped});
        sim.desktop().activate(*app);
        app->focus(*field);
        runtime.runUntilIdle();
        desktopEvents = EventsBackend::installed();
        events =
            std::make_shared<StampingEvents>(desktopEvents, [this] { return sim.desktop().readCount(app->pid()); });
        EventsBackend::install(events);

        manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4);
        result.userInputLastLine.assign(kTyped.begin(), kTyped.end());
        for (const std::string& text : {kSuggestion, kSecond}) {
            TZS tokens;
            tokens.tokens.push_back(TWP{1, Bytes(text.begin(), text.end()), -0.5, -0.5});
            result.completions.push_back({std::move(tokens)});
        }
        emojiResult.userInputLastLine.assign(kShortcode.begin(), kShortcode.end());
        emojiResult.completionRequest.completionType =
            EmojiCompletionSupport::completionType(kShortcode, true, kEditor, std::nullopt);
        for (const std::string emoji : {"\U0001F604", "\U0001F603"}) {
            TZS tokens;
            tokens.tokens.push_back(TWP{1, Bytes(emoji.begin(), emoji.end()), -0.5, -0.5});
            emojiResult.completions.push_back({std::move(tokens)});
        }
        onActor([this] {
            CompletionManager& m = *manager;
            m.active = true;
            PromptCoordinator::Context context;
            context.appProperties.bundleIdentifier = kEditor;
            context.appProperties.pid = app->pid();
            m.context.withLock([&](auto& held) { held = context; });
            sessionOf(m).field.noteApplication(kEditor);
            m._observedUIElement.withLock([this](auto& holder) { holder.setValue(field->element()); });
        });
        const CompletionManager::AcceptShortcutActions actions = CompletionManager::makeAcceptShortcutActions(manager);
        manager->shortcutManager->registerAcceptShortcuts(kEditor, actions.fullAccept, actions.nextWord,
                                                          actions.passTab, actions.reveal);
        manager->shortcutManager->registerIndexedCompletionShortcuts(
            0, 2, CompletionManager::makeIndexedAcceptAction(manager, emojiResult));
        runtime.runUntilIdle();
    }
    ~Scene() {
        manager->unregisterAllShortcuts();
        manager.reset();
        runtime.runUntilIdle();
        EventsBackend::install(desktopEvents);
        ShortcutManager::resetProcessWideStateForTesting();
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    // The field back at the typed line, and the records of a suggestion on screen for it.
    void showSuggestion() {
        field->text()->setText(kTyped);
        runtime.runUntilIdle();
        onActor([this] {
            CompletionManager& m = *manager;
            sessionOf(m).insertion.endInsertion();
            sessionOf(m).shown.serve(result);
            CompletionManager::DisplayedAcceptSnapshot snapshot;
            snapshot.userInputLastLine = kTyped;
            snapshot.completionText = kSuggestion;
            snapshot.sourceCompletion = result.completions.front();
            snapshot.completionRequest = result.completionRequest;
            SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(m).shown, snapshot);
            SessionPartsTestAccess::drawDisplay(
                sessionOf(m).shown, CompletionManager::PreviousDisplay{kTyped, kSuggestion, {}, std::nullopt});
            sessionOf(m).shown.noteCaret(buildCursorAttributes(field->element(), kEditor, false));
            sessionOf(m).shown.allowAccept();
        });
    }
    // The emoji list for the typed shortcode on screen.
    void showEmojiList() {
        field->text()->setText(kShortcode);
        runtime.runUntilIdle();
        onActor([this] {
            CompletionManager& m = *manager;
            sessionOf(m).insertion.endInsertion();
            sessionOf(m).shown.serve(emojiResult);
            SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(m).shown, std::nullopt);
            SessionPartsTestAccess::drawDisplay(
                sessionOf(m).shown, CompletionManager::PreviousDisplay{kShortcode, "\U0001F604", {}, std::nullopt});
            sessionOf(m).shown.noteCaret(buildCursorAttributes(field->element(), kEditor, false));
            sessionOf(m).shown.allowAccept();
        });
    }
    // An open session after a next-word accept of " them": the rest waits in it.
    void openSession() {
        showSuggestion();
        field->text()->setText(kTyped + " them");
        runtime.runUntilIdle();
        onActor([this] {
            CompletionManager& m = *manager;
            // No edits pending: the session explains exactly its reference line.
            IRC::SessionState state = IRC::SessionState::init(" tonight, once the figures are in.", {});
            state.referenceLine = kTyped + " them";
            InsertionTarget target;
            target.pid = app->pid();
            target.bundleIdentifier = kEditor;
            target.restrictPasteShortcutToTargetApp = true;
            sessionOf(m).insertion.beginInsertion(
                CompletionManager::InsertionSession{state, target, result.completionRequest});
            sessionOf(m).shown.withdrawAccept();
        });
    }

    // Press to first post; false when nothing was posted. `reads` gains the attribute reads
    // of the other application made before the first post.
    bool timedPress(benchmark::State& state, CGKeyCode key, int& reads) {
        events->firstPost.reset();
        const int readsBefore = sim.desktop().readCount(app->pid());
        const Clock::time_point start = Clock::now();
        sim.desktop().keyboard().press(key, 0);
        runtime.runUntilIdle();
        // A next word waits a short pacing sleep on the runtime's clock before it types: the
        // clock jumps there at once, so the figure is the work, not the wait.
        for (int step = 0; step < 8 && !events->firstPost && runtime.advanceToNextDeadline(); ++step) {
        }
        if (!events->firstPost) return false;
        state.SetIterationTime(std::chrono::duration<double>(*events->firstPost - start).count());
        reads += events->readsAtFirstPost - readsBefore;
        return true;
    }
};

void runPresses(benchmark::State& state, void (Scene::*prepare)(), CGKeyCode key) {
    Scene scene;
    int reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (scene.*prepare)();
        state.ResumeTiming();
        if (!scene.timedPress(state, key, reads)) {
            state.SkipWithError("the press posted nothing");
            break;
        }
    }
    state.counters["axReads"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

void BM_WholeAcceptFromTheSnapshot(benchmark::State& state) { runPresses(state, &Scene::showSuggestion, kAcceptKey); }
BENCHMARK(BM_WholeAcceptFromTheSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_NextWordContinuation(benchmark::State& state) { runPresses(state, &Scene::openSession, kVK_Tab); }
BENCHMARK(BM_NextWordContinuation)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ListedAccept(benchmark::State& state) {
    runPresses(state, &Scene::showEmojiList, ShortcutManager::indexedCompletionKeyCodes().at(1).first);
}
BENCHMARK(BM_ListedAccept)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor: one reading of the field and one event posted to its application.
void BM_OneFieldReadAndOnePost(benchmark::State& state) {
    Scene scene;
    const std::optional<CGEventSource> source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    const std::u16string text = u"t";
    const int readsBefore = scene.sim.desktop().readCount(scene.app->pid());
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::optional<CursorAttributes> reading = buildCursorAttributes(scene.field->element(), kEditor, false);
        benchmark::DoNotOptimize(reading);
        std::optional<CGEvent> event = CGEventCreateKeyboardEvent(source ? &*source : nullptr, 0, true);
        if (event) {
            CGEventKeyboardSetUnicodeString(*event, static_cast<UniCharCount>(text.size()), text.data());
            CGEventPostToPid(scene.app->pid(), *event);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        scene.runtime.runUntilIdle();
        scene.field->text()->setText(kTyped);
        scene.runtime.runUntilIdle();
        state.ResumeTiming();
    }
    // Nothing else reads the field here: the count is one reading's.
    state.counters["axReads"] =
        benchmark::Counter(static_cast<double>(scene.sim.desktop().readCount(scene.app->pid()) - readsBefore),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneFieldReadAndOnePost)->UseManualTime()->Unit(benchmark::kMicrosecond);

QUILLET_BENCH_REFERENCE(BM_WholeAcceptFromTheSnapshot, BM_OneFieldReadAndOnePost);
QUILLET_BENCH_REFERENCE(BM_NextWordContinuation, BM_OneFieldReadAndOnePost);
QUILLET_BENCH_REFERENCE(BM_ListedAccept, BM_OneFieldReadAndOnePost);

}  // namespace
