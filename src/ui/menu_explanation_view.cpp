/*
 * Builds the view in two steps: the constructor creates and adds the label, then make ties it to
 * the view. The constraints must wait for the second step, because no shared pointer holds the
 * view while its constructor runs.
 */
#include "ui/menu_explanation_view.h"

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"

namespace quillet {

MenuExplanationView::MenuExplanationView(Token, const std::string& explanation) : NSView(CGRect::zero()) {
    // Otherwise the zero frame would become constraints that fight the ones set in make.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    label_ = NSTextField::wrappingLabelWithString(explanation);
    label_->setTextColor(NSColor::secondaryLabelColor());
    label_->setFont(NSFont::menuFont(NSFont::smallSystemFontSize()));
    label_->setAllowsDefaultTighteningForTruncation(false);
    label_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(label_);
}

}  // namespace quillet

namespace quillet {

std::shared_ptr<MenuExplanationView> MenuExplanationView::make(const std::string& explanation) {
    // The constructor is public for make_shared, but the private Token keeps outside callers from
    // using it.
    auto view = std::make_shared<MenuExplanationView>(Token{}, explanation);
    NSTextField& label = *view->label_;
    NSLayoutConstraint::activate({
        label.leadingAnchor().constraintEqualTo(view->leadingAnchor(), 14),
        label.trailingAnchor().constraintEqualTo(view->trailingAnchor(), -20),
        label.topAnchor().constraintEqualTo(view->topAnchor(), 2),
        label.bottomAnchor().constraintEqualTo(view->bottomAnchor(), -4),
    });
    auto width = view->widthAnchor().constraintGreaterThanOrEqualToConstant(300);
    // The priority is set before activation, as AppKit forbids making an active required
    // constraint optional. At 300 points the label gets 300 - 14 - 20 = 266.
    width->setPriority(999);
    width->setActive(true);
    return view;
}

}  // namespace quillet
