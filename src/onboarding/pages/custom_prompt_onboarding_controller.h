// CustomPromptOnboardingController: the last first-run page. The person writes the custom
// instructions for the model, starting from a sample made from this Mac's settings, chooses
// whether the typing history personalises the completions and, while the system's own inline
// predictions are on, whether to turn those off. Nothing is stored before the page completes;
// completing stores the instructions and the choices and marks the onboarding finished.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onboarding/elements/stacked_elements_view_controller.h"

namespace quillet {

class NSButton;
class NSScrollView;
class NSTextView;

class CustomPromptOnboardingController : public StackedElementsViewController {
public:
    CustomPromptOnboardingController();
    ~CustomPromptOnboardingController() override;

    const std::shared_ptr<NSScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<NSTextView>& promptTextView() const { return promptTextView_; }
    const std::shared_ptr<NSButton>& personalizationCheckbox() const { return personalizationCheckbox_; }
    // Made in every case; shown only while the system's predictions were on at creation.
    const std::shared_ptr<NSButton>& inlinePredictionCheckbox() const { return inlinePredictionCheckbox_; }
    bool inlinePredictionEnabledAtPresentation() const { return inlinePredictionEnabledAtPresentation_; }
    const std::optional<std::string>& userPromptAtPresentation() const { return userPromptAtPresentation_; }

    void complete(bool skipping, std::function<void(bool)> completion) override;
    std::string typeName() const override { return "CustomPromptOnboardingController"; }

    // The length analytics reports for the instructions: their characters to the nearest
    // hundred, halves up.
    static std::int64_t reportedLength(std::size_t characters);

    static constexpr const char* kPrivacyHelpPath = "/help/privacy";
    // The editor's height while the inline-prediction row shows, and without it.
    static constexpr CGFloat kEditorHeightWithInlineRow = 160;
    static constexpr CGFloat kEditorHeight = 250;

private:
    struct Parts;
    explicit CustomPromptOnboardingController(Parts parts);

    std::shared_ptr<NSScrollView> scrollView_;
    std::shared_ptr<NSTextView> promptTextView_;
    std::shared_ptr<NSButton> personalizationCheckbox_;
    std::shared_ptr<NSButton> inlinePredictionCheckbox_;
    bool inlinePredictionEnabledAtPresentation_ = false;
    std::optional<std::string> userPromptAtPresentation_;
};

}  // namespace quillet
