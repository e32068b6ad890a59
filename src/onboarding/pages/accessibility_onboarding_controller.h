// AccessibilityOnboardingController: the first-run page that asks for the accessibility
// permission, without which no completion shows. Its forward button reads "Authorize" and
// opens the settings pane while the permission is missing; it checks once a second, and when
// the permission arrives while the page is shown the window moves on by itself. A grant while
// another page is shown only updates the state, and the window then steps over this page.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/concurrency/timer.h"

namespace quillet {

class FullWidthVideoElement;

class AccessibilityOnboardingController : public StackedElementsViewController {
public:
    AccessibilityOnboardingController();
    ~AccessibilityOnboardingController() override;

    const std::shared_ptr<FullWidthVideoElement>& videoElement() const { return videoElement_; }
    bool accessibilityAvailable() const { return accessibilityAvailable_; }
    bool isPolling() const { return checkTimer_ != nullptr; }

    // "Authorize" while the permission is missing; else the window's own title.
    std::optional<std::string> forwardButtonTitle() const override;
    // With the permission: true. Without: opens the settings and stays.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    bool shouldBeSkipped() override;
    // Starts the video from its beginning each time the page shows.
    void didBecomeCurrent() override;
    void willResignCurrent() override { isCurrent_ = false; }
    std::string typeName() const override { return "AccessibilityOnboardingController"; }

    // One check of the permission, as the timer runs it.
    void checkAccessibility();

    static constexpr const char* kPrivacyHelpPath = "/help/privacy";
    static constexpr CGSize kVideoVisibleSize{363, 288};

private:
    std::shared_ptr<FullWidthVideoElement> videoElement_;
    std::shared_ptr<Timer> checkTimer_;
    bool accessibilityAvailable_ = false;
    bool isCurrent_ = false;
};

}  // namespace quillet
