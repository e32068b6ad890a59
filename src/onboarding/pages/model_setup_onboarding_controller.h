// ModelSetupOnboardingController: the first-run page that makes sure a model is on the Mac.
// It picks the model for this machine (the recommended one, or a smaller suitable one that is
// downloaded or fits the free disk space), selects it, and offers one button that downloads it,
// its size in the title. While the download runs a bar shows its progress and the person may go
// on; the download goes on after the page is gone. An error brings the button back with the
// repository's words. Built and updated on the main thread; the progress and error reports may
// come from other threads and hop to the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "models/model_description.h"
#include "onboarding/elements/stacked_elements_view_controller.h"
#include "onboarding/onboarding_services.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

class ModelRepository;
class NSButton;
class NSProgressIndicator;
class NSTextField;
class TextElement;

class ModelSetupOnboardingController : public StackedElementsViewController {
public:
    enum class State { needsDownload, downloading, downloaded };
    static std::string description(State state);

    explicit ModelSetupOnboardingController(const OnboardingServices& services);
    ~ModelSetupOnboardingController() override;

    const std::shared_ptr<NSTextField>& introTextField() const { return introTextField_; }
    const std::shared_ptr<const TextElement>& suboptimalNoticeElement() const { return suboptimalNoticeElement_; }
    const std::shared_ptr<NSButton>& downloadButton() const { return downloadButton_; }
    const std::shared_ptr<NSProgressIndicator>& progressIndicator() const { return progressIndicator_; }
    State state() const { return state_; }
    const std::optional<std::string>& downloadErrorMessage() const { return downloadErrorMessage_; }
    // True while any of the repository or progress observations is held.
    bool isObserving() const;

    // The download button's action: in needsDownload, downloads the repository's current model.
    void startModelDownload();
    // Puts the state into the texts, the button, the bar and the forward button.
    void updateForState();

    bool shouldStretchToFullWidth(const StackedElement& element) const override;
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    std::string typeName() const override { return "ModelSetupOnboardingController"; }

    // "4.2 GB" for a size of 4.2 GiB; the catalogue's words for an unknown size.
    static std::string modelSizeText(const ModelSpec& model);
    // Selects the repository's available model with the key; with none, leaves the selection
    // and logs. True when it selected one.
    static bool selectModelWithKey(ModelRepository& repository, const std::string& key);

    static constexpr CGFloat kProgressWidth = 300;

private:
    struct Parts;
    ModelSetupOnboardingController(ModelRepository& repository, Parts parts);
    void currentModelAvailableDidChange();
    void setForwardEnabled(bool enabled);
    void releaseObservations();

    ModelRepository& repository_;
    std::shared_ptr<NSTextField> introTextField_;
    std::shared_ptr<const TextElement> suboptimalNoticeElement_;
    std::shared_ptr<NSButton> downloadButton_;
    std::shared_ptr<NSProgressIndicator> progressIndicator_;
    State state_ = State::needsDownload;
    std::optional<NSKeyValueObservation> currentModelAvailableObserver_;
    std::optional<NSKeyValueObservation> fractionCompletedObserver_;
    std::optional<NSKeyValueObservation> downloadErrorObserver_;
    std::optional<std::string> downloadErrorMessage_;
    // Lets the queued updates find out that the page is gone.
    WeakHandleFactory<ModelSetupOnboardingController> weakHandles_{this};
};

// The Gemma terms notice as a page element, for the pages that offer a gemma3 model: at the
// bottom of the page (under the button and the bar, not beside them in the centre).
std::shared_ptr<const TextElement> gemmaTermsNoticeElement();

}  // namespace quillet
