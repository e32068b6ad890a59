// Renders a declarative root for tests: hosts it in a titled window at the given width and its
// ideal height for that width (so a scrolling page shows all of its content), and writes it in
// both appearances to build/renders/<suite>/<name>_light.png and _dark.png. Included by tests
// only.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"

namespace quillet::sim {

struct HostedRender {
    std::unique_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
    AppearanceRenders renders;
};

inline HostedRender renderHostedInBothAppearances(SimDesktop& desktop, AnyView root, CGFloat width,
                                                  const std::string& suite, const std::string& name) {
    HostedRender out;
    out.host = std::make_shared<NSHostingView>(std::move(root));
    const CGFloat height = std::ceil(out.host->sizeThatFits({width, std::nullopt}).height);
    out.window = std::make_unique<NSWindow>(CGRect(80, 80, width, height), NSWindow::titled);
    out.window->setContentView(out.host);
    out.host->setFrame(CGRect(0, 0, width, height));
    out.window->orderFrontRegardless();
    out.host->update();
    out.renders = renderInBothAppearances(desktop, *out.window, suite, name);
    return out;
}

}  // namespace quillet::sim
