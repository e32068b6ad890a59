// The screen context runs on the way from a field's focus to its first suggestion: a captured
// window is prepared and its text recognised, and a recognition slower than the time-out
// (ocrTimeout, 3 s by default) leaves every screen context empty. Tesseract reads a chat window
// rendered at 1,440 × 900 points and scale 2 (2,880 × 1,800 pixels), whole and reduced as the
// capture reduces it (2,000 pixels on the longer side); "timeout_share" is a recognition's time
// over the 3 s. The preparation steps (the field painted over, the downscale, the band cut out)
// run against a plain copy of the window's pixels, the least any step can cost.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/vision_tesseract.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_window_server.h"
#include "screencontext/text_field_context_capture.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;
using Capture = TextFieldContextCapture;

constexpr double kTimeoutSeconds = 3.0;

// A chat window filling a 1,440 × 900 point screen: a column of messages above the reply field.
const CGImage& windowImage() {
    static const CGImage image = [] {
        ManualRuntime runtime;
        sim::SimPlatform sim;
        auto& chat = sim.desktop().launch({.bundleIdentifier = "com.example.chat", .name = "Chat"});
        auto& window = chat.addWindow({.title = "Team chat", .frame = {0, 0, 1440, 900}});
        const char* messages[] = {"Ann: Meeting moved to room 12",
                                  "Bob: Thanks, I will bring the slides for the quarterly review",
                                  "Ann: Lunch afterwards at the place on the corner?",
                                  "Cem: The build is green again after the fix to the parser",
                                  "Bob: Can someone review the pull request before five?",
                                  "Ann: Reminder that the office is closed on Friday"};
        double top = 60;
        for (const char* message : messages) {
            window.addStaticText(message, CGRect(40, top, 1000, 20));
            top += 48;
        }
        auto& field = window.addTextField({.frame = CGRect(40, 820, 1360, 28), .text = "Sounds good, see"});
        chat.focus(field);
        runtime.runUntilIdle();
        return *sim.desktop().windowServer().renderWindow(window);
    }();
    return image;
}

void recognise(benchmark::State& state, const CGImage& image) {
    TesseractTextRecognizer recognizer;
    VNRecognizeTextRequest request;
    request.minimumTextHeight = 0.004f;
    (void)recognizer.recognizeText(image, request);  // the thread's engine starts once
    double seconds = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto found = recognizer.recognizeText(image, request);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        lines = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["timeout_share"] = benchmark::Counter(seconds / kTimeoutSeconds, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_TesseractWholeWindow(benchmark::State& state) { recognise(state, windowImage()); }
BENCHMARK(BM_TesseractWholeWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TesseractReducedWindow(benchmark::State& state) {
    recognise(state, Capture::downscaleForOCR(windowImage(), 2));
}
BENCHMARK(BM_TesseractReducedWindow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
QUILLET_BENCH_REFERENCE(BM_TesseractReducedWindow, BM_TesseractWholeWindow);

void BM_CopyWindowPixels(benchmark::State& state) {
    const CGImage& image = windowImage();
    Bytes copy(image.pixelData().size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.pixelData().data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyWindowPixels)->Unit(benchmark::kMillisecond);

void BM_PaintFieldOver(benchmark::State& state) {
    const CGImage& image = windowImage();
    for (auto _ : state) {
        auto painted = Capture::paintedImage(image, CGRect(80, 1640, 2720, 56), CGColor::gray(0.5, 1));
        benchmark::DoNotOptimize(painted);
    }
}
BENCHMARK(BM_PaintFieldOver)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_PaintFieldOver, BM_CopyWindowPixels);

void BM_DownscaleForRecognition(benchmark::State& state) {
    const CGImage& image = windowImage();
    for (auto _ : state) {
        auto reduced = Capture::downscaleForOCR(image, 2);
        benchmark::DoNotOptimize(reduced);
    }
}
BENCHMARK(BM_DownscaleForRecognition)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_DownscaleForRecognition, BM_CopyWindowPixels);

void BM_CutBandAboveField(benchmark::State& state) {
    const CGImage& image = windowImage();
    for (auto _ : state) {
        auto band = image.cropping(CGRect(0, 40, 2880, 1600));
        benchmark::DoNotOptimize(band);
    }
}
BENCHMARK(BM_CutBandAboveField)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_CutBandAboveField, BM_CopyWindowPixels);

}  // namespace
