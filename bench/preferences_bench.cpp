// Settings are read on hot paths (per keystroke, per token) through their observers: a read
// costs one lock and one copy and never touches the store. The typed read of the store is
// the comparison, for settings read once. The battery power manager's answers, which the
// eligibility checks and the generation context ask for on the completion path, are measured
// next to a plain observer read, off and on battery (externalPower, onBattery).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/locked.h"
#include "platform/concurrency/threaded_runtime.h"
#include "platform/sim/sim_power_sources.h"
#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"
#include "preferences/system/battery_power_manager.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

class BenchPreferences final : public PreferencesHolder {
public:
    std::string defaultsDomainName() const override { return "app.quillet.Quillet.bench"; }
};

// The store lives in a folder of its own, removed at exit.
struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home = pattern;
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        preferences = std::make_shared<BenchPreferences>();
        preferences->setString("a moderately long stored text value", "text");
        for (int i = 0; i < 200; ++i) preferences->setInt(i, "filler" + std::to_string(i));
        flag = PreferenceObserver<bool>::create(*preferences, "flag", true);
        text = PreferenceObserver<std::string>::create(*preferences, "text", "");
        maxLength = PreferenceObserver<std::int64_t>::create(*preferences, "maxLength", 7);
        const BatteryPowerManager::Settings settings{
            PreferenceObserver<bool>::create(*preferences, "disableAutoActivation", true),
            OptionalPreferenceObserver<std::string>::create(*preferences, "batteryModel"),
            PreferenceObserver<bool>::create(*preferences, "shorterCompletions", true)};
        BatteryPowerManager::Hooks hooks;
        hooks.maxCompletionLength = [length = maxLength] { return length->value(); };
        // Each manager reads the power source once, when it is made.
        for (const bool onBattery : {false, true}) {
            power->setOnBattery(onBattery);
            battery[onBattery] = BatteryPowerManager::create(hooks, settings);
        }
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Observers announce on the main queue: a runtime for the program's life, as the
    // application's.
    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<BenchPreferences> preferences;
    std::shared_ptr<PreferenceObserver<bool>> flag;
    std::shared_ptr<PreferenceObserver<std::string>> text;
    std::shared_ptr<PreferenceObserver<std::int64_t>> maxLength;
    std::shared_ptr<sim::SimPowerSources> power = std::make_shared<sim::SimPowerSources>();
    std::shared_ptr<PowerSourcesBackend> realPower = PowerSourcesBackend::install(power);
    std::shared_ptr<BatteryPowerManager> battery[2];
};

Setup& setup() {
    static Setup s;
    return s;
}

// The floor of an observer's read: a value under a lock, copied out.
void BM_LockedBoolRead(benchmark::State& state) {
    static Locked<bool> box(true);
    for (auto _ : state) benchmark::DoNotOptimize(box.value());
}
BENCHMARK(BM_LockedBoolRead)->ThreadRange(1, 4);

void BM_LockedStringRead(benchmark::State& state) {
    const Locked<std::string> box(std::string("a moderately long stored text value"));
    for (auto _ : state) benchmark::DoNotOptimize(box.value());
}
BENCHMARK(BM_LockedStringRead);

void BM_ObserverBoolRead(benchmark::State& state) {
    auto& observer = *setup().flag;
    for (auto _ : state) benchmark::DoNotOptimize(observer.value());
}
BENCHMARK(BM_ObserverBoolRead)->ThreadRange(1, 4);

void BM_ObserverStringRead(benchmark::State& state) {
    auto& observer = *setup().text;
    for (auto _ : state) benchmark::DoNotOptimize(observer.value());
}
BENCHMARK(BM_ObserverStringRead);
QUILLET_BENCH_REFERENCE(BM_ObserverBoolRead, BM_LockedBoolRead);
QUILLET_BENCH_REFERENCE(BM_ObserverStringRead, BM_LockedStringRead);

void BM_StoreTypedRead(benchmark::State& state) {
    auto& preferences = *setup().preferences;
    for (auto _ : state) benchmark::DoNotOptimize(preferences.storedInt("filler100"));
}
BENCHMARK(BM_StoreTypedRead);

void BM_BatteryAutoActivationDisabled(benchmark::State& state, int power) {
    auto& manager = *setup().battery[power];
    for (auto _ : state) benchmark::DoNotOptimize(manager.isAutoActivationDisabled());
}
BENCHMARK_CAPTURE(BM_BatteryAutoActivationDisabled, externalPower, 0)->ThreadRange(1, 4);
BENCHMARK_CAPTURE(BM_BatteryAutoActivationDisabled, onBattery, 1)->ThreadRange(1, 4);

void BM_BatteryClampedValue(benchmark::State& state, int power) {
    auto& manager = *setup().battery[power];
    for (auto _ : state) benchmark::DoNotOptimize(manager.batteryClampedValue());
}
BENCHMARK_CAPTURE(BM_BatteryClampedValue, externalPower, 0)->ThreadRange(1, 4);
BENCHMARK_CAPTURE(BM_BatteryClampedValue, onBattery, 1)->ThreadRange(1, 4);
QUILLET_BENCH_REFERENCE(BM_BatteryAutoActivationDisabled, BM_ObserverBoolRead);
QUILLET_BENCH_REFERENCE(BM_BatteryClampedValue, BM_ObserverBoolRead);

}  // namespace
