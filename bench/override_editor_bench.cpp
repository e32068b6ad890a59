// The App Settings pane with many entries. Someone who records for months has an entry per
// domain, so hundreds of entries are ordinary and thousands possible.
//
// With 300, 1,000 and 10,000 entries (two thirds installed applications, one third domains)
// over a typing history of 10,000 rows:
// - the list's rebuild, which runs after every change of the overrides store, beside the bare
//   count query it makes and the sort alone;
// - one keystroke in an entry's instructions editor with the pane showing those entries: the
//   store write (one synchronous commit to the database), whatever the write starts and the
//   pass that shows the result, beside the bare store write; goal: well under a 16 ms frame at
//   1,000 entries;
// - opening the pane: the view model's first rebuild, the first pass and the layout of the
//   window; goal: under a second at 10,000 entries;
// - selecting another entry in the open pane.
// The summary gives each per keystroke (less the count query, which runs on the collector's
// executor) against a 16 ms frame.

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
#include "settings/settings_services_test_support.h"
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

constexpr int kHistoryRows = 10000;

int appsOf(int entries) { return entries * 2 / 3; }
int domainsOf(int entries) { return entries - appsOf(entries); }

struct World {
    // On disk, the store commits every change to the typing history's database, as the
    // program's does; otherwise it keeps its entries in memory. Without a model, the pane
    // makes its own when it is opened.
    explicit World(int entryCount, bool storeOnDisk = false, bool withModel = true)
        : apps(appsOf(entryCount)),
          domains(domainsOf(entryCount)),
          store(storeOnDisk ? std::shared_ptr<DatabaseQueue>(history, &history->databaseQueue()) : nullptr) {
        HistorySettings::trainingDataEnabled().setValue(true);
        store.modifyOverrides([&](AppOverridesByKey& draft) {
            for (int i = 0; i < apps; ++i) draft["app:com.example.app" + std::to_string(i)].autocorrectDisabled = true;
            for (int i = 0; i < domains; ++i) draft["domain:site" + std::to_string(i) + ".example"] = AppOverrides{};
        });
        for (int i = 0; i < apps; ++i) {
            sim.desktop().installApplication("com.example.app" + std::to_string(i), "App " + std::to_string(i));
        }
        history->databaseQueue().write([&](Database& db) {
            for (int i = 0; i < kHistoryRows; ++i) {
                UserInputRecord r;
                r.id = "row-" + std::to_string(i);
                r.createdAt = Date::now();
                r.updatedAt = r.createdAt;
                r.appBundleIdentifier = "com.example.app" + std::to_string(i % apps);
                r.appProperties.bundleIdentifier = r.appBundleIdentifier;
                if (i % 3 == 0) r.domain = "site" + std::to_string(i % domains) + ".example";
                r.textUpToCursor = "typed text of row " + std::to_string(i);
                insertRecord(db, r);
            }
        });
        previous = TrainingDataCollector::install(collector);
        if (withModel) {
            model = Model::create(quillet::testing::settingsServices(*manager));
            runtime.runUntilIdle();
        }
    }
    ~World() {
        model.reset();
        runtime.runUntilIdle();
        TrainingDataCollector::install(previous);
        HistorySettings::trainingDataEnabled().reset();
    }

    int apps;
    int domains;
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

void entryCounts(benchmark::internal::Benchmark* b) {
    for (const int n : {300, 1000, 10000}) b->Arg(n);
}

void BM_Reload(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto handle = world.model->scheduleReload();
        world.runtime.runUntilIdle();
        benchmark::DoNotOptimize(handle.isFinished());
    }
    state.counters["entries"] = static_cast<double>(world.model->entries.get().size());
}
BENCHMARK(BM_Reload)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_CountQueryAlone(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.history->databaseQueue().read(
            [](Database& db) { return TrainingDataCollector::countInputsByOverrideKey(db); }));
    }
}
BENCHMARK(BM_CountQueryAlone)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_SortAlone(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)));
    const std::vector<Model::OverrideEntry> entries = world.model->entries.get();
    const std::string locale = Model::collationLocale();
    for (auto _ : state) {
        auto copy = entries;
        Model::sortEntries(copy, false, locale);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortAlone)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

QUILLET_BENCH_REFERENCE(BM_Reload, BM_CountQueryAlone);
QUILLET_BENCH_REFERENCE(BM_SortAlone, BM_CountQueryAlone);

// The pane in a key window, as the settings window shows it.
struct PaneWorld : World {
    explicit PaneWorld(int entryCount, bool withModel = true) : World(entryCount, true, withModel) {}
    ~PaneWorld() { close(); }

    void open() {
        host = std::make_shared<NSHostingView>(AnyView(AppOverridesSettingsPane{[this] {
            if (!model) model = Model::create(quillet::testing::settingsServices(*manager));
            return model;
        }}));
        window =
            std::make_unique<NSWindow>(CGRect(100, 100, AppOverridesSettingsPane::kWindowWidth, 700), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
    }
    void close() {
        if (window) window->orderOut(nullptr);
        window.reset();
        host.reset();
        runtime.runUntilIdle();
    }
    void select(const std::string& id) {
        model->selectedEntryID.set(id);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
    }

    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
};

// The pane with the first domain's entry selected and the caret at the end of its
// instructions, the editor's text view first responder.
struct EditorWorld : PaneWorld {
    static constexpr const char* kEntry = "domain:site0.example";

