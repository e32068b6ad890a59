/*
 * Wraps one hosting view, made in the constructor and kept throughout, and switches its on-screen
 * flag as the window shows and hides. The root can be measured before it has a window, which
 * makeWindow relies on to choose the size.
 */
#include "platform/swiftui/ns_hosting_controller.h"

#include <cmath>
#include <utility>

#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// Rounded up so that a fractional measure is not cut short: 99.2 by 40 becomes 100 by 40.
CGSize ceiled(CGSize s) { return CGSize{std::ceil(s.width), std::ceil(s.height)}; }

}  // namespace

NSHostingController::NSHostingController(AnyView root) : host_(std::make_shared<NSHostingView>(std::move(root))) {
    // Measured before its window shows, but nothing appears until then.
    host_->setOnScreen(false);
}

void NSHostingController::loadView() { setView(host_); }

CGSize NSHostingController::minimumSize() const { return ceiled(host_->sizeThatFits(ProposedViewSize{0, 0})); }

CGSize NSHostingController::idealSize() const { return ceiled(host_->sizeThatFits(ProposedViewSize::unspecified())); }

// Turning the flag on schedules a pass, whose commit runs the appear actions; repeating the same
// value does nothing.
void NSHostingController::viewWillAppear() { host_->setOnScreen(true); }

void NSHostingController::viewDidDisappear() { host_->setOnScreen(false); }

std::shared_ptr<NSWindow> NSHostingController::makeWindow(const std::shared_ptr<NSHostingController>& controller) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGSize ideal = controller->idealSize();
    auto window = std::make_shared<NSWindow>(CGRect({0, 0}, ideal), NSWindow::titled | NSWindow::closable |
                                                                        NSWindow::miniaturizable | NSWindow::resizable |
                                                                        NSWindow::fullSizeContentView);
    window->setTitleVisibility(NSWindow::TitleVisibility::hidden);
    window->setTitlebarAppearsTransparent(true);
    window->setReleasedWhenClosed(false);
    window->setContentMinSize(controller->minimumSize());
    window->setContentViewController(controller);
    // Centring depends on the frame, so it follows the steps that can affect the size.
    window->center();
    return window;
}

}  // namespace quillet
