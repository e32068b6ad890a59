// ScreenRecordingOnboardingController: the first-run page that asks for the screen-recording
// permission. While the permission is missing it checks once a second; when the permission
// arrives while the page is shown, the window moves on by itself. A grant while another page
// is shown only updates the state, and the window then steps over this page. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/concurrency/timer.h"

namespace quillet {

class ScreenRecordingOnboardingController : public StackedElementsViewController {
public:
    ScreenRecordingOnboardingController();
    ~ScreenRecordingOnboardingController() override;

    bool screenRecordingAvailable() const { return screenRecordingAvailable_; }
    bool isPolling() const { return checkTimer_ != nullptr; }

    // "Grant Permission" while the permission is missing; else the window's own title.
    std::optional<std::string> forwardButtonTitle() const override;
    // Asks for the permission when it is missing; moves on in every case.
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    bool shouldBeSkipped() override;
    void didBecomeCurrent() override { isCurrent_ = true; }
    void willResignCurrent() override { isCurrent_ = false; }
    std::string typeName() const override { return "ScreenRecordingOnboardingController"; }

    // One check of the permission, as the timer runs it.
    void checkScreenRecording();

    static constexpr const char* kPrivacyHelpPath = "/help/privacy";

private:
    std::shared_ptr<Timer> checkTimer_;
    bool screenRecordingAvailable_ = false;
    bool isCurrent_ = false;
};

}  // namespace quillet