    explicit EditorWorld(int entryCount) : PaneWorld(entryCount) {
        store.updateOverrides(kEntry, [](std::optional<AppOverrides>& entry) {
            if (!entry) entry = AppOverrides{};
            entry->customInstructions = std::string(200, 'a');
            return true;
        });
        runtime.runUntilIdle();
        open();
        select(kEntry);
        for (const auto* record : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = textEditorTextView(*record->view)) editor = view;
        }
        if (!editor) return;
        window->makeFirstResponder(editor);
        editor->setSelectedRange(NSRange{static_cast<std::int64_t>(editor->string().size()), 0});
    }
    // One key typed, then taken back, each with the work it starts: two keystrokes.
    void twoKeystrokes() {
        sim.desktop().keyboard().type("x");
        runtime.runUntilIdle();
        sim.desktop().keyboard().press(kVK_Delete);
        runtime.runUntilIdle();
    }

    NSTextView* editor = nullptr;
};

void BM_InstructionsKeystroke(benchmark::State& state) {
    EditorWorld world(static_cast<int>(state.range(0)));
    if (!world.editor) {
        state.SkipWithError("the pane shows no instructions editor");
        return;
    }
    const auto before = world.store.overrides(EditorWorld::kEntry)->customInstructions;
    world.sim.desktop().keyboard().type("x");
    world.runtime.runUntilIdle();
    if (world.store.overrides(EditorWorld::kEntry)->customInstructions != *before + "x") {
        state.SkipWithError("the keystroke did not reach the stored instructions");
        return;
    }
    world.sim.desktop().keyboard().press(kVK_Delete);
    world.runtime.runUntilIdle();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) world.twoKeystrokes();
    // Per keystroke.
    bench::reportFrameShare(state, (std::chrono::steady_clock::now() - start) / 2);
    state.counters["entries"] = static_cast<double>(world.model->entries.get().size());
}
BENCHMARK(BM_InstructionsKeystroke)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// One pass of the pane with nothing changed: what a re-render of the whole pane costs.
void BM_PanePass(benchmark::State& state) {
    EditorWorld world(static_cast<int>(state.range(0)));
    bench::measureFrameShare(state, [&] { world.host->update(); });
}
BENCHMARK(BM_PanePass)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The settings window switching to the pane: a fresh view model, its first rebuild, the first
// pass and the window's layout, until the list is shown.
void BM_OpenPane(benchmark::State& state) {
    PaneWorld world(static_cast<int>(state.range(0)), false);
    std::size_t listed = 0;
    for (auto _ : state) {
        world.open();
        listed = world.model->entries.get().size();
        state.PauseTiming();
        world.close();
        world.model.reset();
        world.runtime.runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(listed);
}
BENCHMARK(BM_OpenPane)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// Clicking another entry in the open pane: the detail view is built for it.
void BM_SelectEntry(benchmark::State& state) {
    PaneWorld world(static_cast<int>(state.range(0)));
    world.open();
    bool first = true;
    for (auto _ : state) {
        world.select(first ? "domain:site1.example" : "domain:site2.example");
        first = !first;
    }
}
BENCHMARK(BM_SelectEntry)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The same two changes written straight to the store: two commits, no rebuild, no pass.
void BM_StoreWriteAlone(benchmark::State& state) {
    World world(static_cast<int>(state.range(0)), true);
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
        world.runtime.runUntilIdle();
    }
}
BENCHMARK(BM_StoreWriteAlone)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

QUILLET_BENCH_REFERENCE(BM_InstructionsKeystroke, BM_StoreWriteAlone);
QUILLET_BENCH_REFERENCE(BM_PanePass, BM_StoreWriteAlone);

void printFrameShare(const std::map<std::string, bench::ReportedRun>& runs) {
    const auto seconds = [&](const std::string& name) -> std::optional<double> {
        const auto it = runs.find(name);
        return it == runs.end() ? std::nullopt : std::optional<double>(it->second.seconds);
    };
    for (const int n : {300, 1000, 10000}) {
        const std::string arg = "/" + std::to_string(n);
        std::printf("\n%d entries:\n", n);
        const auto count = seconds("BM_CountQueryAlone" + arg);
        if (const auto reload = seconds("BM_Reload" + arg); reload && count) {
            const double mainThread = std::max(0.0, *reload - *count);
            std::printf("  list rebuild: %.2f ms in all, %.2f ms on the main thread, %.0f %% of a 16 ms frame\n",
                        *reload * 1e3, mainThread * 1e3, mainThread / bench::kFrameSeconds * 100);
        }
        if (const auto keystrokes = seconds("BM_InstructionsKeystroke" + arg)) {
            // Each iteration is two keystrokes, and so two store writes.
            const double perKey = *keystrokes / 2;
            std::printf("  instructions keystroke: %.2f ms, %.0f %% of a 16 ms frame", perKey * 1e3,
                        perKey / bench::kFrameSeconds * 100);
            if (const auto writes = seconds("BM_StoreWriteAlone" + arg))
                std::printf("; the store write alone %.2f ms", *writes / 2 * 1e3);
            std::printf("\n");
        }
        if (const auto open = seconds("BM_OpenPane" + arg)) std::printf("  opening the pane: %.3f s\n", *open);
        if (const auto select = seconds("BM_SelectEntry" + arg))
            std::printf("  selecting an entry: %.2f ms\n", *select * 1e3);
    }
}

[[maybe_unused]] const bool kSummary = bench::addSummary(printFrameShare);

}  // namespace
