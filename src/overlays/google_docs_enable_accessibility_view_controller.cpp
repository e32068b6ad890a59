/*
 * Builds the prompt's message and buttons and carries out what they do. Each button reaches its
 * method through a weak handle, and the view shown is the message controller's own. Enabling
 * closes the prompt, goes from the target application to its focused element and on to the page's
 * switch, and presses it; a break anywhere in that chain ends in the alert.
 */
#include "overlays/google_docs_enable_accessibility_view_controller.h"

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/focus_tracking_settings.h"
#include "accessibility/ui_element_utilities.h"
#include "overlays/overlay_alerts.h"
#include "overlays/overlay_constants.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/block_action_button.h"

namespace quillet {

namespace C = OverlayConstants;

namespace {

NSAttributedString promptMessage() {
    NSAttributedString message(C::kDocsPromptTitle,
                               {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(NSFont::systemFontSize())},
                                {NSAttributedString::NSForegroundColorAttributeName, NSColor::textColor()}});
    message.append(std::string("\n") + C::kDocsPromptText,
                   {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(NSFont::smallSystemFontSize())},
                    {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()}});
    return message;
}

}  // namespace

GoogleDocsEnableAccessibilityViewController::GoogleDocsEnableAccessibilityViewController()
    : messageOverlayViewController(std::make_shared<MessageOverlayViewController>(promptMessage())) {
    addButton(C::kDocsPromptEnableButton, &GoogleDocsEnableAccessibilityViewController::enable);
    addButton(C::kDismissButton, &GoogleDocsEnableAccessibilityViewController::dismiss);
    addButton(C::kDontShowAgainButton, &GoogleDocsEnableAccessibilityViewController::dontShowAgain);
}

// The button belongs to the message controller's stack view, which others may hold longer than
// this controller. The weak handle therefore guards the call, and the member pointer is applied
// only to a controller that still exists.
void GoogleDocsEnableAccessibilityViewController::addButton(
    const std::string& title, void (GoogleDocsEnableAccessibilityViewController::*action)()) {
    auto button = std::make_shared<BlockActionButton>(
        title, whileAlive(weakHandles_, [action](GoogleDocsEnableAccessibilityViewController& self,
                                                 BlockActionButton&) { (self.*action)(); }));
    button->setBezelStyle(NSButton::BezelStyle::push);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    messageOverlayViewController->buttonStackView()->addArrangedSubview(button);
}

void GoogleDocsEnableAccessibilityViewController::loadView() { setView(messageOverlayViewController->view()); }

// Asking for view() would load it, as in AppKit, so a controller not yet shown returns early.
void GoogleDocsEnableAccessibilityViewController::closeWindow() {
    if (!isViewLoaded()) return;
    if (NSWindow* window = view()->window()) window->close();
}

// Closes nothing itself: hiding the window and remembering the dismissal are left to onDismiss.
// The check matters because calling an empty std::function throws.
void GoogleDocsEnableAccessibilityViewController::dismiss() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (onDismiss) onDismiss();
}

void GoogleDocsEnableAccessibilityViewController::dontShowAgain() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    googleDocsPromptDisabledSetting().setValue(true);
    closeWindow();
}

std::optional<AXUIElement> GoogleDocsEnableAccessibilityViewController::findAccessibilitySwitch(
    const AXUIElement& focused) {
    if (const auto parent = parentWithDocsRole(focused)) {
        // The && keeps an empty frame from being dereferenced. A matching frame without a marked
        // child also falls through to the wider search below.
        if (const auto frame = grandparentWithDocsSubrole(*parent); frame && hasDocsClassName(*frame)) {
            if (auto found = childWithDocsMarker(*frame)) return found;
        }
    }
    return docsAccessibilitySwitch(focused);
}

void GoogleDocsEnableAccessibilityViewController::enable() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Comes first, so the prompt is gone whether the press works or the alert opens.
    closeWindow();
    if (targetApplication) {
        const AXUIElement application = AXUIElementCreateApplication(targetApplication->processIdentifier());
        const auto focused = anyAsAXUIElement(
            UIElementUtilities::valueOfAttribute(NSAccessibilityFocusedUIElementAttribute, application));
        const auto found = focused ? findAccessibilitySwitch(*focused) : std::nullopt;
        // A time-out counts as a failure: the page may or may not have switched, and the alert
        // tells the person how to check.
        if (found && AXUIElementPerformAction(*found, NSAccessibilityPressAction) == kAXErrorSuccess) return;
    }
    // Reached without a target, a focused element or a switch, and after a failed press.
    OverlayAlerts::runInformationalAlert(C::kDocsAlertMessage, C::kDocsAlertText);
}

}  // namespace quillet
