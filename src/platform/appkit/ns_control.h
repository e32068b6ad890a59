// NSControl: a view that sends an action when a person uses it. The action is a closure that
// gets the control as its sender. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSControl : public NSView {
public:
    enum class ControlSize { regular = 0, small = 1, mini = 2, large = 3 };
    using Action = std::function<void(NSControl& sender)>;

    explicit NSControl(CGRect frame = CGRect::zero());

    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action with this control as the sender; false when disabled or without one.
    bool sendAction();
    // Event-type mask of the events that send the action (left-mouse-up by default).
    std::uint64_t sendActionOnMask() const { return sendActionOn_; }
    void sendActionOn(std::uint64_t mask) { sendActionOn_ = mask; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size);
    // The system font at the control size's point size unless set.
    NSFont font() const;
    void setFont(std::optional<NSFont> font);
    NSTextAlignment alignment() const { return alignment_; }
    void setAlignment(NSTextAlignment alignment);

    virtual std::string stringValue() const { return stringValue_; }
    virtual void setStringValue(std::string value);
    // The string value read as a number (0 when it is none).
    double doubleValue() const;
    void setDoubleValue(double value);

    // The system font size of each control size.
    static CGFloat systemFontSize(ControlSize size);

    // A click that went down on the control and comes up on it sends the action (when the
    // mask holds the left-mouse-up type, as it does by default). A simulated click goes down
    // and up at one point, so the release is always inside.
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    bool acceptsFirstResponder() const override { return enabled_; }

protected:
    // What a completed click does: send the action.
    virtual void clicked() { sendAction(); }

private:
    Action action_;
    std::uint64_t sendActionOn_ = 1u << 2;  // leftMouseUp
    bool enabled_ = true;
    ControlSize controlSize_ = ControlSize::regular;
    std::optional<NSFont> font_;
    NSTextAlignment alignment_ = NSTextAlignment::natural;
    std::string stringValue_;
    bool tracking_ = false;
};

}  // namespace quillet
