/*
 * Builds a page around one button that switches the system's inline text predictions off, and
 * reports how the user left it. makeIfNeeded() decides whether there is a page at all; the
 * constructor wraps the button in the element list and connects its click to
 * disableButtonAction(). Whether predictions are on is asked of NSSpellChecker each time it
 * matters, so the forward title and the events follow changes made elsewhere. Two facts are
 * remembered instead: the setting as it was at construction, and whether the button was clicked.
 */
#include "onboarding/pages/inline_prediction_disable_controller.h"

#include "analytics/analytics_wrapper.h"
#include "onboarding/pages/page_text_element.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/system/localized_string.h"
#include "preferences/system/inline_prediction_setting.h"

namespace quillet {

namespace {

constexpr StackedElementSharedProperties kProperties{std::nullopt, std::nullopt, 0.4, 0.6};

// Return triggers this button through its key equivalent until disableButtonAction() clears it.
// The action is connected later, by the constructor, because it needs the page.
std::shared_ptr<NSButton> makeDisableButton() {
    auto button = NSButton::withTitle(
        NSLocalizedString("Turn Off macOS Text Predictions", "What's New: Disable inline prediction button"));
    button->setBezelStyle(NSButton::BezelStyle::push);
    button->setControlSize(NSControl::ControlSize::large);
    button->setContentHuggingPriority(750, NSView::Orientation::horizontal);
    button->setKeyEquivalent("\r");
    return button;
}

// Takes the button already wrapped, so the page keeps the same element in buttonElement_ and the
// list shows the very button whose title changes after a click.
StackedElements pageElements(const std::shared_ptr<const StackedElement>& buttonElement) {
    const std::string explanation = NSLocalizedString(
        "macOS’s built-in grey-text predictions sit in the same spot as Quillet’s suggestions, which "
        "can lead to display glitches and conflicts: the two overlays can overlap or cover each "
        "other up, and pressing **⇥** (Tab) may accept the macOS suggestion instead of "
        "Quillet’s.\nTurning the built-in predictions off ensures Quillet’s completions always "
        "display correctly and that **⇥** always accepts what you actually see.\nAnd — not that "
        "we’re biased — we think Quillet’s completions are the better ones anyway 😉",
        "What's New: Disable macOS inline prediction explanation");
    return {
        TextElement::title(NSLocalizedString("Avoid clashes with macOS text predictions",
                                             "What's New heading for disabling inline prediction"),
                           NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        pageTextElement(explanation, 15, NSColor::textColor(), 12, NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        // Its own width, centred: the stack pins the leading edge of what it holds.
        std::make_shared<const AlignedElement>(buttonElement, nullptr, AlignedElement::Alignment::center),
        std::make_shared<const SpacerElement>(8),
        pageTextElement(NSLocalizedString("You can re-enable macOS’s text predictions at any time from the Keyboard "
                                          "pane of System Settings.",
                                          "What's New: Note about re-enabling inline prediction"),
                        13, NSColor::secondaryLabelColor(), 0, NSStackView::Gravity::bottom),
    };
}

// The three facts both events report.
AnalyticsAttributes stateAttributes(const InlinePredictionDisableController& page) {
    // Mixes remembered and live values. For a page built with predictions on, a click gives true,
    // true, true in this order, and a skip gives true, false, false.
    return {
        {"inlinePredictionEnabledAtPresentation", page.inlinePredictionEnabledAtPresentation()},
        {"inlinePredictionDisabled", !NSSpellChecker::isAutomaticInlinePredictionEnabled()},
        {"userClickedDisableButton", page.userClickedDisableButton()},
    };
}

}  // namespace

// Null tells the caller that there is no page to show.
std::shared_ptr<InlinePredictionDisableController> InlinePredictionDisableController::makeIfNeeded() {
    if (!NSSpellChecker::isAutomaticInlinePredictionEnabled()) return nullptr;
    return std::make_shared<InlinePredictionDisableController>();
}

InlinePredictionDisableController::InlinePredictionDisableController()
    : InlinePredictionDisableController(makeDisableButton()) {}

// The base starts with an empty list because the real one needs buttonElement_, which does not
// exist until the members are initialised. disableButton_ must stay declared before
// buttonElement_: members are initialised in declaration order, and the second is built from the
// first.
InlinePredictionDisableController::InlinePredictionDisableController(std::shared_ptr<NSButton> button)
    : StackedElementsViewController({}, false),
      disableButton_(std::move(button)),
      buttonElement_(
          std::make_shared<const CustomViewElement>(disableButton_, kProperties, NSStackView::Gravity::top, false)),
      inlinePredictionEnabledAtPresentation_(NSSpellChecker::isAutomaticInlinePredictionEnabled()) {
    setElements(pageElements(buttonElement_));
    disableButton_->setAction([this](NSControl&) { disableButtonAction(); });
    // After the load, which sets up the stack with its own defaults.
    view();
    stackView()->setDetachesHiddenViews(true);
    // Needs the loaded view, since a constraint can be activated only between views that share an
    // ancestor.
    disableButton_->centerXAnchor().constraintEqualTo(stackView()->centerXAnchor())->setActive(true);
}

// The button is shared and can outlive the page through disableButton(), so its action, which
// holds a plain this, is removed here.
InlinePredictionDisableController::~InlinePredictionDisableController() { disableButton_->setAction(nullptr); }

void InlinePredictionDisableController::disableButtonAction() {
    userClickedDisableButton_ = true;
    AnalyticsWrapper::logEvent("InlinePredictionDisableController.disableButtonAction", std::nullopt,
                               AnalyticsWrapper::Flags(), 1.0);
    InlinePredictionSetting::disableSystemInlinePrediction();
    disableButton_->setTitle(
        NSLocalizedString("macOS Text Predictions Turned Off.", "What's New: Disabled confirmation"));
    // Nothing on this page turns the feature on again, so the button stays behind as a
    // confirmation that takes no further clicks.
    disableButton_->setEnabled(false);
    // Gives Return back to the window's own button.
    disableButton_->setKeyEquivalent("");
    if (const auto window = delegate()) {
        // The setting is already off here, so a delegate that asks forwardButtonTitle() gets
        // nullopt and uses its own title.
        window->willChangeForwardButtonTitle();
        window->didChangeForwardButtonTitle();
    }
}

std::optional<std::string> InlinePredictionDisableController::forwardButtonTitle() const {
    if (!NSSpellChecker::isAutomaticInlinePredictionEnabled()) return std::nullopt;
    return NSLocalizedString("Skip", "What's New: Skip disable inline prediction button");
}

// Never holds the user back: a completion gets true whether the page was skipped or not, and
// skipping changes nothing but the logged attribute.
void InlinePredictionDisableController::complete(bool skipping, std::function<void(bool)> completion) {
    AnalyticsAttributes attributes = stateAttributes(*this);
    attributes.emplace("isSkipping", skipping);
    AnalyticsWrapper::logEvent("InlinePredictionDisableController.goForward", attributes, AnalyticsWrapper::Flags(),
                               1.0);
    if (completion) completion(true);
}

void InlinePredictionDisableController::onboardingWillAbort() {
    AnalyticsWrapper::logEvent("InlinePredictionDisableController.willAbortOnboarding", stateAttributes(*this),
                               AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet
