// The single completion's cost on the main thread, for every suggestion shown: one
// showCompletion of a one-line suggestion with the custom-blur backdrop plus the window's draw,
// and its parts apart (the capture below the overlay, the blur, the backdrop's layout and the
// text view's drawing), each also as a share of a 16 ms frame ("frame%"). The three-pass box
// blur against a direct Gaussian of the same sigma; a repeated unchanged call, which redraws
// nothing, against a changed one.
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "overlays/completion_backdrop_manager.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/core_image.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_server.h"
#include "support/bench_main.h"
#include "support/frame_share.h"
#include "support/text_tokens.h"

namespace {

using namespace quillet;
using Completion = SingleCompletionOverlayViewController::Completion;

// A scale-2 screen with a busy window behind an overlay at the caret.
struct Scene {
    Scene() {
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        sim::SimWindow& window = app.addWindow({.title = "Notes", .frame = {100, 100, 900, 400}});
        // The field spans y 160 to 190 and the overlay below y 164 to 186, so the overlay lies
        // wholly within the field. The striped text, from x 400 to 800, falls within the overlay's
        // x 400 to 820.
        window.addTextField({.frame = CGRect(120, 160, 860, 30), .text = "Thanks for the notes, I will send"});
        // Something busy under the suggestion, so that the blur is not skipped.
        window.addStaticText("|||| ### |||| ### |||| ### |||| ### |||| ###", CGRect(400, 166, 400, 18));
        overlay.setFrame(NSScreen::flipped(CGRect(400, 164, 420, 22)), false);
        overlay.overlayViewController->view()->setFrame(CGRect(0, 0, 420, 22));
        overlay.orderFrontRegardless();
        // The whole first line backed, no bands: the capture is blurred on every call.
        placement.firstLineOnly = true;
        placement.clearZoneTrailingX = 0;
    }
    // Runs before any member is destroyed, so the window leaves the screen while the simulated
    // platform still exists.
    ~Scene() { overlay.orderOut(nullptr); }

    // Everything but the text is fixed, so two completions built here differ in their text alone.
    Completion completion(const std::string& text) const {
        Completion c;
        c.tokens = bench::oneTokenText(text);
        c.font = NSFont::systemFont(15);
        c.textColor = NSColor::white(0.1, 1);
        c.isDarkBackground = false;
        c.yOffset = 2;
        c.backdropConfiguration = placement;
        return c;
    }
    void draw() {
        // 840 by 44 pixels is the overlay's 420 by 22 points at scale 2. The bitmap is new on each
        // call, so making it counts towards every measured draw.
        auto context = CGContext::bitmap(840, 44, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->scaleBy(2, 2);
        overlay.display(*context);
        benchmark::DoNotOptimize(context->makeImage());
    }

    // The order of the members matters: the overlay is built after the runtime and the platform
    // and destroyed before them.
    ManualRuntime runtime;
    sim::SimPlatform sim;
    SingleCompletionOverlayWindow overlay{CGRect::zero(), 0, false};
    BackdropPlacement placement;
};

// 34 and 35 characters long, so alternating between them changes the content but hardly the amount
// of work.
const std::string kFirst = " tonight, once the figures are in.";
const std::string kSecond = " tomorrow morning, before the call.";

void BM_ShowCompletionAndDraw(benchmark::State& state) {
    Scene scene;
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        // The text differs from the previous iteration's each time, otherwise the call would take
        // the cheaper unchanged path. Building the completion is timed here too, while
        // BM_ChangedCall builds both of its own beforehand.
        flip = !flip;
        scene.overlay.overlayViewController->showCompletion(scene.completion(flip ? kFirst : kSecond));
        scene.draw();
    });
}
BENCHMARK(BM_ShowCompletionAndDraw)->Unit(benchmark::kMicrosecond);

void BM_CaptureBehindOverlay(benchmark::State& state) {
    Scene scene;
    const NSView& root = *scene.overlay.overlayViewController->view();
    // 260 by 18 points are 520 by 36 pixels at scale 2, the size that stripes() draws for the blur
    // benchmarks.
    bench::measureFrameShare(state,
                             [&] { benchmark::DoNotOptimize(captureBehindOverlay(root, CGRect(0, 2, 260, 18))); });
}
BENCHMARK(BM_CaptureBehindOverlay)->Unit(benchmark::kMicrosecond);

void BM_BlurCapture(benchmark::State& state) {
    Scene scene;
    // Captured once, outside the measured work, so that only the blur is timed.
    const auto capture = captureBehindOverlay(*scene.overlay.overlayViewController->view(), CGRect(0, 2, 260, 18));
    if (!capture) {
        state.SkipWithError("no capture");
        return;
    }
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(gaussianBlurred(*capture)); });
}
BENCHMARK(BM_BlurCapture)->Unit(benchmark::kMicrosecond);

void BM_BackdropLayout(benchmark::State& state) {
    Scene scene;
    const NSAttributedString text(kFirst, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(15)}});
    bench::measureFrameShare(state, [&] {
        // Storage, manager and container are made anew each time, so no finished layout can be
        // reused.
        NSTextStorage storage(text);
        auto manager = std::make_shared<NSLayoutManager>();
        auto container = std::make_shared<NSTextContainer>(CGSize{420, std::numeric_limits<CGFloat>::max()});
        // The default padding would narrow the line at both ends; with zero, the text gets the
        // full 420 points.
        container->setLineFragmentPadding(0);
        storage.addLayoutManager(manager);
        manager->addTextContainer(container);
        // Layout is otherwise done lazily, so this asks for it explicitly before the line's
        // rectangle is read.
        manager->ensureLayout(*container);
        benchmark::DoNotOptimize(manager->lineFragmentUsedRect(0));
    });
}
BENCHMARK(BM_BackdropLayout)->Unit(benchmark::kMicrosecond);

