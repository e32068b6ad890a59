#include "platform/appkit/ns_window_controller.h"

#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSWindowController::~NSWindowController() {
    if (window_ && window_->windowController() == this) window_->setWindowController(nullptr);
}

std::shared_ptr<NSWindow> NSWindowController::window() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!loaded_) {
        loaded_ = true;
        if (!window_) loadWindow();
        windowDidLoad();
    }
    return window_;
}

void NSWindowController::setWindow(std::shared_ptr<NSWindow> window) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (window_ && window_->windowController() == this) window_->setWindowController(nullptr);
    window_ = std::move(window);
    if (window_) window_->setWindowController(this);
}

void NSWindowController::showWindow(const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    shown_ = true;
    if (const auto shown = window()) shown->makeKeyAndOrderFront(sender);
}

void NSWindowController::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!shown_) return;
    shown_ = false;
    if (window_) window_->close();
}

}  // namespace quillet
