// The secure-input bookkeeping that runs for every suggestion display: recordDisplayUpdate while
// secure input holds back the grave accept shortcut, with the affected-shortcut list still
// cached (the common case: displays come faster than every 2 s) and with it expired at every
// display (two stored settings read, decoded and translated each time; the open incident is
// also written every 150th display here, as every 300 s of real time), and the probe alone.
// The cached row should stay well under a microsecond.
#include <string>

#include "completion/manager/secure_input_incident_recorder.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_platform.h"
#include "preferences/preferences_holder.h"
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

}  // namespace
