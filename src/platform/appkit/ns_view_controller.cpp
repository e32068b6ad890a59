#include "platform/appkit/ns_view_controller.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

const std::shared_ptr<NSView>& NSViewController::view() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!view_) {
        loadView();
        if (!view_) view_ = std::make_shared<NSView>();
        viewDidLoad();
    }
    return view_;
}

void NSViewController::setView(std::shared_ptr<NSView> view) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    view_ = std::move(view);
}

void NSViewController::loadView() { view_ = std::make_shared<NSView>(); }

}  // namespace quillet
