/*
 * Makes a controller's view on first request and keeps the view's raw back pointer in step with
 * the controller holding it.
 */
#include "platform/appkit/ns_view_controller.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSViewController::~NSViewController() {
    // Another controller may have adopted the view since; its link stays.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

const std::shared_ptr<NSView>& NSViewController::view() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<NSView>();
        adopt(view_);
        // view_ is already set here, so an override can call view() without loading again.
        viewDidLoad();
    }
    return view_;
}

void NSViewController::setView(std::shared_ptr<NSView> view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    // Null is accepted: the next view() then loads afresh.
    view_ = std::move(view);
    adopt(view_);
}

void NSViewController::adopt(const std::shared_ptr<NSView>& view) {
    if (view) view->setViewController(this);
}

void NSViewController::loadView() { view_ = std::make_shared<NSView>(); }

}  // namespace quillet
