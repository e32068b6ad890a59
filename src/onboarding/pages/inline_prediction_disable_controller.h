// InlinePredictionDisableController: the What's New page about the system's own grey inline
// predictions, which show where our suggestions show and compete for the Tab key. One button
// turns them off for every application; while they are on, forward reads "Skip". Offered only
// while the system reports them on. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/appkit/ns_button.h"

namespace quillet {

class InlinePredictionDisableController : public StackedElementsViewController {
public:
    // A new page while the system's inline predictions are on; none otherwise.
    static std::shared_ptr<InlinePredictionDisableController> makeIfNeeded();

    InlinePredictionDisableController();
    ~InlinePredictionDisableController() override;

    const std::shared_ptr<NSButton>& disableButton() const { return disableButton_; }
    bool inlinePredictionEnabledAtPresentation() const { return inlinePredictionEnabledAtPresentation_; }
    bool userClickedDisableButton() const { return userClickedDisableButton_; }
    // Turns the system feature off, confirms on the button and gives forward its own title back.
    void disableButtonAction();

    // "Skip" while the system reports the feature on (read each time); else the window's.
    std::optional<std::string> forwardButtonTitle() const override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    std::string typeName() const override { return "InlinePredictionDisableController"; }

private:
    explicit InlinePredictionDisableController(std::shared_ptr<NSButton> button);

    std::shared_ptr<NSButton> disableButton_;
    std::shared_ptr<const StackedElement> buttonElement_;
    bool inlinePredictionEnabledAtPresentation_;
    bool userClickedDisableButton_ = false;
};

}  // namespace quillet
