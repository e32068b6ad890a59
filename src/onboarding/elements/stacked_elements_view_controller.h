// StackedElementsViewController: the base of every onboarding page. Its content is a list of
// elements, turned into views in one vertical stack (each in its gravity area, with its size
// constraints), optionally faded in one after another; it answers the window's questions with
// defaults that pages override. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_element.h"
#include "onboarding/window/onboarding_window_controller_v2_element.h"
#include "platform/appkit/ca_animation.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet {

class StackedElementsViewController : public NSViewController, public OnboardingWindowControllerV2Element {
public:
    // The suffixes of the two events the pages log: completing and being left by a close.
    enum class CompletionReason { aborting, goForward };
    static std::string description(CompletionReason reason);

    StackedElementsViewController(StackedElements elements, bool animationsEnabled);
    ~StackedElementsViewController() override;

    const std::shared_ptr<NSStackView>& stackView() const { return stackView_; }
    virtual const StackedElements& elements() const { return elements_; }
    virtual void setElements(StackedElements elements) { elements_ = std::move(elements); }
    bool animationsEnabled() const { return animationsEnabled_; }
    bool viewsBuilt() const { return viewsBuilt_; }
    virtual bool animationsComplete() const { return animationsComplete_; }
    virtual void setAnimationsComplete(bool complete) { animationsComplete_ = complete; }

    // Pages bracket these with the delegate's will/did pair.
    virtual void setBackButtonEnabled(bool enabled) { backButtonEnabled_ = enabled; }
    virtual void setForwardButtonEnabled(bool enabled) { forwardButtonEnabled_ = enabled; }

    // ---- What pages override ----
    virtual bool shouldStretchToFullWidth(const StackedElement& element) const;
    virtual bool buildsViewsOnLoad() const { return true; }
    // Top 40, left 40, bottom 20, right 40.
    virtual NSEdgeInsets stackInsets() const;
    // Pins the stack to the root view with the stack insets.
    virtual void layoutStackView();
    // Once at load, then whenever the view turns dark or light.
    virtual void appearanceDidChange(const NSAppearance& appearance);
    // Rebuilds the stack from the elements; with a start time (media clock) and animations
    // enabled, each view fades in at start + its delay.
    virtual void buildViews(std::optional<double> animationStartTime);
    // Completes a running entrance at once and answers false (the first press only completes
    // it); true once it is over.
    bool finishAnimationsOrAllowForward();

    void loadView() override;
    void viewDidAppear() override;

    // ---- OnboardingWindowControllerV2Element ----
    std::shared_ptr<OnboardingWindowControllerV2ElementDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OnboardingWindowControllerV2ElementDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    bool backButtonEnabled() const override { return backButtonEnabled_; }
    bool forwardButtonEnabled() const override { return forwardButtonEnabled_; }
    std::optional<std::string> forwardButtonTitle() const override { return std::nullopt; }
    bool shouldGoBack() override { return true; }
    bool shouldGoForward() override { return finishAnimationsOrAllowForward(); }
    void willGoForward() override {}
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override {}
    bool shouldBeSkipped() override { return false; }
    void didBecomeCurrent() override {}
    void willResignCurrent() override {}
    std::string typeName() const override { return "StackedElementsViewController"; }

private:
    class RootView;
    class EntranceDelegate;
    void noteAppearance();

    std::shared_ptr<NSStackView> stackView_;
    StackedElements elements_;
    bool animationsEnabled_;
    bool viewsBuilt_ = false;
    bool backButtonEnabled_ = true;
    bool forwardButtonEnabled_ = true;
    bool animationsComplete_;
    std::weak_ptr<OnboardingWindowControllerV2ElementDelegate> delegate_;
    std::optional<bool> wasDark_;
    bool viewDidAppearAndBuildViewsWasEnqueued_ = false;
    // Lets the queued build and the entrance's delegate find out that the page is gone.
    WeakHandleFactory<StackedElementsViewController> weakHandles_{this};
};

}  // namespace quillet
