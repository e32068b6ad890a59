// Clicks on the onboarding window's views through the simulated desktop's mouse, where a
// person would click them. Included by tests only.
#pragma once

#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::testing {

// A click at the middle of a view of a shown window; answers the view that took it.
inline NSView* clickAtMiddle(sim::SimDesktop& desktop, NSView& view) {
    NSWindow* window = view.window();
    if (!window) return nullptr;
    const CGRect onScreen = window->convertRectToScreen(view.convertTo(view.bounds(), nullptr));
    const CGFloat primaryHeight = NSScreen::screens().front().frame().height();
    return desktop.mouse().click(CGPoint{onScreen.midX(), primaryHeight - onScreen.midY()}).view;
}

}  // namespace quillet::testing
