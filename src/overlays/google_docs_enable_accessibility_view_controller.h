// GoogleDocsEnableAccessibilityViewController: the prompt beside a field of the online document
// editor whose screen reader support is off, which hides the typed text from us. Its first
// button presses the page's own switch through the accessibility interface (and explains the
// manual way in an alert when that fails); "Dismiss" runs onDismiss; "Don't Show Again" writes
// the setting. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "overlays/message_overlay_view_controller.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

class GoogleDocsEnableAccessibilityViewController : public NSViewController {
public:
    // The message and its three buttons: enable, "Dismiss", "Don't Show Again".
    GoogleDocsEnableAccessibilityViewController();

    const std::shared_ptr<MessageOverlayViewController> messageOverlayViewController;
    // The application showing the page; set before each showing.
    std::shared_ptr<NSRunningApplication> targetApplication;
    std::function<void()> onDismiss;

    // The message controller's view.
    void loadView() override;

    // The buttons' actions.
    void enable();
    void dismiss();
    void dontShowAgain();

    // The page's switch below the focused element, by the text target's shape first, else by a
    // search of the page.
    static std::optional<AXUIElement> findAccessibilitySwitch(const AXUIElement& focused);

private:
    void closeWindow();
    void addButton(const std::string& title, void (GoogleDocsEnableAccessibilityViewController::*action)());

    // An action that outlives the controller does nothing.
    WeakHandleFactory<GoogleDocsEnableAccessibilityViewController> weakHandles_{this};
};

}  // namespace quillet
