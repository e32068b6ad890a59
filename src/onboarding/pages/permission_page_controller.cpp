#include "onboarding/pages/permission_page_controller.h"

#include <chrono>
#include <utility>

#include "platform/concurrency/executor.h"

namespace quillet {

PermissionPageController::PermissionPageController(StackedElements elements, std::function<bool()> probe)
    : StackedElementsViewController(std::move(elements), false), probe_(std::move(probe)) {
    available_ = probe_();
    if (available_) return;
    // The page invalidates the timer when it goes, so a tick never sees a released page.
    checkTimer_ = Timer::scheduled(mainQueue(), std::chrono::seconds(1), true, [this](Timer&) { checkPermission(); });
}

PermissionPageController::~PermissionPageController() {
    if (checkTimer_) checkTimer_->invalidate();
}

void PermissionPageController::checkPermission() {
    const bool granted = probe_();
    if (granted != available_) {
        const auto window = delegate();
        if (window) window->willChangeForwardButtonTitle();
        available_ = granted;
        if (window) window->didChangeForwardButtonTitle();
        // Only the page on screen moves the window on; another page keeps its own pace.
        if (granted && isCurrent_ && window) window->performForwardAction(this);
    }
    if (granted && checkTimer_) {
        checkTimer_->invalidate();
        checkTimer_.reset();
    }
}

}  // namespace quillet
