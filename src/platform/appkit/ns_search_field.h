// NSSearchField: an editable text field for a search. With sendsSearchStringImmediately it
// sends its action at every change of its text, not only on Return; its clear button empties
// the text and sends the action. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/ns_text_field.h"

namespace quillet {

class NSSearchField : public NSTextField {
public:
    explicit NSSearchField(CGRect frame = CGRect::zero());

    bool sendsSearchStringImmediately() const { return sendsImmediately_; }
    void setSendsSearchStringImmediately(bool sends) { sendsImmediately_ = sends; }

    // Hides the field's own: the search field hears its changes first, then tells this one.
    std::shared_ptr<NSTextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NSTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    // The clear button, shown while there is text: a click empties the field (the delegate
    // hears of the change) and sends the action. Nothing without text.
    bool hasClearButton() const { return !stringValue().empty(); }
    void performClearButtonClick();

private:
    class Relay;
    std::shared_ptr<Relay> relay_;
    std::weak_ptr<NSTextFieldDelegate> delegate_;
    bool sendsImmediately_ = false;
};

}  // namespace quillet
