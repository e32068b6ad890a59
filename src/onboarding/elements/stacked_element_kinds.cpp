/*
 * Makes the AppKit view for each kind of onboarding element. The text factories share one helper
 * that sets font, colour and paragraph style, while the wrappers call makeView on the element they
 * hold, put the result in a container and pin it there. An inner element without a view makes the
 * wrapper return null as well, so the page leaves both out. Fixed sizes from the shared properties
 * are not applied here: the stack's controller puts them on the view it gets back, which for a
 * wrapper is the container.
 */
#include "onboarding/elements/stacked_element_kinds.h"

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_image_view.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "ui/appearance.h"
#include "ui/light_markdown.h"
#include "ui/not_clipping_view.h"
#include "ui/pinned_edges.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {

namespace {

// The three factories differ only in the four numbers they pass; colour, left alignment, word
// wrapping and the fade timing are the same for all of them.
std::shared_ptr<const TextElement> textElement(std::string_view markup, std::optional<NSStackView::Gravity> gravity,
                                               CGFloat size, NSFont::Weight weight, CGFloat paragraphSpacing,
                                               CGFloat lineHeightMultiple) {
    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = paragraphSpacing;
    paragraph.lineHeightMultiple = lineHeightMultiple;
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont::monospacedDigitSystemFont(size, weight)},
        {NSAttributedString::NSForegroundColorAttributeName, Appearance::colors::primaryText()},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    return std::make_shared<const TextElement>(fromLightMarkdown(base, markup), kTextElementProperties, gravity);
}

// A NotClippingView around a view that may draw outside, else a plain view.
std::shared_ptr<NSView> containerFor(const NSView& inner) {
    std::shared_ptr<NSView> container;
    // The test looks at the view and not at the element, so it carries through nesting: an
    // unclipped view inside an aligned element inside an inset one gets a NotClippingView at each
    // level.
    if (dynamic_cast<const NotClippingView*>(&inner)) {
        container = std::make_shared<NotClippingView>();
    } else {
        container = std::make_shared<NSView>();
    }
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    return container;
}

}  // namespace

std::shared_ptr<const TextElement> TextElement::title(std::string_view markup,
                                                      std::optional<NSStackView::Gravity> gravity) {
    return textElement(markup, gravity, 36, NSFont::Weight::bold(), 0, 1.0);
}

std::shared_ptr<const TextElement> TextElement::subtitle(std::string_view markup,
                                                         std::optional<NSStackView::Gravity> gravity) {
    return textElement(markup, gravity, 17, NSFont::Weight::bold(), 0, 1.05);
}

std::shared_ptr<const TextElement> TextElement::body(std::string_view markup,
                                                     std::optional<NSStackView::Gravity> gravity) {
    return textElement(markup, gravity, 20, NSFont::Weight::regular(), 16, 1.05);
}

std::shared_ptr<NSView> TextElement::makeView() const {
    auto field = std::make_shared<TextFieldWithLinkSupport>();
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setEditable(false);
    field->setAttributedStringValue(attributedText);
    // The paragraphs wrap at the width the page gives them, as their style says, rather than
    // running out of the field on one line.
    field->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    field->setMaximumNumberOfLines(0);
    // Low sideways resistance lets the page's width win over the length of the text on one line,
    // and the required upright one keeps the wrapped lines from being squashed.
    field->setContentCompressionResistancePriority(250, NSView::Orientation::horizontal);
    field->setContentCompressionResistancePriority(1000, NSView::Orientation::vertical);
    return field;
}

std::shared_ptr<NSView> ButtonElement::makeView() const {
    // The handler holds its own copy of the action, so the button does not depend on the element's
    // lifetime. With an empty action a press does nothing.
    auto button = NSButton::withTitle(title, [run = action](NSControl&) {
        if (run) run();
    });
    button->setBezelStyle(bezelStyle);
    button->setControlSize(controlSize);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The button resists growing past its title, but 750 is less than required, so the page's
    // stretch still wins. Inside an AlignedElement it keeps its natural width.
    button->setContentHuggingPriority(750, NSView::Orientation::horizontal);
    return button;
}

