#include "onboarding/pages/autocomplete_onboarding_controller.h"

#include <utility>

#include "analytics/analytics_wrapper.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/system/localized_string.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

const NSFont& demonstrationFont() {
    static const NSFont font = NSFont::monospacedDigitSystemFont(20, NSFont::Weight::regular());
    return font;
}

std::vector<std::string> suggestionComponents() {
    const std::string joined =
        NSLocalizedString(" one| word| at| a| time.", "Onboarding: Autocomplete intro grey text");
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t bar = joined.find('|'); bar != std::string::npos; bar = joined.find('|', start)) {
        components.push_back(joined.substr(start, bar - start));
        start = bar + 1;
    }
    components.push_back(joined.substr(start));
    return components;
}

// Whether a shortcut for accepting the whole suggestion is stored (in its one stored form).
bool hasAcceptWholeSuggestionShortcut() {
    const auto data =
        MainAppPreferences::sharedInstance().storedData(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
    return data && Shortcut::unarchive(*data).has_value();
}

std::string doneText() {
    if (hasAcceptWholeSuggestionShortcut()) {
        return NSLocalizedString(
            "**Great!** Notice how you are **“dancing” with the AI**:\nPress **⇥** to pick the words you like and "
            "simply type yourself when you are looking for something different. Quillet’s suggestions will update "
            "automatically in real-time.\nAnd to accept the entire suggestion at once, try the key above **⇥** — or "
            "change this shortcut in the settings.\nThat’s all there is to it; feel free to continue.",
            "Onboarding: Autocomplete done text (full-completion shortcut already bound to the key above Tab)");
    }
    return NSLocalizedString(
        "**Great!** Notice how you are **“dancing” with the AI**:\nPress **⇥** to pick the words you like and simply "
        "type yourself when you are looking for something different. Quillet’s suggestions will update "
        "automatically in real-time.\nAnd if you want to accept the entire suggestion at once, you can set up a "
        "shortcut for that in the settings.\nThat’s all there is to it; feel free to continue.",
        "Onboarding: Autocomplete done text (full-completion shortcut not bound by default on this keyboard layout)");
}

std::shared_ptr<CompletionDemoTextField> demonstrationField(std::string text, std::vector<std::string> components) {
    auto field = CompletionDemoTextField::create(std::move(text), std::move(components), demonstrationFont());
    field->textField()->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
    field->setWantsLayer(true);
    return field;
}

constexpr StackedElementSharedProperties kElementProperties{std::nullopt, std::nullopt, 0.4, 0.6};

}  // namespace

