// The keystroke path that runs for every key of every application: the tap callback turning a
// typed letter into a typed-key record, against the bare read of the event's text; and the
// per-key test whether a typed letter is an accept key, with the default settings and with an
// alternate shortcut text set (a parse-cache hit each time). All should stay in the low
// microseconds.
#include <memory>
#include <string>

#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/cg_event.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/user_defaults.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

struct Keyboard {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    CGEvent letter = *CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_E, true);

    Keyboard() {
        const std::u16string e = u"e";
        CGEventKeyboardSetUnicodeString(letter, 1, e.data());
        ShortcutListener::installDefaultShortcuts();
    }
};

void BM_BareKeyboardGetUnicodeString(benchmark::State& state) {
    Keyboard k;
    for (auto _ : state) {
        UniChar buffer[4] = {};
        UniCharCount length = 0;
        CGEventKeyboardGetUnicodeString(k.letter, 4, &length, buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_BareKeyboardGetUnicodeString);

void BM_TapCallbackTypedLetter(benchmark::State& state) {
    Keyboard k;
    const auto monitor = CFM::create();
    std::size_t received = 0;
    monitor->start([&](const FTK& key) { received += key.character.size(); });
    const std::weak_ptr<void> userInfo = monitor;
    for (auto _ : state) benchmark::DoNotOptimize(CFM::tapCallback(nullptr, kCGEventKeyDown, &k.letter, userInfo));
    benchmark::DoNotOptimize(received);
    monitor->invalidate();
}
BENCHMARK(BM_TapCallbackTypedLetter);
QUILLET_BENCH_REFERENCE(BM_TapCallbackTypedLetter, BM_BareKeyboardGetUnicodeString);

void BM_IsAcceptShortcutKeyDefaults(benchmark::State& state) {
    Keyboard k;
    for (auto _ : state) benchmark::DoNotOptimize(ShortcutManager::isAcceptShortcutKey(kVK_ANSI_E, false));
}
BENCHMARK(BM_IsAcceptShortcutKeyDefaults);
QUILLET_BENCH_REFERENCE(BM_IsAcceptShortcutKeyDefaults, BM_BareKeyboardGetUnicodeString);

void BM_IsAcceptShortcutKeyWithAlternate(benchmark::State& state) {
    Keyboard k;
    UserDefaults::standard().setObject(PropertyList(std::string("opt+tab")),
                                       ShortcutPreferenceKeys::acceptFullCompletionAlternateKey);
    ShortcutManager::parsedShortcut("opt+tab");
    for (auto _ : state) benchmark::DoNotOptimize(ShortcutManager::isAcceptShortcutKey(kVK_ANSI_E, false));
}
BENCHMARK(BM_IsAcceptShortcutKeyWithAlternate);
QUILLET_BENCH_REFERENCE(BM_IsAcceptShortcutKeyWithAlternate, BM_IsAcceptShortcutKeyDefaults);

}  // namespace
