#include "platform/appkit/ns_window_controller.h"

#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

void NSWindowController::showWindow(const void* sender) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    (void)sender;
    shown_ = true;
}

void NSWindowController::close() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!shown_) return;
    shown_ = false;
    if (window) window->orderOut(nullptr);
}

}  // namespace quillet
