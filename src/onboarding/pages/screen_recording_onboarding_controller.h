// ScreenRecordingOnboardingController: the first-run page that asks for the screen-recording
// permission; it polls as every permission page does. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/pages/permission_page_controller.h"

namespace quillet {

class ScreenRecordingOnboardingController : public PermissionPageController {
public:
    ScreenRecordingOnboardingController();

    // "Grant Permission" while the permission is missing; else the window's own title.
    std::optional<std::string> forwardButtonTitle() const override;
    // Asks for the permission when it is missing; moves on in every case.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    std::string typeName() const override { return "ScreenRecordingOnboardingController"; }

    static constexpr const char* kPrivacyHelpPath = "/help/privacy";
};

}  // namespace quillet
