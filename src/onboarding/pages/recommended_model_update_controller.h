// RecommendedModelUpdateController: the page shown after an update when the model this Mac is
// recommended differs from the one in use. One button switches to it: it selects the model
// when it is on disk, or downloads it with a progress bar while the page stays. Without room on
// disk only skipping is offered. Return belongs to the main button while it shows and can be
// pressed, to the window's forward button otherwise. Main thread for construction, actions and
// updates; the progress and error reports hop to the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_elements_view_controller.h"
#include "onboarding/onboarding_services.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

class ModelRepository;
class NSButton;
class NSProgressIndicator;
class NSTextField;

class RecommendedModelUpdateController : public StackedElementsViewController {
public:
    enum class State { needsAction, downloading, actionCompleted };
    static std::string description(State state);

    // A page when the model in use is not the recommended one; none otherwise.
    static std::shared_ptr<RecommendedModelUpdateController> makeIfNeeded(const OnboardingServices& services);

    explicit RecommendedModelUpdateController(const OnboardingServices& services);
    ~RecommendedModelUpdateController() override;

    const std::shared_ptr<NSTextField>& introTextField() const { return introTextField_; }
    const std::shared_ptr<NSTextField>& validationWarningTextField() const { return validationWarningTextField_; }
    const std::shared_ptr<NSButton>& mainButton() const { return mainButton_; }
    const std::shared_ptr<NSProgressIndicator>& progressIndicator() const { return progressIndicator_; }
    State state() const { return state_; }
    const std::optional<std::string>& downloadErrorMessage() const { return downloadErrorMessage_; }

    void mainButtonAction();
    // Puts the state into the texts, the buttons and the bar.
    void refresh();

    std::optional<std::string> forwardButtonTitle() const override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    bool shouldStretchToFullWidth(const StackedElement& element) const override;
    void viewWillAppear() override;
    // Claims Return for the main button while it is usable: the window gave it to the forward
    // button just before.
    void didBecomeCurrent() override;
    void willResignCurrent() override;
    std::string typeName() const override { return "RecommendedModelUpdateController"; }

private:
    struct Parts;
    RecommendedModelUpdateController(ModelRepository& repository, Parts parts);
    // Return on the main button while it shows and is enabled, else on the forward button; the
    // window's forward button only while the page is current (the next page's is the window's).
    void assignReturnKey();

    ModelRepository& repository_;
    std::shared_ptr<NSTextField> introTextField_;
    std::shared_ptr<NSTextField> validationWarningTextField_;
    std::shared_ptr<NSButton> mainButton_;
    std::shared_ptr<NSProgressIndicator> progressIndicator_;
    std::optional<NSKeyValueObservation> fractionCompletedObserver_;
    std::optional<NSKeyValueObservation> currentModelAvailableObserver_;
    std::optional<NSKeyValueObservation> downloadErrorObserver_;
    std::optional<std::string> downloadErrorMessage_;
    State state_ = State::needsAction;
    bool isCurrent_ = false;
    WeakHandleFactory<RecommendedModelUpdateController> weakHandles_{this};
};

}  // namespace quillet
