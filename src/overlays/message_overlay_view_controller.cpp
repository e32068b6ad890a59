/*
 * Builds a message panel from five views, each made by its accessor on the first call and kept in
 * a member, so the accessors can be called in any order and before the view is loaded. The
 * constructors touch only the label. loadView then nests the views, background, container, stack,
 * then label and buttons, and ties them with constraints.
 */
#include "overlays/message_overlay_view_controller.h"

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/pinned_edges.h"

namespace quillet {

MessageOverlayViewController::MessageOverlayViewController(const std::string& message) {
    label()->setStringValue(message);
}

MessageOverlayViewController::MessageOverlayViewController(const NSAttributedString& attributedMessage) {
    label()->setAttributedStringValue(attributedMessage);
}

// The look is settled on the first call, not in the constructor, and then kept: a later change of
// system version does not alter it.
const std::shared_ptr<NSView>& MessageOverlayViewController::backgroundView() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (backgroundView_) return backgroundView_;
    // make answers null where the system has no glass, which selects the material instead.
    if (auto glass = NSGlassEffectView::make()) {
        glass->setCornerRadius(8);
        glass->setContentView(std::make_shared<NSView>());
        backgroundView_ = std::move(glass);
    } else {
        auto material = std::make_shared<NSVisualEffectView>();
        material->setMaterial(NSVisualEffectView::Material::windowBackground);
        // By default the material follows the window's active state; this keeps it from looking
        // inactive in a window that is not active.
        material->setState(NSVisualEffectView::State::active);
        // Has to come before layer(), as a view has no layer until it asks for one.
        material->setWantsLayer(true);
        material->layer()->setCornerRadius(8);
        backgroundView_ = std::move(material);
    }
    return backgroundView_;
}

const std::shared_ptr<NSView>& MessageOverlayViewController::contentContainer() {
    if (!contentContainer_) contentContainer_ = std::make_shared<NSView>();
    return contentContainer_;
}

const std::shared_ptr<NSStackView>& MessageOverlayViewController::stackView() {
    if (stackView_) return stackView_;
    stackView_ = std::make_shared<NSStackView>();
    stackView_->setOrientation(NSView::Orientation::vertical);
    stackView_->setAlignment(NSLayoutConstraint::Attribute::leading);
    stackView_->setSpacing(8);
    return stackView_;
}

const std::shared_ptr<NSTextField>& MessageOverlayViewController::label() {
    if (label_) return label_;
    label_ = NSTextField::wrappingLabelWithString("");
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // With 1000, the required priority, on both, the label neither clips its lines nor takes up
    // spare height.
    label_->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
    label_->setContentHuggingPriority(1000, NSView::Orientation::vertical);
    return label_;
}

const std::shared_ptr<NSStackView>& MessageOverlayViewController::buttonStackView() {
    if (buttonStackView_) return buttonStackView_;
    buttonStackView_ = std::make_shared<NSStackView>();
    buttonStackView_->setOrientation(NSView::Orientation::horizontal);
    buttonStackView_->setSpacing(8);
    return buttonStackView_;
}

void MessageOverlayViewController::loadView() {
    auto root = std::make_shared<NSView>();
    // Lets the constraints below size the root, so its fitting size comes from the message and
    // buttons.
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(backgroundView());
    // Pinning needs a superview, so each view is added before it is pinned.
    View::pinToSuperviewEdges(*backgroundView(), PinnedEdges::all());
    contentContainer()->addSubview(stackView());
    View::pinToSuperviewEdges(*stackView(), PinnedEdges::all(), {16, 16, 16, 16});
    backgroundView()->addSubview(contentContainer());
    View::pinToSuperviewEdges(*contentContainer(), PinnedEdges::all());
    stackView()->setContentHuggingPriority(1000, NSView::Orientation::vertical);
    stackView()->setContentHuggingPriority(750, NSView::Orientation::horizontal);
    stackView()->addArrangedSubview(label());
    stackView()->addArrangedSubview(buttonStackView());
    // Leading alignment alone would leave the label at its own width; the two anchors stretch it
    // across the stack. They need a common ancestor, so they follow addArrangedSubview.
    label()->leadingAnchor().constraintEqualTo(stackView()->leadingAnchor())->setActive(true);
    label()->trailingAnchor().constraintEqualTo(stackView()->trailingAnchor())->setActive(true);
    setView(std::move(root));
}

}  // namespace quillet