AutocompleteOnboardingController::Parts AutocompleteOnboardingController::Parts::make(
    std::shared_ptr<const KeyboardView::RowTable> rows) {
    Parts parts;
    parts.intro = demonstrationField(
        NSLocalizedString("**Hi there!**\nQuillet **auto-completes as you type** on your Mac. Completions **happen "
                          "locally** and never leave your Mac.\n**You stay in the driver’s seat**, only picking the "
                          "completions _you_ want.",
                          "Onboarding: Autocomplete intro text"),
        {});
    parts.single = demonstrationField(NSLocalizedString("**Let’s try this.** Press the **⇥** (Tab) key to complete",
                                                        "Onboarding: Autocomplete tab key text"),
                                      suggestionComponents());
    parts.done = demonstrationField(doneText(), {});
    parts.done->setAlphaValue(0);

    parts.keyboard = std::make_shared<PartialKeyboardView>(std::move(rows));
    parts.keyboard->setTranslatesAutoresizingMaskIntoConstraints(false);
    parts.keyboard->keyboardView()->setHaloPadding(40);
    parts.keyboard->keyboardView()->setHighlightMode(KeyboardView::HighlightMode::tabKey);

    // The drawing reaches 40 points past the container's left and top edges, room for the halo.
    parts.keyboardContainer = std::make_shared<NSView>();
    parts.keyboardContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    parts.keyboardContainer->addSubview(parts.keyboard);
    const auto& container = parts.keyboardContainer;
    const auto& keyboard = parts.keyboard;
    NSLayoutConstraint::activate({
        container->heightAnchor().constraintEqualToConstant(250),
        keyboard->leadingAnchor().constraintEqualTo(container->leadingAnchor(), -40),
        keyboard->topAnchor().constraintEqualTo(container->topAnchor(), -40),
        keyboard->trailingAnchor().constraintEqualTo(container->trailingAnchor()),
        keyboard->bottomAnchor().constraintEqualTo(container->bottomAnchor()),
    });

    parts.fakeStackView = std::make_shared<NSView>();
    parts.fakeStackView->setWantsLayer(true);
    const auto& stack = parts.fakeStackView;
    for (const auto& field : {parts.intro, parts.single, parts.done}) {
        stack->addSubview(field);
        field->setTranslatesAutoresizingMaskIntoConstraints(false);
        NSLayoutConstraint::activate({field->leadingAnchor().constraintEqualTo(stack->leadingAnchor()),
                                      field->trailingAnchor().constraintEqualTo(stack->trailingAnchor())});
    }
    // The column "V:|[intro]-(spacing)-[single]-(spacing)-[done]|", spacing 16, at priority 900
    // so that the closing transition's required constraints override it.
    constexpr CGFloat kSpacing = 16;
    std::vector<std::shared_ptr<NSLayoutConstraint>> column{
        parts.intro->topAnchor().constraintEqualTo(stack->topAnchor()),
        parts.single->topAnchor().constraintEqualTo(parts.intro->bottomAnchor(), kSpacing),
        parts.done->topAnchor().constraintEqualTo(parts.single->bottomAnchor(), kSpacing),
        stack->bottomAnchor().constraintEqualTo(parts.done->bottomAnchor()),
    };
    for (const auto& constraint : column) constraint->setPriority(900);
    stack->addConstraints(column);

    parts.elements = {
        std::make_shared<CustomViewElement>(parts.fakeStackView, kElementProperties, NSStackView::Gravity::top, false),
        std::make_shared<CustomViewElement>(parts.keyboardContainer, kElementProperties, NSStackView::Gravity::bottom,
                                            false),
    };
    return parts;
}

AutocompleteOnboardingController::AutocompleteOnboardingController(std::shared_ptr<const KeyboardView::RowTable> rows)
    : AutocompleteOnboardingController(Parts::make(std::move(rows))) {}

AutocompleteOnboardingController::AutocompleteOnboardingController(Parts parts)
    : StackedElementsViewController(parts.elements, false), parts_(std::move(parts)) {
    setForwardButtonEnabled(false);
    // Nothing to unclip: the renderer never clips subviews to their superviews, so the texts
    // sliding up and the keyboard drawing past its container stay visible.
}

AutocompleteOnboardingController::~AutocompleteOnboardingController() {
    weakHandles_.invalidate();
    removeKeyPressMonitor();
}

void AutocompleteOnboardingController::setMayGoForward(bool may) {
    if (may == mayGoForward_) return;
    const auto d = delegate();
    if (d) d->willChangeButtonStates();
    mayGoForward_ = may;
    setForwardButtonEnabled(may);
    if (d) d->didChangeButtonStates();
}

void AutocompleteOnboardingController::viewDidAppear() {
    StackedElementsViewController::viewDidAppear();
    // Only while the demonstration has words left: a finished one shown again (after Back)
    // takes no Tab, so that the next page's Tab is not swallowed.
    if (parts_.single->remainingSuggestionComponents().empty()) return;
    installKeyPressMonitor();
    parts_.single->setActive(true);
    parts_.single->positionCaret();
}

void AutocompleteOnboardingController::viewDidDisappear() {
    StackedElementsViewController::viewDidDisappear();
    removeKeyPressMonitor();
}

void AutocompleteOnboardingController::willResignCurrent() {
    StackedElementsViewController::willResignCurrent();
    removeKeyPressMonitor();
}

