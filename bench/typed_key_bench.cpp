// The per-keystroke cost outside the model: one typed letter from the event tap's callback
// through the stream to the end of handleTypedKey while a staged result still fits (set against
// a bare AsyncStream yield and receive on the same runtime, the floor), and type-through of ten
// expected edits on a 2,000-character line.
//
// The secure-input bookkeeping that runs for every suggestion display: recordDisplayUpdate while
// secure input holds back the grave accept shortcut, with the affected-shortcut list still
// cached (the common case: displays come faster than every 2 s) and with it expired at every
// display (two stored settings read, decoded and translated each time; the open incident is
// also written every 150th display here, as every 300 s of real time), and the probe alone.
// The cached row should stay well under a microsecond.
#include <memory>
#include <optional>
#include <string>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/secure_input_incident_recorder.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/cg_event.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_platform.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

struct SecureInputWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    Date now{1767323045};

    SecureInputWorld() {
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        MainAppPreferences::sharedInstance().setData(Shortcut(kVK_ANSI_Grave, 0).archive(),
                                                     ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        auto& holder = sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault"});
        sim.desktop().setSecureInput(holder.pid());
    }

    SecureInputIncidentRecorder recorder() {
        return SecureInputIncidentRecorder(
            {
                .affectedShortcutsProbe = [] { return SecureInputMonitor::allAffectedAcceptShortcuts(); },
                .statusProbe = [] { return SecureInputMonitor::currentStatus(); },
                .now = [this] { return now; },
            },
            MainAppPreferences::sharedInstance());
    }
};

void recordDisplays(benchmark::State& state, double secondsBetweenDisplays) {
    SecureInputWorld world;
    auto recorder = world.recorder();
    const std::string app = "com.apple.TextEdit";
    for (auto _ : state) {
        world.now = world.now.addingTimeInterval(secondsBetweenDisplays);
        recorder.recordDisplayUpdate(app);
    }
    benchmark::DoNotOptimize(recorder.openIncident());
}

void BM_RecordDisplayUpdateCachedShortcuts(benchmark::State& state) { recordDisplays(state, 0.001); }
BENCHMARK(BM_RecordDisplayUpdateCachedShortcuts);

void BM_RecordDisplayUpdateExpiredShortcuts(benchmark::State& state) { recordDisplays(state, 2); }
BENCHMARK(BM_RecordDisplayUpdateExpiredShortcuts);
QUILLET_BENCH_REFERENCE(BM_RecordDisplayUpdateExpiredShortcuts, BM_RecordDisplayUpdateCachedShortcuts);

// The probe alone, without the writes: what an expired list costs by itself.
void BM_AllAffectedAcceptShortcuts(benchmark::State& state) {
    SecureInputWorld world;
    for (auto _ : state) benchmark::DoNotOptimize(SecureInputMonitor::allAffectedAcceptShortcuts());
}
BENCHMARK(BM_AllAffectedAcceptShortcuts);
QUILLET_BENCH_REFERENCE(BM_AllAffectedAcceptShortcuts, BM_RecordDisplayUpdateCachedShortcuts);

// ---- Typed keys ------------------------------------------------------------------------------

CompletionManager::SR fittingStagedResult(const std::string& line, const std::string& completion) {
    CompletionManager::SR staged;
    staged.result.userInputLastLine = Bytes(line.begin(), line.end());
    TZS tokens;
    tokens.tokens.push_back(TWP{1, Bytes(completion.begin(), completion.end()), std::nullopt, std::nullopt});
    staged.result.completions.push_back({tokens});
    return staged;
}

// A manager observing a field whose caret line is "Dear Ann, hel", its stream on the event tap.
struct TypedKeyWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    CursorAttributes snapshot;

    TypedKeyWorld() {
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        auto& field = app.addWindow({.title = "Untitled", .frame = {{100, 100}, {600, 400}}})
                          .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = "Dear Ann, hel"});
        manager->active = true;
        manager->context.withLock([](auto& held) { held = PromptCoordinator::Context{}; });
        manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(field.element()); });
        snapshot.textUpToCursorSanitized = "Dear Ann, hel";
        snapshot.textUpToCursorSanitizedLastLine = "Dear Ann, hel";
        snapshot.isAtEndOfLine = true;
        onActor([this] {
            sessionOf(*manager).shown.noteCaret(snapshot);
            sessionOf(*manager).decode.stage(fittingStagedResult("Dear Ann, hel", "lo, how are you?"));
            manager->startKeystrokeMonitoring();
        });
    }
    ~TypedKeyWorld() {
        onActor([this] { manager->stopInputEvents(); });
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
};

void BM_TypedLetterThroughTheStream(benchmark::State& state) {
    TypedKeyWorld world;
    const std::shared_ptr<CFM> tap = world.manager->cgInputMonitor;
    const CGEvent keyDown{kCGEventKeyDown, kVK_ANSI_L, 0, u"l", 0};
    for (auto _ : state) {
        CFM::tapCallback(nullptr, kCGEventKeyDown, &keyDown, std::weak_ptr<void>(tap));
        world.runtime.runUntilIdle();
        // The next letter is typed on the same line again (one short edit to free).
        SessionPartsTestAccess::expectEdits(sessionOf(*world.manager).insertion, {});
    }
    if (!sessionOf(*world.manager).decode.staged() || sessionOf(*world.manager).decode.running())
        state.SkipWithError("the staged result did not fit");
}
BENCHMARK(BM_TypedLetterThroughTheStream);

// The floor: one value yielded on the main queue and taken by a consumer task on the actor.
void BM_BareAsyncStreamYieldAndReceive(benchmark::State& state) {
    ManualRuntime runtime;
    AsyncStream<FTK> stream;
    std::uint64_t received = 0;
    const TaskHandle<void> consumer =
        Task<void>::spawn(CompletionManagerActor::shared(), [stream, &received]() -> Task<void> {
            while (std::optional<FTK> key = co_await stream.next()) received += key->keyCode;
        });
    runtime.runUntilIdle();
    const FTK key{"l", kVK_ANSI_L, false, 0, FTK::Source::cgTap};
    for (auto _ : state) {
        (void)stream.yield(key);
        runtime.runUntilIdle();
    }
    stream.finish();
    runtime.runUntilIdle();
    benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_BareAsyncStreamYieldAndReceive);
QUILLET_BENCH_REFERENCE(BM_TypedLetterThroughTheStream, BM_BareAsyncStreamYieldAndReceive);

// Ten letters typed after a 2,000-character line; the field reads the first nine of them.
void BM_TypeThroughTenEditsOnALongLine(benchmark::State& state) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    std::string line;
    while (line.size() < 2000) line += "the quick brown fox jumps over the lazy dog ";
    line.resize(2000);
    std::vector<IRC::EM> edits;
    std::string expected = line;
    for (const char c : std::string("abcdefghij")) {
        edits.push_back(IRC::EM{expected, 0, std::string(1, c), Date{}});
        expected += c;
    }
    std::optional<CursorAttributes> snapshot(std::in_place);
    snapshot->textUpToCursorSanitizedLastLine = line + "abcdefghi";
    for (auto _ : state) {
        state.PauseTiming();
        SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, edits);
        state.ResumeTiming();
        CompletionManagerActor::shared().enqueue([&] { manager->typeThrough(snapshot); });
        runtime.runUntilIdle();
    }
    if (sessionOf(*manager).insertion.pendingEdits().size() != 1) state.SkipWithError("nine edits should be confirmed");
}
BENCHMARK(BM_TypeThroughTenEditsOnALongLine);

}  // namespace
