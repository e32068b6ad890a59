// PermissionRefreshController: the What's New page for people whose earlier permissions no
// longer hold after the code signature changed. Its buttons reveal the program in the Finder
// and open the two privacy panes; they follow the live permission state once a second until
// both permissions are present or the page is left. Forward waits for accessibility. The Return
// key belongs to the first button whose permission is still missing. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/concurrency/timer.h"

namespace quillet {

class PermissionRefreshController : public StackedElementsViewController {
public:
    // A new page while accessibility or screen recording is missing; none otherwise.
    static std::shared_ptr<PermissionRefreshController> makeIfNeeded();

    PermissionRefreshController();
    ~PermissionRefreshController() override;

    const std::shared_ptr<NSButton>& accessibilityButton() const { return accessibilityButton_; }
    const std::shared_ptr<NSButton>& screenRecordingButton() const { return screenRecordingButton_; }
    const std::shared_ptr<NSButton>& finderButton() const { return finderButton_; }
    bool isPolling() const { return checkTimer_ != nullptr; }

    // Accessibility trusted; screen recording is not needed to move on.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void willResignCurrent() override;
    std::string typeName() const override { return "PermissionRefreshController"; }

    void openAccessibilityPreferences();
    void openScreenRecordingPreferences();
    void revealInFinder();
    // The buttons and forward from the permissions now, as each tick does.
    void updateButtons();

private:
    void stopPolling();

    std::shared_ptr<Timer> checkTimer_;
    std::shared_ptr<NSButton> accessibilityButton_;
    std::shared_ptr<NSButton> screenRecordingButton_;
    std::shared_ptr<NSButton> finderButton_;
    std::shared_ptr<NSStackView> buttonStackView_;
};

}  // namespace quillet
