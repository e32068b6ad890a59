// The constraint layout of a notice panel as the overlay lists show one for every list: an
// icon, a title, a wrapping body label, a row of three buttons and pinned edges, 33 explicit
// constraints and the intrinsic ones of its six sized views, about 45 in all. Laid out from
// scratch (a fresh engine each time) and again after the body's text changes (the window's
// engine keeps its tableau and changes only the label's constraints). The "frame%" column
// gives each as a share of a 16 ms main-thread frame.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/layout/layout_engine.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

// The two texts differ, so swapping one for the other always gives the label a real change to lay
// out.
const std::string kBodies[2] = {
    "Suggestions are paused in this application. Turn them back on here, or choose which applications may show them.",
    "Suggestions stay off in password fields and secure input. Everything typed elsewhere stays on this machine.",
};

// Building a Panel creates the views, adds them to the root and activates the constraints, but
// solves nothing. The benchmarks below run the layout themselves and so decide what is timed.
struct Panel {
    std::shared_ptr<NSView> root = std::make_shared<NSView>(CGRect(0, 0, 340, 220));
    std::shared_ptr<NSView> icon = std::make_shared<NSView>();
    std::shared_ptr<NSTextField> title = NSTextField::labelWithString("Suggestions paused");
    std::shared_ptr<NSTextField> body = NSTextField::wrappingLabelWithString(kBodies[0]);
    std::shared_ptr<NSButton> buttons[3] = {NSButton::withTitle("Settings"), NSButton::withTitle("Not now"),
                                            NSButton::withTitle("Turn on")};
    // Explicit constraints only, 18 from the list plus 5 for each of 3 buttons, which makes 33.
    // The intrinsic ones are not in this number or in the counter reported from it.
    int constraints = 0;

    Panel() {
        std::vector<std::shared_ptr<NSView>> views{icon, title, body, buttons[0], buttons[1], buttons[2]};
        // Every view joins the root before any constraint is activated, because a constraint needs
        // a common ancestor for the views it relates. Turning off the autoresizing translation
        // keeps constraints derived from the views' frames from competing with the explicit ones.
        // The root is not in the list and keeps its default.
        for (const auto& v : views) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(v);
        }
        // Trailing and bottom insets are written from the outer edge to the inner one, so their
        // constants stay positive. With the root 340 wide, the body starts at 14 + 24 + 10 = 48
        // and ends at 340 - 14 = 326, which leaves 278 for wrapping; its top is at 14 + 24 + 8 =
        // 46.
        std::vector<std::shared_ptr<NSLayoutConstraint>> all{
            icon->widthAnchor().constraintEqualToConstant(24),
            icon->heightAnchor().constraintEqualToConstant(24),
            icon->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 14),
            icon->topAnchor().constraintEqualTo(root->topAnchor(), 14),
            title->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 10),
            title->centerYAnchor().constraintEqualTo(icon->centerYAnchor()),
            root->trailingAnchor().constraintGreaterThanOrEqualTo(title->trailingAnchor(), 14),
            body->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
            root->trailingAnchor().constraintEqualTo(body->trailingAnchor(), 14),
            body->topAnchor().constraintEqualTo(icon->bottomAnchor(), 8),
            root->trailingAnchor().constraintEqualTo(buttons[2]->trailingAnchor(), 14),
            buttons[2]->leadingAnchor().constraintEqualTo(buttons[1]->trailingAnchor(), 8),
            buttons[1]->leadingAnchor().constraintEqualTo(buttons[0]->trailingAnchor(), 8),
            buttons[0]->leadingAnchor().constraintGreaterThanOrEqualTo(root->leadingAnchor(), 14),
            buttons[1]->widthAnchor().constraintEqualTo(buttons[2]->widthAnchor()),
            buttons[0]->widthAnchor().constraintGreaterThanOrEqualTo(buttons[1]->widthAnchor(), 0.5),
            root->widthAnchor().constraintGreaterThanOrEqualToConstant(300),
            root->widthAnchor().constraintLessThanOrEqualToConstant(480),
        };
        // These pins close the vertical chain from the icon to the root's bottom edge. In a root
        // 220 high, body and buttons share 220 - 46 - 12 - 12 = 150, so a change in the label's
        // height bears on the button row too.
        for (const auto& b : buttons) {
            all.push_back(b->topAnchor().constraintEqualTo(body->bottomAnchor(), 12));
            all.push_back(root->bottomAnchor().constraintEqualTo(b->bottomAnchor(), 12));
            all.push_back(b->firstBaselineAnchor().constraintEqualTo(buttons[2]->firstBaselineAnchor()));
            auto wide = b->widthAnchor().constraintGreaterThanOrEqualToConstant(72);
            // Below the required priority of 1000, so the 72 minimum can give way, while the 160
            // maximum keeps its default priority. It is set while the constraint is still
            // inactive.
            wide->setPriority(749);
            all.push_back(wide);
            auto narrow = b->widthAnchor().constraintLessThanOrEqualToConstant(160);
            all.push_back(narrow);
        }
        NSLayoutConstraint::activate(all);
        constraints = static_cast<int>(all.size());
    }
};

// Created on the first call and shared by both benchmarks, which call this before they build any
// view. It is never deleted, so no destructor runs during static teardown at exit.
ManualRuntime& runtime() {
    static ManualRuntime* r = new ManualRuntime();
    return *r;
}

void BM_PanelLayoutFromScratch(benchmark::State& state) {
    runtime();
    Panel panel;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Constructing and destroying the engine is part of the measured time; the panel is built
        // once, outside the loop.
        layout::LayoutEngine engine;
        engine.layout(*panel.root);
        benchmark::DoNotOptimize(panel.body->frame());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (panel.body->frame().width() <= 0) state.SkipWithError("the panel did not lay out");
    state.counters["constraints"] = panel.constraints;
    bench::reportFrameShare(state, elapsed);
}
BENCHMARK(BM_PanelLayoutFromScratch)->Unit(benchmark::kMicrosecond);

void BM_PanelLayoutAfterLabelChange(benchmark::State& state) {
    runtime();
    NSWindow window(CGRect(0, 0, 340, 220), NSWindow::borderless);
    Panel panel;
    window.setContentView(panel.root);
    // Solves the whole panel once before the clock starts, so the loop measures only updates to an
    // existing solution.
    window.layoutIfNeeded();
    // The panel starts with text 0, so the first iteration must set text 1 to change anything. The
    // XOR below then alternates 0, 1, 0 and so on.
    std::size_t next = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        panel.body->setStringValue(kBodies[next]);
        next ^= 1;
        window.layoutIfNeeded();
        benchmark::DoNotOptimize(panel.body->frame());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (window.unsatisfiedConstraintCount() != 0) state.SkipWithError("a required constraint was left out");
    state.counters["constraints"] = panel.constraints;
    bench::reportFrameShare(state, elapsed);
    // The queued passes of the label changes find nothing left to do.
    runtime().runUntilIdle();
}
BENCHMARK(BM_PanelLayoutAfterLabelChange)->Unit(benchmark::kMicrosecond);

}  // namespace
