// SmartInsertWarningViewController: the panel that warns that the frontmost application changes
// inserted text (smart insert). "Disable Automatically" finds the application's menu items for
// it through the accessibility interface and presses them; "Don't Show Again" turns the
// warning off. When the automatic route fails, an alert explains the manual fix. The overlay
// manager hosts it in a floating window and sets its target at every showing. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "overlays/message_overlay_view_controller.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_view_controller.h"
#include "ui/block_action_button.h"

namespace quillet {

class SmartInsertWarningViewController final : public NSViewController,
                                               public std::enable_shared_from_this<SmartInsertWarningViewController> {
public:
    // How deep the menu search goes; other applications' trees may be deeper or loop.
    static constexpr int kMenuSearchDepthLimit = 50;
    // The pause that lets the activated application come forward before its items are pressed.
    static constexpr double kPressDelaySeconds = 0.1;

    // The controller with its message panel and the "Don't Show Again" button.
    static std::shared_ptr<SmartInsertWarningViewController> make();

    const std::shared_ptr<MessageOverlayViewController>& messageOverlayViewController() const {
        return messageOverlayViewController_;
    }
    const std::shared_ptr<NSRunningApplication>& targetApplication() const { return targetApplication_; }

    // The view is the message panel's.
    void loadView() override;

    // Stores the application and shows "Disable Automatically" exactly when its menu bar has a
    // matching item (the one button is made on first need and then shown or hidden).
    void setTargetApplication(std::shared_ptr<NSRunningApplication> app);

    // The matching menu items of the application's menu bar, depth first.
    static std::vector<AXUIElement> findSmartInsertMenuItems(const NSRunningApplication& app);

    // The two buttons' actions.
    void disableAutomatically();
    void dontShowAgain();

    // None until a target has had matching items.
    const std::shared_ptr<BlockActionButton>& disableAutomaticallyButton() const { return disableButton_; }
    const std::shared_ptr<BlockActionButton>& dontShowAgainButton() const { return dontShowAgainButton_; }

private:
    struct Token {};

public:
    explicit SmartInsertWarningViewController(Token);

private:
    std::shared_ptr<BlockActionButton> makeButton(std::string_view title,
                                                  void (SmartInsertWarningViewController::*action)());
    // Both for the application the press was for, whatever the target is by then.
    static void showManualInstructions(const NSRunningApplication& target, bool foundMenuItems);
    void closeWindow();
    static void logOutcome(const NSRunningApplication& target, bool foundMenuItems, bool performedActions);

    std::shared_ptr<MessageOverlayViewController> messageOverlayViewController_;
    std::shared_ptr<NSRunningApplication> targetApplication_;
    std::shared_ptr<BlockActionButton> disableButton_;
    std::shared_ptr<BlockActionButton> dontShowAgainButton_;
};

}  // namespace quillet
