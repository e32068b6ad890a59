// BlockActionButton: a rounded push button that runs a closure when it is pressed, for the
// buttons of the notice panel and the suggestion overlay. Created only with a title and the
// closure. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/appkit/ns_button.h"

namespace quillet {

class BlockActionButton : public NSButton {
public:
    using ActionHandler = std::function<void(BlockActionButton& button)>;

    // A push-in button (push bezel, momentary push-in type) with a zero frame whose action is
    // _callAction with itself as the sender.
    BlockActionButton(std::string title, ActionHandler action);

    const ActionHandler& actionHandler() const { return actionHandler_; }
    void setActionHandler(ActionHandler handler) { actionHandler_ = std::move(handler); }

    // Runs the handler only when the sender is this very button and a handler is set.
    void _callAction(const NSControl* sender);

private:
    ActionHandler actionHandler_;
};

}  // namespace quillet
