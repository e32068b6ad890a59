// MessageOverlayViewController: the content of the small floating panels that show a message
// with a row of buttons: a translucent rounded background, the wrapped message, and under it
// the buttons the caller adds to buttonStackView. Its views are made on first use. Main thread
// only.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

class MessageOverlayViewController : public NSViewController {
public:
    explicit MessageOverlayViewController(const std::string& message);
    explicit MessageOverlayViewController(const NSAttributedString& attributedMessage);

    // Glass with a corner radius of 8 from version 26, else the window-background material on a
    // layer with that radius.
    const std::shared_ptr<NSView>& backgroundView();
    const std::shared_ptr<NSView>& contentContainer();
    // Vertical, leading, 8 points apart: the message over the buttons.
    const std::shared_ptr<NSStackView>& stackView();
    // A wrapping label that keeps its height.
    const std::shared_ptr<NSTextField>& label();
    // Horizontal, 8 points apart.
    const std::shared_ptr<NSStackView>& buttonStackView();

    // The background filling the root view, the stack 16 points inside it, the label as wide as
    // the stack.
    void loadView() override;

private:
    std::shared_ptr<NSView> backgroundView_;
    std::shared_ptr<NSView> contentContainer_;
    std::shared_ptr<NSStackView> stackView_;
    std::shared_ptr<NSTextField> label_;
    std::shared_ptr<NSStackView> buttonStackView_;
};

}  // namespace quillet
