// Reads of other applications' elements: the field readers make dozens per keystroke, so the
// helpers must add next to nothing to the bare call. One read through the utilities against
// the bare call, and the web-area walk from a field 20 levels deep, on the simulated desktop.
// The bounded character count runs on every keystroke too: limits 3 and 30 on a 10 KB text
// against a full count of the same text, in plain and in accented text with emoji.
#include <string>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/ui_element_utilities.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

struct Desktop {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
    sim::SimWindow& window = browser.addWindow({.title = "Page", .frame = {0, 30, 1200, 800}});
    AXUIElement field;
    AXUIElement deepField;

    Desktop() {
        field = window.addTextField({.frame = CGRect(20, 80, 300, 20), .text = "hello"}).element();
        sim::SimElement* parent = &window.addScrollArea().addWebArea("https://example.com/");
        for (int i = 0; i < 19; ++i) parent = &parent->addGroup();
        deepField = parent->addTextField({.text = "deep"}).element();
    }
};

void BM_BareCopyAttributeValue(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) {
        CFType value;
        benchmark::DoNotOptimize(AXUIElementCopyAttributeValue(d.field, NSAccessibilityRoleAttribute, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BareCopyAttributeValue);

void BM_ValueOfAttribute(benchmark::State& state) {
    Desktop d;
    const std::string attribute = NSAccessibilityRoleAttribute;
    for (auto _ : state) benchmark::DoNotOptimize(UIElementUtilities::valueOfAttribute(attribute, d.field));
}
BENCHMARK(BM_ValueOfAttribute);
QUILLET_BENCH_REFERENCE(BM_ValueOfAttribute, BM_BareCopyAttributeValue);

void BM_WebAreaFrom20LevelsDeep(benchmark::State& state) {
    Desktop d;
    for (auto _ : state) benchmark::DoNotOptimize(webArea(d.deepField));
}
BENCHMARK(BM_WebAreaFrom20LevelsDeep);

// About 10 KB of text made of the piece repeated.
std::string tenKilobytes(const std::string& piece) {
    std::string text;
    while (text.size() < 10 * 1024) text += piece;
    return text;
}

const std::string& plainText() {
    static const std::string text = tenKilobytes("The quick brown fox jumps over the lazy dog. ");
    return text;
}

const std::string& accentedText() {
    static const std::string text = tenKilobytes(
        "\u00C9l\u00E8ve na\u00EFve, cr\u00E8me br\u00FBl\u00E9e \U0001F468\u200D\U0001F469\u200D\U0001F467 ");
    return text;
}

void BM_BoundedCharacterCountPlain(benchmark::State& state) {
    const std::int64_t limit = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(boundedCharacterCount(limit, plainText()));
}
BENCHMARK(BM_BoundedCharacterCountPlain)->Arg(3)->Arg(30);

void BM_GraphemeCountPlain(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(unicode::graphemeCount(plainText()));
}
BENCHMARK(BM_GraphemeCountPlain);
QUILLET_BENCH_REFERENCE(BM_BoundedCharacterCountPlain, BM_GraphemeCountPlain);

void BM_BoundedCharacterCountAccented(benchmark::State& state) {
    const std::int64_t limit = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(boundedCharacterCount(limit, accentedText()));
}
BENCHMARK(BM_BoundedCharacterCountAccented)->Arg(3)->Arg(30);

void BM_GraphemeCountAccented(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(unicode::graphemeCount(accentedText()));
}
BENCHMARK(BM_GraphemeCountAccented);
QUILLET_BENCH_REFERENCE(BM_BoundedCharacterCountAccented, BM_GraphemeCountAccented);

}  // namespace
