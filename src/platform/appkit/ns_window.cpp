#include "platform/appkit/ns_window.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

bool NSWindow::isVisible() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return visible_;
}

void NSWindow::orderFront(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    visible_ = true;
}

void NSWindow::orderOut(const void*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    visible_ = false;
}

}  // namespace quillet
