/*
 * Paints form fields with a normal or an error look and shows one field's message in a popover.
 * showValidationError styles the field, opens the popover and remembers both; clearValidationError
 * undoes that, and refreshFieldStyles repaints from what was remembered. An appearance switch
 * reaches the repaint through a queued task, because a layer's CGColor is a fixed value that does
 * not follow the appearance by itself.
 */
#include "onboarding/elements/stacked_form_elements_view_controller.h"

#include "onboarding/onboarding_preference_keys.h"
#include "platform/appkit/ca_layer.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preferences_holder.h"
#include "ui/appearance.h"
#include "ui/pinned_edges.h"
#include "ui/view_effective_appearance.h"

namespace quillet {

const std::shared_ptr<NSTextField>& ValidationErrorViewController::label() {
    if (!label_) {
        label_ = std::make_shared<NSTextField>();
        label_->setTranslatesAutoresizingMaskIntoConstraints(false);
        label_->setBezeled(false);
        label_->setDrawsBackground(false);
        label_->setEditable(false);
        label_->setMaximumNumberOfLines(0);
        label_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        label_->setFont(NSFont::monospacedDigitSystemFont(13, NSFont::Weight::regular()));
    }
    return label_;
}

// Uses the same label that label() hands out, so a message set before the view is loaded still
// appears in it.
void ValidationErrorViewController::loadView() {
    auto root = std::make_shared<NSView>();
    setView(root);
    root->addSubview(label());
    View::pinToSuperviewEdges(*label(), PinnedEdges::all(), NSEdgeInsets{16, 20, 16, 20});
    setPopoverBackgroundColor(*NSColor::system("controlBackground"));
}

StackedFormElementsViewController::~StackedFormElementsViewController() {
    // Invalidated first, so a refresh still waiting in the main queue finds no page to call.
    weakHandles_.invalidate();
    if (errorPopover_) errorPopover_->close();
}

void StackedFormElementsViewController::applyStyle(NSTextField& field, FieldStyle style) {
    field.setWantsLayer(true);
    const auto layer = field.layer();
    if (!layer) return;
    // cgColor() resolves a dynamic colour once, under the appearance current at that moment, so
    // both conversions have to happen inside this block.
    performWithEffectiveAppearance(field, [&] {
        const bool error = style == FieldStyle::error;
        layer->setBorderColor(
            (error ? *NSColor::system("systemRed") : Appearance::colors::onboardingTextFieldBorder()).cgColor());
        layer->setBackgroundColor((error ? Appearance::colors::onboardingTextFieldErrorBackground()
                                         : Appearance::colors::onboardingTextFieldBackground())
                                      .cgColor());
    });
}

void StackedFormElementsViewController::clearValidationError() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Goes over all fields, not just errorField_, so it also gives the page's fields their normal
    // look when no error was shown.
    for (const auto& field : formTextFields()) applyStyle(*field, FieldStyle::normal);
    if (errorPopover_) errorPopover_->close();
    errorPopover_.reset();
    errorField_.reset();
}

void StackedFormElementsViewController::showValidationError(const std::shared_ptr<NSTextField>& field,
                                                            const std::string& message) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Returns before any state changes, so errorPopover_ and errorField_ keep their earlier
    // values.
    if (!field || !field->window()) return;
    applyStyle(*field, FieldStyle::error);
    auto popover = std::make_shared<NSPopover>();
    // It stays until the page closes it. Without an appearance of its own it takes the field's.
    popover->setBehavior(NSPopover::Behavior::applicationDefined);
    popover->setAnimates(MainAppPreferences::sharedInstance()
                             .storedBool(OnboardingPreferenceKeys::animatesValidationErrorPopover)
                             .value_or(false));
    auto content = std::make_shared<ValidationErrorViewController>();
    content->label()->setStringValue(message);
    popover->setContentViewController(content);
    popover->show(field->bounds(), *field, NSRectEdge::maxX);
    // Replaces the pointer to an earlier popover without closing it, which is why
    // clearValidationError has to run first.
    errorPopover_ = std::move(popover);
    errorField_ = field;
}

void StackedFormElementsViewController::refreshFieldStyles() {
    for (const auto& field : formTextFields()) applyStyle(*field, FieldStyle::normal);
    // Has to follow the loop, which has just painted the field in error as normal too.
    if (errorField_) applyStyle(*errorField_, FieldStyle::error);
}

void StackedFormElementsViewController::appearanceDidChange(const NSAppearance& appearance) {
    StackedElementsViewController::appearanceDidChange(appearance);
    mainQueue().enqueue(
        whileAlive(weakHandles_, [](StackedFormElementsViewController& self) { self.refreshFieldStyles(); }));
}

}  // namespace quillet
