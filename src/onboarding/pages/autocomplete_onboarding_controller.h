// AutocompleteOnboardingController: the first page of the first-run onboarding. It says what
// the program does, then lets the person try the Tab key on a scripted demonstration without
// any model: a sentence with a faded suggestion after a blinking caret, in front of a partial
// drawing of their keyboard whose Tab key glows. Each Tab press turns the next word into
// normal text; after the fifth the texts slide up, a closing text appears, the key above Tab
// glows instead, and only then may the window move on. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_elements_view_controller.h"
#include "onboarding/media/keyboard_view.h"
#include "onboarding/media/partial_keyboard_view.h"
#include "onboarding/pages/completion_demo_text_field.h"
#include "platform/appkit/ca_animation.h"
#include "platform/events/ns_event.h"

namespace quillet {

class AutocompleteOnboardingController final : public StackedElementsViewController {
public:
    static constexpr double kAnimationDuration = 0.7;

    // A row table for the keyboard drawing may be given; the process's own otherwise.
    explicit AutocompleteOnboardingController(std::shared_ptr<const KeyboardView::RowTable> rows = nullptr);
    ~AutocompleteOnboardingController() override;

    const std::shared_ptr<NSView>& fakeStackView() const { return parts_.fakeStackView; }
    const std::shared_ptr<CompletionDemoTextField>& introTextField() const { return parts_.intro; }
    const std::shared_ptr<CompletionDemoTextField>& singleWordCompletionTextField() const { return parts_.single; }
    const std::shared_ptr<CompletionDemoTextField>& doneTextField() const { return parts_.done; }
    const std::shared_ptr<PartialKeyboardView>& keyboardView() const { return parts_.keyboard; }
    const std::shared_ptr<NSView>& keyboardContainer() const { return parts_.keyboardContainer; }
    bool hasKeyPressMonitor() const { return keyPressMonitor_ != nullptr; }
    bool hasTransitionedToDoneState() const { return hasTransitionedToDoneState_; }
    bool mayGoForward() const { return mayGoForward_; }
    // A change goes through the delegate's will/did pair and sets the forward button.
    void setMayGoForward(bool may);

    // Installs the key monitor while the demonstration has words left and activates the field.
    void viewDidAppear() override;
    // Both remove the key monitor: the page's Tab stays on the page.
    void viewDidDisappear() override;
    void willResignCurrent() override;

    // ---- OnboardingWindowControllerV2Element ----
    // "Press ⇥ to Continue" while the Tab key glows; the window's own title after.
    std::optional<std::string> forwardButtonTitle() const override;
    bool shouldGoForward() override;
    void complete(bool skipping, std::function<void(bool)> completion) override;
    void onboardingWillAbort() override;
    std::string typeName() const override { return "AutocompleteOnboardingController"; }

    void installKeyPressMonitor();
    void removeKeyPressMonitor();
    // The monitor's handler: Tab accepts the next word (and after the last starts the closing
    // transition) and is consumed; every other key passes on unchanged.
    std::optional<NSEvent> handleKeyDown(const NSEvent& event);
    void transitionToDoneState();
    void updateKeyboardHighlight(KeyboardView::HighlightMode mode);

private:
    struct Parts {
        std::shared_ptr<NSView> fakeStackView;
        std::shared_ptr<CompletionDemoTextField> intro;
        std::shared_ptr<CompletionDemoTextField> single;
        std::shared_ptr<CompletionDemoTextField> done;
        std::shared_ptr<PartialKeyboardView> keyboard;
        std::shared_ptr<NSView> keyboardContainer;
        StackedElements elements;
        static Parts make(std::shared_ptr<const KeyboardView::RowTable> rows);
    };
    explicit AutocompleteOnboardingController(Parts parts);

    Parts parts_;
    NSEventMonitor keyPressMonitor_;
    bool hasTransitionedToDoneState_ = false;
    bool mayGoForward_ = false;
    // Lets the monitor's handler and the transition's completion find out that the page is gone.
    WeakHandleFactory<AutocompleteOnboardingController> weakHandles_{this};
};

}  // namespace quillet
