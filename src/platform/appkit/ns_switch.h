// NSSwitch: an on/off switch of this program's windows. A completed click flips its state,
// then sends the action; the owner may set the state back. Its size follows the control size.
// Main thread only.
#pragma once

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_control.h"

namespace quillet {

class NSSwitch : public NSControl {
public:
    using StateValue = NSButton::StateValue;

    explicit NSSwitch(CGRect frame = CGRect::zero()) : NSControl(frame) {}

    StateValue state() const { return state_; }
    void setState(StateValue state);
    bool isOn() const { return state_ == StateValue::on; }

    // As a click: flips the state and sends the action. Nothing while disabled.
    void performClick();

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;

protected:
    void clicked() override { performClick(); }

private:
    StateValue state_ = StateValue::off;
};

}  // namespace quillet
