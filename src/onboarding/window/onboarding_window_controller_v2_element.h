// The two sides of an onboarding page: the page itself (an NSViewController that also derives
// from OnboardingWindowControllerV2Element) and the window that shows it. A page decides
// whether the window may move on and brackets each change of its button states or title with
// the delegate's will/did pair, so the window's buttons follow. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

// The window's side, told by the page.
class OnboardingWindowControllerV2ElementDelegate {
public:
    virtual ~OnboardingWindowControllerV2ElementDelegate() = default;
    virtual void willChangeButtonStates() = 0;
    virtual void didChangeButtonStates() = 0;
    virtual void willChangeForwardButtonTitle() = 0;
    virtual void didChangeForwardButtonTitle() = 0;
    // As a click on the window's forward button, with that sender.
    virtual void performForwardAction(const void* sender) = 0;
};

class OnboardingWindowControllerV2Element {
public:
    virtual ~OnboardingWindowControllerV2Element() = default;

    // The window, held weakly; set when the page list is installed, cleared when replaced.
    virtual std::shared_ptr<OnboardingWindowControllerV2ElementDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<OnboardingWindowControllerV2ElementDelegate> delegate) = 0;
    virtual bool backButtonEnabled() const = 0;
    virtual bool forwardButtonEnabled() const = 0;
    // Replaces the window's own title when present.
    virtual std::optional<std::string> forwardButtonTitle() const = 0;
    // False: Back does nothing.
    virtual bool shouldGoBack() = 0;
    // False: forward does nothing.
    virtual bool shouldGoForward() = 0;
    virtual void willGoForward() = 0;
    // The page finishes its work and calls the completion with true to let the window go on
    // (false, or no call: it stays). Skipping: the Skip button asked, not the forward button.
    virtual void complete(bool skipping, std::function<void(bool)> completion) = 0;
    // The window closes while this page is shown.
    virtual void onboardingWillAbort() = 0;
    // True: Back and forward step over this page.
    virtual bool shouldBeSkipped() = 0;
    virtual void didBecomeCurrent() = 0;
    virtual void willResignCurrent() = 0;
    // The page's class name, with no module prefix ("AccessibilityOnboardingController"): what
    // analytics and the completed-steps list record.
    virtual std::string typeName() const = 0;
};

}  // namespace quillet
