// The App Settings list's rebuild, which runs after every change of the overrides store (each
// keystroke of an entry's instructions among them): 300 entries (200 installed applications,
// 100 domains) over a typing history of 10,000 rows. Beside it the bare count query it makes
// and the sort alone; the summary gives the rebuild's main-thread part (the rebuild less the
// count query, which runs on the collector's executor) as a share of a 16 ms frame.
//
// Then one keystroke in an entry's instructions editor with the pane showing those 300 entries:
// the store write (one synchronous commit to the database), the rebuild it starts and the pass
// that shows the result, beside the bare store write. Its "frame%" column and the summary give
// it per keystroke against a 16 ms frame, the summary again less the count query.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_platform.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "preferences/preference_observer.h"
#include "settings/overrides/app_overrides_settings_pane.h"
#include "settings/overrides/app_overrides_settings_view_model.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"
#include "support/frame_share.h"
#include "support/view_inspector.h"

namespace {

using namespace quillet;
using Model = AppOverridesSettingsViewModel;

constexpr int kApps = 200;
constexpr int kDomains = 100;
constexpr int kHistoryRows = 10000;

struct World {
    // On disk, the store commits every change to the typing history's database, as the
    // program's does; otherwise it keeps its entries in memory.
    explicit World(bool storeOnDisk = false)
        : store(storeOnDisk ? std::shared_ptr<DatabaseQueue>(history, &history->databaseQueue()) : nullptr) {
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
    std::shared_ptr<DatabaseManager> history = std::make_shared<DatabaseManager>();
    AppOverridesStore store;
    std::shared_ptr<AppOverridesManager> manager = std::make_shared<AppOverridesManager>(store);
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

// The pane in a key window with the first domain's entry selected and the caret at the end of
// its instructions, the editor's text view first responder.
struct EditorWorld : World {
    static constexpr const char* kEntry = "domain:site0.example";

    EditorWorld() : World(true) {
        store.updateOverrides(kEntry, [](std::optional<AppOverrides>& entry) {
            if (!entry) entry = AppOverrides{};
            entry->customInstructions = std::string(200, 'a');
            return true;
        });
        host = std::make_shared<NSHostingView>(AnyView(AppOverridesSettingsPane{[this] { return model; }}));
        window =
            std::make_unique<NSWindow>(CGRect(100, 100, AppOverridesSettingsPane::kWindowWidth, 700), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        model->selectedEntryID.set(kEntry);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
        for (const auto* record : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = textEditorTextView(*record->view)) editor = view;
        }
        if (!editor) return;
        window->makeFirstResponder(editor);
        editor->setSelectedRange(NSRange{static_cast<std::int64_t>(editor->string().size()), 0});
    }
    ~EditorWorld() {
        window->orderOut(nullptr);
        window.reset();
        host.reset();
    }
    // One key typed, then taken back, each with the work it starts: two keystrokes.
    void twoKeystrokes() {
        sim.desktop().keyboard().type("x");
        runtime.runUntilIdle();
        sim.desktop().keyboard().press(kVK_Delete);
        runtime.runUntilIdle();
    }

    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
    NSTextView* editor = nullptr;
};

void BM_InstructionsKeystrokeWithThreeHundredEntries(benchmark::State& state) {
    EditorWorld world;
    if (!world.editor) {
        state.SkipWithError("the pane shows no instructions editor");
        return;
    }
    const auto before = world.store.overrides(EditorWorld::kEntry)->customInstructions;
    world.twoKeystrokes();
    if (world.store.overrides(EditorWorld::kEntry)->customInstructions != before) {
        state.SkipWithError("the keystrokes did not reach the stored instructions");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) world.twoKeystrokes();
    // Per keystroke.
    bench::reportFrameShare(state, (std::chrono::steady_clock::now() - start) / 2);
    state.counters["entries"] = static_cast<double>(world.model->entries.get().size());
}
BENCHMARK(BM_InstructionsKeystrokeWithThreeHundredEntries)->Unit(benchmark::kMillisecond);

// One pass of the pane with nothing changed: what every keystroke's re-render costs at least.
void BM_PanePassWithThreeHundredEntries(benchmark::State& state) {
    EditorWorld world;
    bench::measureFrameShare(state, [&] { world.host->update(); });
}
BENCHMARK(BM_PanePassWithThreeHundredEntries)->Unit(benchmark::kMillisecond);

// The same two changes written straight to the store: two commits, no rebuild, no pass.
void BM_StoreWriteAlone(benchmark::State& state) {
    World world(true);
    const std::string key = EditorWorld::kEntry;
    const std::string typed(200, 'a');
    for (auto _ : state) {
        for (const std::string& text : {typed + "x", typed}) {
            benchmark::DoNotOptimize(world.store.updateOverrides(key, [&](std::optional<AppOverrides>& entry) {
                AppOverrides edited = entry.value_or(AppOverrides{});
                edited.customInstructions = text;
                entry = std::move(edited);
                return true;
            }));
        }
    }
}
BENCHMARK(BM_StoreWriteAlone)->Unit(benchmark::kMillisecond);

QUILLET_BENCH_REFERENCE(BM_InstructionsKeystrokeWithThreeHundredEntries, BM_StoreWriteAlone);
QUILLET_BENCH_REFERENCE(BM_PanePassWithThreeHundredEntries, BM_StoreWriteAlone);

void printFrameShare(const std::map<std::string, bench::ReportedRun>& runs) {
    const auto seconds = [&](const char* name) -> std::optional<double> {
        const auto it = runs.find(name);
        return it == runs.end() ? std::nullopt : std::optional<double>(it->second.seconds);
    };
    const auto count = seconds("BM_CountQueryAlone");
    if (const auto reload = seconds("BM_ReloadThreeHundredEntries"); reload && count) {
        const double mainThread = std::max(0.0, *reload - *count);
        std::printf("\nList rebuild: %.2f ms in all, %.2f ms on the main thread, %.0f %% of a 16 ms frame\n",
                    *reload * 1e3, mainThread * 1e3, mainThread / bench::kFrameSeconds * 100);
    }
    if (const auto keystrokes = seconds("BM_InstructionsKeystrokeWithThreeHundredEntries"); keystrokes && count) {
        // Each iteration is two keystrokes, and so two store writes.
        const double perKey = *keystrokes / 2;
        const double mainThread = std::max(0.0, perKey - *count);
        std::printf("Instructions keystroke: %.2f ms in all, %.2f ms on the main thread, %.0f %% of a 16 ms frame",
                    perKey * 1e3, mainThread * 1e3, mainThread / bench::kFrameSeconds * 100);
        if (const auto writes = seconds("BM_StoreWriteAlone"))
            std::printf("; the store write alone %.2f ms", *writes / 2 * 1e3);
        std::printf("\n");
    }
}

[[maybe_unused]] const bool kSummary = bench::addSummary(printFrameShare);

}  // namespace