void AutocompleteOnboardingController::installKeyPressMonitor() {
    removeKeyPressMonitor();
    const auto monitor = NSEvent::addLocalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown),
        [page = weakHandles_.handle()](const NSEvent& event) -> std::optional<NSEvent> {
            AutocompleteOnboardingController* const live = page.get();
            return live ? live->handleKeyDown(event) : std::optional<NSEvent>(event);
        });
    if (monitor) keyPressMonitor_ = *monitor;
}

void AutocompleteOnboardingController::removeKeyPressMonitor() {
    if (!keyPressMonitor_) return;
    NSEvent::removeMonitor(keyPressMonitor_);
    keyPressMonitor_.reset();
}

std::optional<NSEvent> AutocompleteOnboardingController::handleKeyDown(const NSEvent& event) {
    if (event.keyCode != kVK_Tab) return event;
    if (!parts_.single->acceptNextSuggestionComponent()) transitionToDoneState();
    return std::nullopt;
}

void AutocompleteOnboardingController::updateKeyboardHighlight(KeyboardView::HighlightMode mode) {
    const auto d = delegate();
    if (d) d->willChangeForwardButtonTitle();
    parts_.keyboard->keyboardView()->setHighlightMode(mode);
    if (d) d->didChangeForwardButtonTitle();
}

void AutocompleteOnboardingController::transitionToDoneState() {
    removeKeyPressMonitor();
    if (hasTransitionedToDoneState_) return;
    hasTransitionedToDoneState_ = true;
    updateKeyboardHighlight(KeyboardView::HighlightMode::aboveTabKey);

    const auto& stack = parts_.fakeStackView;
    const auto& intro = parts_.intro;
    const auto& single = parts_.single;
    const auto& done = parts_.done;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.duration = kAnimationDuration;
            context.timingFunction = CAMediaTimingFunction{CAMediaTimingFunction::Name::easeInEaseOut};
            context.allowsImplicitAnimation = true;
            intro->setAlphaValue(0);
            single->setAlphaValue(0);
            // Required: they override the column, so the first two texts move up out of the
            // container and the closing text moves to its top.
            NSLayoutConstraint::activate({
                intro->bottomAnchor().constraintEqualTo(stack->topAnchor()),
                single->bottomAnchor().constraintEqualTo(stack->topAnchor()),
                done->topAnchor().constraintEqualTo(stack->topAnchor()),
            });
            done->textField()->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
            // Laid out inside the group, so that the frames animate.
            stack->layoutSubtreeIfNeeded();
            done->setAlphaValue(1);
        },
        whileAlive(weakHandles_, [](AutocompleteOnboardingController& self) {
            self.parts_.intro->removeFromSuperview();
            self.parts_.single->removeFromSuperview();
            self.setMayGoForward(true);
        }));
}

std::optional<std::string> AutocompleteOnboardingController::forwardButtonTitle() const {
    if (parts_.keyboard->keyboardView()->highlightMode() != KeyboardView::HighlightMode::tabKey) return std::nullopt;
    return NSLocalizedString("Press ⇥ to Continue", "Onboarding: Continue by pressing Tab");
}

bool AutocompleteOnboardingController::shouldGoForward() {
    return StackedElementsViewController::shouldGoForward() && mayGoForward_;
}

void AutocompleteOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    if (completion) completion(true);
    AnalyticsWrapper::logEvent(
        "AutocompleteOnboardingController.goForward",
        AnalyticsAttributes{{"isSkipping", skipping}, {"completedTabDance", hasTransitionedToDoneState_}},
        AnalyticsWrapper::Flags(), 1.0);
    if (!skipping) markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
}

void AutocompleteOnboardingController::onboardingWillAbort() {
    AnalyticsWrapper::logEvent("AutocompleteOnboardingController.aborting",
                               AnalyticsAttributes{{"completedTabDance", hasTransitionedToDoneState_}},
                               AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet
