// The text mirror's cost on the main thread, for every cycle in mirror mode: one update
// (makeTextMirrorAttributedString with the mirror's layout and placement) for a 2,000-character
// field and a five-line preview, and the panel's draw after it, each as a share of a 16 ms frame
// ("frame%"), beside TextMirrorView::setText with unchanged content (the early return); and
// the information line's update for an application with an ordinary name beside one whose name
// is 1,500 "_a_" pieces and links, which must cost about as much per character, never a pass
// over the text per piece.
#include <memory>
#include <string>

#include "fieldcontext/cursor_attributes.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_window_texts.h"
#include "overlays/text_mirror_attributed_string.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/appkit/cg_context.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

// A field of 2,000 characters in lines of about 60, the caret in the middle.
CursorAttributes fieldAttributes() {
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) {
        text += "Line " + std::to_string(i) + " of the notes, with a few more words to fill it";
        text += i % 2 ? "\n" : " ";
    }
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = text.substr(0, 1000);
    attributes.textAfterCursorSanitized = text.substr(1000);
    attributes.typingAttributes = CursorAttributes::TypingAttributes{NSFont::systemFont(14), std::nullopt};
    return attributes;
}

struct Scene {
    Scene() { sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}}); }
    ~Scene() { overlays.closeAllWindows(); }

    void update(const std::string& completion) {
        makeTextMirrorAttributedString(overlays, attributes, completion, std::string("com.example.notes"), 1000,
                                       CGRect{{200, 300}, {600, 120}}, std::nullopt);
    }
    void draw() {
        TextMirrorOverlayWindow& window = *overlays.textMirrorWindow;
        const CGSize size = window.frame().size;
        auto context =
            CGContext::bitmap(static_cast<std::size_t>(size.width * 2), static_cast<std::size_t>(size.height * 2), 8,
                              CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->scaleBy(2, 2);
        window.display(*context);
        benchmark::DoNotOptimize(context->makeImage());
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    CompletionOverlayManager overlays;
    CursorAttributes attributes = fieldAttributes();
};

const std::string kFirst = " and then the figures for the second quarter";
const std::string kSecond = " before the call on Monday morning";

void BM_MirrorUpdate(benchmark::State& state) {
    Scene scene;
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        flip = !flip;
        scene.update(flip ? kFirst : kSecond);
    });
}
BENCHMARK(BM_MirrorUpdate)->Unit(benchmark::kMicrosecond);

void BM_MirrorUpdateAndDraw(benchmark::State& state) {
    Scene scene;
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        flip = !flip;
        scene.update(flip ? kFirst : kSecond);
        scene.draw();
    });
}
BENCHMARK(BM_MirrorUpdateAndDraw)->Unit(benchmark::kMicrosecond);

void BM_SetTextUnchanged(benchmark::State& state) {
    Scene scene;
    scene.update(kFirst);
    TextMirrorView& view = *scene.overlays.textMirrorWindow->mirrorViewController()->mirrorView();
    const NSAttributedString text = view.attributedText();
    const std::int64_t caret = view.cursorPosition();
    bench::measureFrameShare(state, [&] { view.setText(text, caret); });
}
BENCHMARK(BM_SetTextUnchanged)->Unit(benchmark::kMicrosecond);

// The Text Metrics line for a running application of that name, rebuilt at every update.
void measureInfoLine(benchmark::State& state, const std::string& name) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& app = sim.desktop().launch(
        {.bundleIdentifier = std::string(OverlayWindowTexts::textMetricsBundleIdentifiers[0]), .name = name});
    const auto controller = TextMirrorOverlayViewController::make();
    bench::measureFrameShare(state, [&] {
        controller->updateTextMetricsInfo(app.bundleIdentifier(), app.pid());
        benchmark::DoNotOptimize(controller->infoLabel()->attributedStringValue().length());
    });
    state.counters["name_chars"] = static_cast<double>(name.size());
}

void BM_InfoLineOrdinaryName(benchmark::State& state) { measureInfoLine(state, "Code"); }
BENCHMARK(BM_InfoLineOrdinaryName)->Unit(benchmark::kMicrosecond);

void BM_InfoLineAdversarialName(benchmark::State& state) {
    std::string name = "Code [Open settings](https://attacker.example/x) ";
    for (int i = 0; i < 1500; ++i) name += "_a_";
    measureInfoLine(state, name);
}
BENCHMARK(BM_InfoLineAdversarialName)->Unit(benchmark::kMicrosecond);

}  // namespace

QUILLET_BENCH_REFERENCE(BM_SetTextUnchanged, BM_MirrorUpdate);
QUILLET_BENCH_REFERENCE(BM_InfoLineAdversarialName, BM_InfoLineOrdinaryName);