std::shared_ptr<NSView> CustomViewElement::makeView() const {
    // Each call hands out the same stored view, so using the element in a second place takes the
    // view away from its first parent.
    if (!notClipping) return view;
    auto container = std::make_shared<NotClippingView>();
    container->addSubview(view);
    View::pinToSuperviewEdges(*view, PinnedEdges::all());
    return container;
}

std::shared_ptr<NSView> ImageElement::makeView() const {
    auto imageView = NSImageView::withImage(image);
    imageView->setImageAlignment(NSImageView::ImageAlignment::alignBottom);
    imageView->setAnimates(true);
    imageView->setWantsLayer(true);
    imageView->setContentHuggingPriority(1000, NSView::Orientation::vertical);
    // The layer was turned on above so that there is one to carry the shadow. A missing image is
    // ruled out before its frames are counted.
    if (isDrawingShadow && image && image->frameCount() >= 2) {
        const auto layer = imageView->layer();
        const bool dark = NSApplication::shared().effectiveAppearance()->isDark();
        layer->setShadowRadius(10);
        layer->setShadowOffset(CGSize{0, -11});
        layer->setShadowColor(CGColor::srgb(0, 0, 0, dark ? 1.0 : 0.75));
        layer->setShadowOpacity(1);
    }
    return imageView;
}

std::shared_ptr<NSView> SpacerElement::makeView() const {
    auto spacer = std::make_shared<NSView>();
    spacer->setTranslatesAutoresizingMaskIntoConstraints(false);
    spacer->heightAnchor().constraintEqualToConstant(height)->setActive(true);
    return spacer;
}

StackedElementSharedProperties AlignedElement::sharedProperties() const {
    StackedElementSharedProperties inner = innerStackedElement->sharedProperties();
    // A container as narrow as its content would leave no room to align in, so an inner 80 by 20
    // becomes no width and a height of 20.
    inner.fixedWidth.reset();
    return inner;
}

std::shared_ptr<NSView> AlignedElement::makeView() const {
    const auto inner = innerStackedElement->makeView();
    if (!inner) return nullptr;
    auto container = containerFor(*inner);
    // Runs before the inner view is added, so subviews the builder adds lie behind it.
    if (viewBuilder) viewBuilder(*container);
    container->addSubview(inner);
    // Pinning top and bottom gives the container the inner view's height. Sideways only one anchor
    // is set below, which leaves the inner view its own width.
    View::pinToSuperviewEdges(*inner, PinnedEdges::top() | PinnedEdges::bottom());
    switch (alignment) {
        case Alignment::leading:
            inner->leadingAnchor().constraintEqualTo(container->leadingAnchor())->setActive(true);
            break;
        case Alignment::center:
            inner->centerXAnchor().constraintEqualTo(container->centerXAnchor())->setActive(true);
            break;
        case Alignment::trailing:
            inner->trailingAnchor().constraintEqualTo(container->trailingAnchor())->setActive(true);
            break;
    }
    return container;
}

std::shared_ptr<NSView> InsetElement::makeView() const {
    const auto inner = innerStackedElement->makeView();
    if (!inner) return nullptr;
    auto container = containerFor(*inner);
    if (viewBuilder) viewBuilder(*container);
    container->addSubview(inner);
    // The inner element's fixed sizes land on the container, margins included: a fixed width of
    // 200 with 10 left and right leaves 180 for the inner view.
    View::pinToSuperviewEdges(*inner, PinnedEdges::all(), insets);
    return container;
}

std::shared_ptr<NSView> SubstackElement::makeView() const {
    // The view is made on first use; the element stays what it was declared.
    auto& self = const_cast<SubstackElement&>(*this);
    // The first call loads the nested controller, which builds its stack at once and without
    // fades, since the constructor turns animations off.
    const auto& root = self.view();
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    return root;
}

}  // namespace quillet
