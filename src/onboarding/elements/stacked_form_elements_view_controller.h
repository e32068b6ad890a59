// StackedFormElementsViewController: an onboarding page with input fields that the page
// validates. It keeps the fields' normal and error looks right across appearance switches and
// shows a validation message in a popover at the offending field's trailing edge. The page
// built on it decides what is valid. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_text_field.h"
#include "ui/popover_view_controller.h"

namespace quillet {

// The popover's content: the message, wrapping, inside insets of 16 and 20.
class ValidationErrorViewController final : public PopoverViewController {
public:
    // Made on first use.
    const std::shared_ptr<NSTextField>& label();
    void loadView() override;

private:
    std::shared_ptr<NSTextField> label_;
};

class StackedFormElementsViewController : public StackedElementsViewController {
public:
    enum class FieldStyle { normal, error };

    using StackedElementsViewController::StackedElementsViewController;
    ~StackedFormElementsViewController() override;

    // The input fields the styles apply to; pages return theirs.
    virtual std::vector<std::shared_ptr<NSTextField>> formTextFields() const { return {}; }
    // The normal style on every field; closes the popover.
    virtual void clearValidationError();
    // The error style and the popover on a field in a window; nothing for a field in none. A
    // previous popover is not closed here: pages clear before they validate again.
    virtual void showValidationError(const std::shared_ptr<NSTextField>& field, const std::string& message);
    // The normal style everywhere, then the error style on the field in error.
    virtual void refreshFieldStyles();
    // The layer colours are resolved under the field's own appearance.
    static void applyStyle(NSTextField& field, FieldStyle style);

    const std::shared_ptr<NSPopover>& errorPopover() const { return errorPopover_; }
    const std::shared_ptr<NSTextField>& errorField() const { return errorField_; }

    // Re-applies the styles on the next pass of the main queue, once the switch is complete.
    void appearanceDidChange(const NSAppearance& appearance) override;

private:
    std::shared_ptr<NSPopover> errorPopover_;
    std::shared_ptr<NSTextField> errorField_;
    // Lets the queued refresh find out that the page is gone.
    WeakHandleFactory<StackedFormElementsViewController> weakHandles_{this};
};

}  // namespace quillet