void BM_DrawOverlay(benchmark::State& state) {
    Scene scene;
    // Shown once before the measurement, which then covers drawing alone. Each iteration draws,
    // without asking whether the view needs it.
    scene.overlay.overlayViewController->showCompletion(scene.completion(kFirst));
    bench::measureFrameShare(state, [&] { scene.draw(); });
}
BENCHMARK(BM_DrawOverlay)->Unit(benchmark::kMicrosecond);

void BM_RepeatedUnchangedCall(benchmark::State& state) {
    Scene scene;
    const Completion same = scene.completion(kFirst);
    // Makes every measured call a repeat of content that is already shown.
    scene.overlay.overlayViewController->showCompletion(same);
    auto& view = *scene.overlay.overlayViewController->attributedStringView;
    bench::measureFrameShare(state, [&] {
        scene.overlay.overlayViewController->showCompletion(same);
        // Drawn only when something changed.
        if (view.needsDisplay()) scene.draw();
    });
}
BENCHMARK(BM_RepeatedUnchangedCall)->Unit(benchmark::kMicrosecond);

void BM_ChangedCall(benchmark::State& state) {
    Scene scene;
    // Both are built before the measurement, as in BM_RepeatedUnchangedCall, so the two benchmarks
    // differ in whether the content changes and not in setup.
    const Completion first = scene.completion(kFirst), second = scene.completion(kSecond);
    auto& view = *scene.overlay.overlayViewController->attributedStringView;
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        flip = !flip;
        scene.overlay.overlayViewController->showCompletion(flip ? first : second);
        if (view.needsDisplay()) scene.draw();
    });
}
BENCHMARK(BM_ChangedCall)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_RepeatedUnchangedCall, BM_ChangedCall);

// A 520 × 36 pixel capture, busy with stripes.
CGImage stripes() {
    auto context = CGContext::bitmap(520, 36, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // Stripes are 6 pixels wide: x = 0 is light, 6 dark, 12 light again. The last of the 87 starts
    // at 516 and is cut to 4 pixels by the bitmap's edge.
    for (int x = 0; x < 520; x += 6) {
        context->setFillColor(x % 12 ? CGColor::srgb(0.1, 0.1, 0.1, 1) : CGColor::srgb(0.95, 0.9, 0.8, 1));
        context->fill(CGRect(x, 0, 6, 36));
    }
    return *context->makeImage();
}

void BM_BoxBlur(benchmark::State& state) {
    const CGImage image = stripes();
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(gaussianBlur(image, 3)); });
}
BENCHMARK(BM_BoxBlur)->Unit(benchmark::kMicrosecond);

// The same blur done directly: one separable pass with a Gaussian kernel of ±3 sigma.
CGImage directGaussian(const CGImage& image, double sigma) {
    // For sigma 3 the radius is 9 and the kernel has 19 weights. Index i + radius maps -9 to 0,
    // the centre to 9 and +9 to 18.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<std::size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        total += kernel[static_cast<std::size_t>(i + radius)];
    }
    // Scales the weights to a sum of 1, so a uniform area keeps its value. Unscaled, they add up
    // to about 7.5 for sigma 3 and would brighten the image.
    for (double& k : kernel) k /= total;
    // Rows may be padded, so `in` and `out` are indexed by the stride, while `pass` is packed at w
    // * 4 values per row.
    const std::size_t w = image.width(), h = image.height(), stride = image.bytesPerRow();
    const Bytes& in = image.pixelData();
    std::vector<double> pass(w * h * 4);
    Bytes out(stride * h);
    // Repeats the edge pixel beyond the border: with a width of 520, index -7 becomes 0 and 524
    // becomes 519. The argument is signed because x + i can be negative.
    const auto clampIndex = [](long v, std::size_t n) {
        return static_cast<std::size_t>(std::clamp<long>(v, 0, static_cast<long>(n) - 1));
    };
    // Horizontal pass. The sums stay unrounded doubles, so rounding happens only once, at the end.
    // Alpha is filtered like the colours, which suits premultiplied pixels.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    sum += kernel[static_cast<std::size_t>(i + radius)] *
                           in[y * stride + clampIndex(static_cast<long>(x) + i, w) * 4 + c];
                }
                pass[(y * w + x) * 4 + c] = sum;
            }
        }
    }
    // Vertical pass over the first one's results. It must wait for the whole first pass, since a
    // row also reads up to 9 rows below it. Two passes take 19 + 19 products per channel, where a
    // square kernel would take 361.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                double sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    sum += kernel[static_cast<std::size_t>(i + radius)] *
                           pass[(clampIndex(static_cast<long>(y) + i, h) * w + x) * 4 + c];
                }
                // Clamped before the conversion, since a value outside 0 to 255 would wrap around
                // in a byte.
                out[y * stride + x * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(sum, 0.0, 255.0)));
            }
        }
    }
    return *CGImage::make(w, h, stride, std::move(out), CGImageAlphaInfo::premultipliedLast);
}

void BM_DirectGaussian(benchmark::State& state) {
    const CGImage image = stripes();
    // Same image and sigma as BM_BoxBlur, so the comparison below reflects the method alone.
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(directGaussian(image, 3)); });
}
BENCHMARK(BM_DirectGaussian)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_BoxBlur, BM_DirectGaussian);

}  // namespace
