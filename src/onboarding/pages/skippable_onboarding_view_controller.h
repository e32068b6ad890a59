// SkippableOnboardingViewController: wraps one onboarding page and adds a small "Skip" link at
// the top right of the window while that page is shown. Skip moves the window on as the page's
// completion would, with the skipping flag set; the link can be held back for some seconds
// after the page appears. Every page question is the wrapped page's. Main thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/while_alive.h"
#include "onboarding/window/onboarding_window_controller_v2_element.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

class NSButton;

class SkippableOnboardingViewController final : public NSViewController, public OnboardingWindowControllerV2Element {
public:
    template <class Page>
    requires std::derived_from<Page, NSViewController> && std::derived_from<Page, OnboardingWindowControllerV2Element>
    SkippableOnboardingViewController(std::shared_ptr<Page> page, double skippableAfter)
        : SkippableOnboardingViewController(std::static_pointer_cast<NSViewController>(page), page.get(),
                                            skippableAfter) {}
    ~SkippableOnboardingViewController() override;

    const std::shared_ptr<NSViewController>& wrappedViewController() const { return wrapped_; }
    // Seconds before the Skip link shows; 0 or less: at once.
    double skippableAfter() const { return skippableAfter_; }
    // Made when the view loads.
    const std::shared_ptr<NSButton>& skipButton() const { return skipButton_; }
    // True only while the skip is being dispatched.
    bool isSkipping() const { return isSkipping_; }
    // True: the delayed showing and the skip do nothing. Loading the view clears it.
    bool shouldBeUnskippable = false;

    // The Skip link's action: "skipForward:" through the responder chain.
    void skip(const void* sender);

    void loadView() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;

    // ---- OnboardingWindowControllerV2Element, forwarded ----
    std::shared_ptr<OnboardingWindowControllerV2ElementDelegate> delegate() const override { return page_->delegate(); }
    void setDelegate(std::weak_ptr<OnboardingWindowControllerV2ElementDelegate> delegate) override {
        page_->setDelegate(std::move(delegate));
    }
    bool backButtonEnabled() const override { return page_->backButtonEnabled(); }
    bool forwardButtonEnabled() const override { return page_->forwardButtonEnabled(); }
    std::optional<std::string> forwardButtonTitle() const override { return page_->forwardButtonTitle(); }
    bool shouldGoBack() override { return page_->shouldGoBack(); }
    // True while skipping, else the page's answer.
    bool shouldGoForward() override { return isSkipping_ || page_->shouldGoForward(); }
    void willGoForward() override { page_->willGoForward(); }
    // Forwarded; the Skip link is unavailable until the page answers (a sign-up being sent
    // cannot be skipped past, so its late answer never meets another page).
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override { page_->onboardingWillAbort(); }
    bool shouldBeSkipped() override { return page_->shouldBeSkipped(); }
    // Shows the Skip link in the window (enabled unless the page still works on a forward
    // request), then tells the page.
    void didBecomeCurrent() override;
    // Tells the page, then disables the link, fades it out and removes it: a second click
    // during the page change does nothing.
    void willResignCurrent() override;
    std::string typeName() const override;

private:
    // Enabled exactly while the page is current and not working on a forward request.
    void updateSkipButtonEnabled();
    SkippableOnboardingViewController(std::shared_ptr<NSViewController> wrapped,
                                      OnboardingWindowControllerV2Element* page, double skippableAfter);

    const std::shared_ptr<NSViewController> wrapped_;
    OnboardingWindowControllerV2Element* const page_;
    const double skippableAfter_;
    std::shared_ptr<NSButton> skipButton_;
    bool isSkipping_ = false;
    // The page was asked to complete and has not answered yet; counted, so that an answer to
    // an earlier request leaves a later one waiting.
    bool awaitingPage_ = false;
    std::uint64_t requests_ = 0;
    // From willResignCurrent to the next didBecomeCurrent.
    bool resigned_ = false;
    // Counts the showings, so a fade-out that ends after the link came back leaves it.
    std::uint64_t showings_ = 0;
    // Lets the delayed blocks find out that the controller is gone.
    WeakHandleFactory<SkippableOnboardingViewController> weakHandles_{this};
};

}  // namespace quillet
