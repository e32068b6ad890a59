// AccessibilityOnboardingController: the first-run page that asks for the accessibility
// permission, without which no completion shows. Its forward button reads "Authorize" and
// opens the settings pane while the permission is missing; it polls as every permission page
// does. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/pages/permission_page_controller.h"

namespace quillet {

class FullWidthVideoElement;

class AccessibilityOnboardingController : public PermissionPageController {
public:
    AccessibilityOnboardingController();

    const std::shared_ptr<FullWidthVideoElement>& videoElement() const { return videoElement_; }

    // "Authorize" while the permission is missing; else the window's own title.
    std::optional<std::string> forwardButtonTitle() const override;
    // With the permission: true. Without: opens the settings and stays.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    // Starts the video from its beginning each time the page shows.
    void didBecomeCurrent() override;
    std::string typeName() const override { return "AccessibilityOnboardingController"; }

    static constexpr const char* kPrivacyHelpPath = "/help/privacy";
    static constexpr CGSize kVideoVisibleSize{363, 288};

private:
    std::shared_ptr<FullWidthVideoElement> videoElement_;
};

}  // namespace quillet
