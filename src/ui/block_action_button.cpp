#include "ui/block_action_button.h"

namespace quillet {

BlockActionButton::BlockActionButton(std::string title, ActionHandler action) : NSButton(CGRect::zero()) {
    setTitle(std::move(title));
    // The closure is the button's own, so it may hold the button by reference.
    setAction([this](NSControl& sender) { _callAction(&sender); });
    setBezelStyle(BezelStyle::push);
    setButtonType(ButtonType::momentaryPushIn);
    actionHandler_ = std::move(action);
}

void BlockActionButton::_callAction(const NSControl* sender) {
    if (sender != this || !actionHandler_) return;
    // A copy: the handler may replace itself while it runs.
    const ActionHandler handler = actionHandler_;
    handler(*this);
}

}  // namespace quillet
