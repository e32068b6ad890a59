/*
 * A private relay sits as the base text field's delegate, while the delegate set by callers is
 * held weakly beside it. On a text change the relay first sends the action, if immediate sending
 * is on, and then tells that delegate.
 */
#include "platform/appkit/ns_search_field.h"

namespace quillet {

class NSSearchField::Relay final : public NSTextFieldDelegate {
public:
    explicit Relay(NSSearchField& field) : field_(field) {}
    void controlTextDidChange(NSTextField& field) override {
        if (field_.sendsImmediately_) field_.sendAction();
        if (const auto told = field_.delegate()) told->controlTextDidChange(field);
    }
    void controlTextDidEndEditing(NSTextField& field) override {
        if (const auto told = field_.delegate()) told->controlTextDidEndEditing(field);
    }

private:
    NSSearchField& field_;
};

NSSearchField::NSSearchField(CGRect frame) : NSTextField(frame), relay_(std::make_shared<Relay>(*this)) {
    setPlaceholderString("Search");
    NSTextField::setDelegate(relay_);
}

void NSSearchField::performClearButtonClick() {
    if (stringValue().empty() || !isEnabled()) return;
    setStringValue("");
    // Telling the delegate directly bypasses the relay, so this step sends no action of its own
    // before the one below.
    if (const auto told = delegate()) told->controlTextDidChange(*this);
    sendAction();
}

}  // namespace quillet
