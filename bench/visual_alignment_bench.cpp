// The caret-line alignment runs on the main thread, so each step is also reported as a share of
// a 16 ms frame (the "frame%" column). The profile matcher on a 40-row strip and a 20-row
// drawing; the grey conversion of a 600 × 40 strip; the drawing of a 60-character line at scale
// 2; the single-size alignment against the size search, once stopping at its start size and
// once with three evaluations (what the search costs over one size); a hit of the line-height
// cache.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_graphics_context.h"
#include "screencontext/column_profile.h"
#include "screencontext/visual_text_aligner.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

const std::string kLine = "Thanks for the notes, I will send the revised draft tonight.";  // 60 characters
const char* kFont = "DejaVu Sans";
constexpr int kSize = 13;
constexpr CGFloat kScale = 2;

// A strip as a field shows the line: light background, dark text 6 pixels below its top.
CGImage strip(std::size_t width, std::size_t height) {
    const NSFont font = NSFont::fontWithName(kFont, kSize).value();
    const NSAttributedString string(
        kLine, {{NSAttributedString::NSFontAttributeName, font},
                {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0.1, 0.1, 0.1, 1)}});
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(0.97, 0.97, 0.97, 1));
    context->fill(CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    context->scaleBy(kScale, kScale);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    string.draw({8, (static_cast<CGFloat>(height) - 6) / kScale - string.size().height});
    NSGraphicsContext::restoreGraphicsState();
    return *context->makeImage();
}

const CGImage& lineStrip() {
    static const CGImage image = strip(1100, 80);
    return image;
}

void BM_MatchColumnProfiles(benchmark::State& state) {
    std::vector<CGFloat> input(40), reference(20);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.5 + 0.5 * std::sin(0.7 * static_cast<double>(i));
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = input[i + 9];
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(matchColumnProfiles(input, reference, true)); });
}
BENCHMARK(BM_MatchColumnProfiles);

void BM_GreyscaleBytes(benchmark::State& state) {
    const CGImage image = strip(600, 40);
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(greyscaleBytes(image)); });
}
BENCHMARK(BM_GreyscaleBytes);

void BM_RenderText(benchmark::State& state) {
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(VTA::renderText(kLine, kFont, kSize, kScale)); });
}
BENCHMARK(BM_RenderText);

void BM_AlignLine(benchmark::State& state) {
    const NSFont font = NSFont::fontWithName(kFont, kSize).value();
    bench::measureFrameShare(state, [&] {
        auto result = VTA::alignLine(lineStrip(), kLine, font, kScale, std::nullopt, 0.5);
        if (!result.first) state.SkipWithError("no alignment");
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_AlignLine);

// Starting at the drawn size: the first evaluation reaches the short-circuit confidence.
void BM_SizeSearchShortCircuit(benchmark::State& state) {
    bench::measureFrameShare(state, [&] {
        auto result =
            VTA::alignWithFontSizeSearch(kLine, lineStrip(), kFont, kSize, 0.5, 1.5, 0.99, kScale, 0.5, std::nullopt);
        if (!result.first) state.SkipWithError("no alignment");
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_SizeSearchShortCircuit);
QUILLET_BENCH_REFERENCE(BM_SizeSearchShortCircuit, BM_AlignLine);

// No short circuit: the start size, one size up and one down.
void BM_SizeSearchThreeEvaluations(benchmark::State& state) {
    bench::measureFrameShare(state, [&] {
        auto result =
            VTA::alignWithFontSizeSearch(kLine, lineStrip(), kFont, kSize, 0.5, 1.5, 1.01, kScale, 0.5, std::nullopt);
        if (!result.first) state.SkipWithError("no alignment");
        benchmark::DoNotOptimize(result);
    });
}
BENCHMARK(BM_SizeSearchThreeEvaluations);
QUILLET_BENCH_REFERENCE(BM_SizeSearchThreeEvaluations, BM_AlignLine);

void BM_LineHeightCacheHit(benchmark::State& state) {
    const NSFont font = NSFont::fontWithName(kFont, kSize).value();
    LineHeightCache::shared().lineHeight(font);
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(LineHeightCache::shared().lineHeight(font)); });
}
BENCHMARK(BM_LineHeightCacheHit);

}  // namespace
