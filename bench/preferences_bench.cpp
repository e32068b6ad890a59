// Settings are read on hot paths (per keystroke, per token) through their observers: a read
// costs one lock and one copy and never touches the store. The typed read of the store is
// the comparison, for settings read once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/concurrency/threaded_runtime.h"
#include "preferences/preference_observer.h"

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
};

Setup& setup() {
    static Setup s;
    return s;
}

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

void BM_StoreTypedRead(benchmark::State& state) {
    auto& preferences = *setup().preferences;
    for (auto _ : state) benchmark::DoNotOptimize(preferences.storedInt("filler100"));
}
BENCHMARK(BM_StoreTypedRead);

}  // namespace

BENCHMARK_MAIN();
