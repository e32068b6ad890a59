// The display routine's main-thread cost for one single-completion display whose caret-line
// alignment is a cache hit, and its parts apart: the placement geometry, the alignment lookup
// and showCompletion. Each is also a share of a 16 ms frame ("frame%"); the routine is measured
// against showCompletion alone (what the routine adds to the view's own work), with the
// accessibility reads of the other application one display makes ("axReads").
#include <memory>
#include <optional>
#include <string>

#include "accessibility/ui_element_utilities.h"
#include "completion/acceptance/overlay_placement.h"
#include "completion/manager/completion_manager.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_platform.h"
#include "screencontext/cursor_line_alignment_cache.h"
#include "support/bench_main.h"
#include "support/frame_share.h"
#include "support/text_tokens.h"

namespace {

using namespace quillet;
using Completion = SingleCompletionOverlayViewController::Completion;

// The typed line ends without a space and both suggestions begin with one, so either can be
// appended as it stands. There are two of them so that the benches can alternate and no display
// repeats the text of the one before.
const std::string kTyped = "Thanks for the notes, I will send";
const std::string kFirst = " them tonight, once the figures are in.";
const std::string kSecond = " them tomorrow morning, before the call.";

// A field with its caret at the end of the typed line and a measured alignment for that line.
struct Scene {
    Scene() {
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        app = &sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        sim::SimWindow& window = app->addWindow({.title = "Notes", .frame = {100, 100, 900, 400}});
        field = &window.addTextArea({.frame = CGRect(120, 150, 860, 300), .text = kTyped});
        sim.desktop().activate(*app);
        app->focus(*field);
        // Work queued on the manual runtime runs only when it is driven, so what launching,
        // activating and focusing have queued is finished here and stays out of the timing.
        runtime.runUntilIdle();
        manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);

        // The window number, the font and the caret rect make up the cache key. The display
        // request and the lookup bench use the same field, font and caret; keep them in step, or
        // the benches no longer measure a hit.
        const std::uint32_t windowNumber = UIElementUtilities::windowIDOfUIElement(field->element());
        // The cache entry holds a task rather than a plain result, so the ready-made alignment is
        // wrapped in one that returns at once.
        auto measured = Task<std::optional<CursorLineAlignment::CLAR>>::spawn(
            mainQueue(), []() -> Task<std::optional<CursorLineAlignment::CLAR>> {
                CursorLineAlignment::CLAR alignment;
                // The same offset of 1 appears as verticalOffset in placementInput() and as
                // yOffset in BM_ShowCompletionAlone; change the three together.
                alignment.offset = 1;
                alignment.verifiedDarkMode = false;
                co_return alignment;
            });
        // Runs the task to its end before it is stored, so that a lookup finds a finished
        // measurement and has nothing to wait for.
        runtime.runUntilIdle();
        CLAC::shared().store(CLAC::ACK::make(windowNumber, font, caret), CLAC::CAT{measured, runtime.now(), 33});
    }
    ~Scene() {
        // The cache is shared by the whole process and would otherwise carry this scene's entry
        // into the next one. The manager goes next, while the runtime and the desktop still exist
        // to run whatever its release queues.
        CLAC::shared().removeAll();
        manager.reset();
        runtime.runUntilIdle();
    }

    CompletionManager::DisplayRequest request(const std::string& suggestion) {
        CompletionManager::DisplayRequest r;
        r.manager = manager;
        // Counts up before use: the first request carries 1 and each later one a higher number.
        r.displayEpoch = ++epoch;
        r.context.appProperties.bundleIdentifier = "com.apple.TextEdit";
        r.cursorAttributes.textUpToCursorSanitized = kTyped;
        r.cursorAttributes.textUpToCursorSanitizedLastLine = kTyped;
        r.cursorAttributes.textUpToCursorSanitizedLastLineUTF8 = Bytes(kTyped.begin(), kTyped.end());
        r.cursorAttributes.cursorRect = caret;
        r.cursorAttributes.isAtEndOfLine = true;
        r.cursorAttributes.typingAttributes = CursorAttributes::TypingAttributes{font, std::nullopt};
        r.result.completions.push_back({bench::oneTokenText(suggestion)});
        // The completion shown is the first, and only, entry of the result, so the two agree.
        r.completion = r.result.completions.front().tokenizedString;
        r.element = field->element();
        r.fieldFrame = CGRect(120, 150, 860, 300);
        return r;
    }

