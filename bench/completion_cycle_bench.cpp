// The completion cycle's per-keystroke hide: a typed key that is no accept key counts itself
// and takes the shown suggestion away, on the manager's actor and then on the main queue (the
// epoch test, the suggestion windows, the indexed shortcuts, the word-alternative reveal).
//
// BM_NoteKeystroke runs both halves with a suggestion's three windows shown each time, without
// a latency collector and with one (its count is one more detached task on the actor); the
// reference is a bare hop of an empty job from the actor to the main queue, the two queue
// turns the hide cannot avoid.

#include <memory>

#include "completion/manager/completion_manager.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "runtime/completion_manager_actor.h"
#include "support/bench_main.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace {

using namespace quillet;

// Keeps nothing: the cost measured is the manager's, not a store's.
class DiscardingCollector final : public LatencyTelemetryCollector {
public:
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
    void record(LatencyTelemetry::Family, const std::vector<std::string>&,
                const LatencyTelemetry::BucketUpdate&) override {
        benchmark::ClobberMemory();
    }
};

// A manager without a model on the simulated desktop, its suggestion windows made once.
struct ShownWorld {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4);

    ShownWorld() {
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        CompletionOverlayManager& overlays = *manager->overlayManager;
        overlays.singleCompletionOverlayWindow =
            std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
        overlays.secondarySuggestionsOverlayWindow =
            std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
        overlays.inlineSuggestionsOverlayWindow =
            std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    }
    ~ShownWorld() {
        manager.reset();
        runtime.runUntilIdle();
    }
    void show() {
        CompletionOverlayManager& overlays = *manager->overlayManager;
        overlays.singleCompletionOverlayWindow->orderFront(nullptr);
        overlays.secondarySuggestionsOverlayWindow->orderFront(nullptr);
        overlays.inlineSuggestionsOverlayWindow->orderFront(nullptr);
    }
};

void BM_NoteKeystroke(benchmark::State& state) {
    ShownWorld world;
    const bool withCollector = state.range(0) != 0;
    const std::shared_ptr<LatencyTelemetryCollector> previous =
        LatencyTelemetryCollector::install(withCollector ? std::make_shared<DiscardingCollector>() : nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        world.show();
        state.ResumeTiming();
        CompletionManagerActor::shared().enqueue([&world] { world.manager->noteKeystroke(); });
        world.runtime.runUntilIdle();
    }
    if (world.manager->overlayManager->singleCompletionOverlayWindow->isVisible())
        state.SkipWithError("the suggestion stayed on screen");
    LatencyTelemetryCollector::install(previous);
}
BENCHMARK(BM_NoteKeystroke)->ArgName("collector")->Arg(0)->Arg(1);

void BM_BareHopFromTheActorToTheMainQueue(benchmark::State& state) {
    ShownWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        world.show();
        state.ResumeTiming();
        CompletionManagerActor::shared().enqueue([] { mainQueue().enqueue([] { benchmark::ClobberMemory(); }); });
        world.runtime.runUntilIdle();
    }
}
BENCHMARK(BM_BareHopFromTheActorToTheMainQueue);
QUILLET_BENCH_REFERENCE(BM_NoteKeystroke, BM_BareHopFromTheActorToTheMainQueue);

}  // namespace
