// Renders a settings pane for tests once its appearance work has run (the tasks and state
// writes of its first turns), in a titled window at the given width and the pane's ideal
// height, into build/renders/settings/<name>_light.png and _dark.png. Included by tests only.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"

namespace quillet::testing_support {

struct PaneRender {
    std::unique_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
    sim::AppearanceRenders renders;
};

// `prepare` runs once the pane is in its key window, before the render (a click, a recording).
inline PaneRender renderPane(sim::SimDesktop& desktop, ManualRuntime& runtime, AnyView pane, const std::string& name,
                             const std::function<void(PaneRender&)>& prepare = {}, CGFloat width = 620) {
    PaneRender out;
    out.host = std::make_shared<NSHostingView>(std::move(pane));
    out.host->setFrame(CGRect(0, 0, width, 400));
    out.host->update();
    runtime.runUntilIdle();
    const CGFloat height = std::ceil(out.host->sizeThatFits({width, std::nullopt}).height);
    out.window = std::make_unique<NSWindow>(CGRect(80, 80, width, height), NSWindow::titled);
    out.window->setContentView(out.host);
    out.host->setFrame(CGRect(0, 0, width, height));
    NSApplication::shared().activate(true);
    out.window->makeKeyAndOrderFront(nullptr);
    out.host->update();
    runtime.runUntilIdle();
    if (prepare) {
        prepare(out);
        runtime.runUntilIdle();
    }
    out.renders = sim::renderInBothAppearances(desktop, *out.window, "settings", name);
    return out;
}

}  // namespace quillet::testing_support
