// Reads of other applications' elements: the field readers make dozens per keystroke, so the
// helpers must add next to nothing to the bare call. One read through the utilities against
// the bare call, and the web-area walk from a field 20 levels deep, on the simulated desktop.
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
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

}  // namespace