    SingleCompletionPlacementInput placementInput() const {
        SingleCompletionPlacementInput input;
        input.caret.rect = caret;
        input.caret.isFlipped = true;
        input.fieldFrame = CGRect(120, 150, 860, 300);
        input.lineHeight = LineHeightCache::shared().lineHeight(font);
        input.verticalOffset = 1;
        return input;
    }

    // Members are built in this order and destroyed in reverse, so the runtime outlives the
    // simulated platform and the manager. The font and the caret, though declared late, are set
    // before the constructor's body uses them.
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp* app = nullptr;
    sim::SimElement* field = nullptr;
    std::shared_ptr<CompletionManager> manager;
    const NSFont font = NSFont::systemFont(15);
    const CGRect caret{360, 152, 2, 18};
    std::uint64_t epoch = 0;
};

void BM_DisplayRoutine(benchmark::State& state) {
    Scene scene;
    bool flip = false;
    // Taken after the scene is built, so the reads made by its setup are not counted as the
    // display's.
    const int readsBefore = scene.sim.desktop().readCount(scene.app->pid());
    bench::measureFrameShare(state, [&] {
        // Flipped first, so the first display shows kFirst. The request is built inside the
        // measured body, so its copies count towards the routine's time.
        flip = !flip;
        (void)Task<void>::spawn(mainQueue(), [request = scene.request(flip ? kFirst : kSecond)]() mutable {
            return CompletionManager::displayCompletionOnMainActor(std::move(request));
        });
        // Spawning only queues the display; this call runs it, and so has to stay inside the
        // measured body.
        scene.runtime.runUntilIdle();
    });
    // Avoids dividing by zero when no iteration ran. With 1,000 iterations and 3,000 further
    // reads, the counter shows 3.
    if (state.iterations() > 0) {
        state.counters["axReads"] = static_cast<double>(scene.sim.desktop().readCount(scene.app->pid()) - readsBefore) /
                                    static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_DisplayRoutine)->Unit(benchmark::kMicrosecond);

void BM_PlacementGeometry(benchmark::State& state) {
    Scene scene;
    // Input, screens and settings are read once, outside the loop, which leaves only the geometry
    // in the timing.
    const SingleCompletionPlacementInput input = scene.placementInput();
    const PlacementScreens screens = PlacementScreens::current();
    const OverlayPlacementSettings settings = OverlayPlacementSettings::current();
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(placeSingleCompletion(input, screens, settings)); });
}
BENCHMARK(BM_PlacementGeometry)->Unit(benchmark::kMicrosecond);

void BM_AlignmentLookup(benchmark::State& state) {
    Scene scene;
    const std::uint32_t windowNumber = UIElementUtilities::windowIDOfUIElement(scene.field->element());
    bench::measureFrameShare(state, [&] {
        auto lookup = Task<std::optional<CursorLineAlignment::CLAR>>::spawn(
            mainQueue(), [&] { return CursorLineAlignment::awaitAlignment(windowNumber, scene.font, scene.caret); });
        // Completes the lookup within the same pass, while the window number and the scene it
        // captured by reference are still there.
        scene.runtime.runUntilIdle();
        benchmark::DoNotOptimize(lookup);
    });
}
BENCHMARK(BM_AlignmentLookup)->Unit(benchmark::kMicrosecond);

void BM_ShowCompletionAlone(benchmark::State& state) {
    Scene scene;
    SingleCompletionOverlayWindow window(CGRect::zero(), 0, false);
    window.setFrame(NSScreen::flipped(CGRect(120, 152, 860, 118)), false);
    // Asked for once before the loop, so that whatever the first access costs is not timed.
    window.overlayViewController->view();
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        flip = !flip;
        Completion completion;
        completion.tokens = bench::oneTokenText(flip ? kFirst : kSecond);
        completion.font = scene.font;
        // The caret's right edge measured from the field's left edge: 360 + 2 - 120 = 242.
        completion.firstLineHeadIndent = 242;
        completion.yOffset = 1;
        window.overlayViewController->showCompletion(completion);
    });
}
BENCHMARK(BM_ShowCompletionAlone)->Unit(benchmark::kMicrosecond);

// All three are set against the same reference, so their ratios can be compared with one another.
QUILLET_BENCH_REFERENCE(BM_DisplayRoutine, BM_ShowCompletionAlone);
QUILLET_BENCH_REFERENCE(BM_PlacementGeometry, BM_ShowCompletionAlone);
QUILLET_BENCH_REFERENCE(BM_AlignmentLookup, BM_ShowCompletionAlone);

}  // namespace
