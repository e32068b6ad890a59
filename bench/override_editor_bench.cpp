// The App Settings list's rebuild, which runs after every change of the overrides store (each
// keystroke of an entry's instructions among them): 300 entries (200 installed applications,
// 100 domains) over a typing history of 10,000 rows. Beside it the bare count query it makes
// and the sort alone; the summary gives the rebuild's main-thread part (the rebuild less the
// count query, which runs on the collector's executor) as a share of a 16 ms frame.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_platform.h"
#include "preferences/preference_observer.h"
#include "settings/overrides/app_overrides_settings_view_model.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;
using Model = AppOverridesSettingsViewModel;

constexpr int kApps = 200;
constexpr int kDomains = 100;
constexpr int kHistoryRows = 10000;

struct World {
    World() {
        HistorySettings::trainingDataEnabled().setValue(true);
        store.modifyOverrides([](AppOverridesByKey& draft) {
            for (int i = 0; i < kApps; ++i) draft["app:com.example.app" + std::to_string(i)].autocorrectDisabled = true;
            for (int i = 0; i < kDomains; ++i) draft["domain:site" + std::to_string(i) + ".example"] = AppOverrides{};
        });
        for (int i = 0; i < kApps; ++i) {
            sim.desktop().installApplication("com.example.app" + std::to_string(i), "App " + std::to_string(i));
        }
        history->databaseQueue().write([](Database& db) {
            for (int i = 0; i < kHistoryRows; ++i) {
                UserInputRecord r;
                r.id = "row-" + std::to_string(i);
                r.createdAt = Date::now();
                r.updatedAt = r.createdAt;
                r.appBundleIdentifier = "com.example.app" + std::to_string(i % kApps);
                r.appProperties.bundleIdentifier = r.appBundleIdentifier;
                if (i % 3 == 0) r.domain = "site" + std::to_string(i % kDomains) + ".example";
                r.textUpToCursor = "typed text of row " + std::to_string(i);
                insertRecord(db, r);
            }
        });
        previous = TrainingDataCollector::install(collector);
        model = Model::create(*manager);
        runtime.runUntilIdle();
    }
    ~World() {
        model.reset();
        runtime.runUntilIdle();
        TrainingDataCollector::install(previous);
        HistorySettings::trainingDataEnabled().reset();
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    AppOverridesStore store{nullptr};
    std::shared_ptr<AppOverridesManager> manager = std::make_shared<AppOverridesManager>(store);
    std::shared_ptr<DatabaseManager> history = std::make_shared<DatabaseManager>();
    std::shared_ptr<TrainingDataCollector> collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(history, &history->databaseQueue()));
    std::shared_ptr<TrainingDataCollector> previous;
    std::shared_ptr<Model> model;
};

void BM_ReloadThreeHundredEntries(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        auto handle = world.model->scheduleReload();
        world.runtime.runUntilIdle();
        benchmark::DoNotOptimize(handle.isFinished());
    }
    state.counters["entries"] = static_cast<double>(world.model->entries.get().size());
}
BENCHMARK(BM_ReloadThreeHundredEntries)->Unit(benchmark::kMillisecond);

void BM_CountQueryAlone(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.history->databaseQueue().read(
            [](Database& db) { return TrainingDataCollector::countInputsByOverrideKey(db); }));
    }
}
BENCHMARK(BM_CountQueryAlone)->Unit(benchmark::kMillisecond);

void BM_SortAlone(benchmark::State& state) {
    World world;
    const std::vector<Model::OverrideEntry> entries = world.model->entries.get();
    const std::string locale = Model::collationLocale();
    for (auto _ : state) {
        auto copy = entries;
        Model::sortEntries(copy, false, locale);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortAlone)->Unit(benchmark::kMillisecond);

QUILLET_BENCH_REFERENCE(BM_ReloadThreeHundredEntries, BM_CountQueryAlone);
QUILLET_BENCH_REFERENCE(BM_SortAlone, BM_CountQueryAlone);

void printFrameShare(const std::map<std::string, bench::ReportedRun>& runs) {
    const auto reload = runs.find("BM_ReloadThreeHundredEntries");
    const auto count = runs.find("BM_CountQueryAlone");
    if (reload == runs.end() || count == runs.end()) return;
    const double mainThread = std::max(0.0, reload->second.seconds - count->second.seconds);
    std::printf("\nList rebuild: %.2f ms in all, %.2f ms on the main thread, %.0f %% of a 16 ms frame\n",
                reload->second.seconds * 1e3, mainThread * 1e3, mainThread / 0.016 * 100);
}

[[maybe_unused]] const bool kSummary = bench::addSummary(printFrameShare);

}  // namespace
