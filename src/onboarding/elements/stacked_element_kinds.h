// The kinds of onboarding page elements: texts, buttons, images, spacers, custom views, and
// the wrappers that align or inset another element, plus a nested stack. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "onboarding/elements/stacked_element.h"
#include "onboarding/elements/stacked_elements_view_controller.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_image.h"

namespace quillet {

// The shared properties of the text factories (and media rows): no fixed sizes, fading in
// after 0.4 s for 0.6 s.
inline constexpr StackedElementSharedProperties kTextElementProperties{std::nullopt, std::nullopt, 0.4, 0.6};

class TextElement final : public PlacedStackedElement {
public:
    TextElement(NSAttributedString text, StackedElementSharedProperties properties,
                std::optional<NSStackView::Gravity> area)
        : PlacedStackedElement(properties, area), attributedText(std::move(text)) {}

    // Light markup in the system font with monospaced digits: 36 pt bold, 17 pt bold (line
    // height 1.05) and 20 pt regular (line height 1.05, paragraph spacing 16).
    static std::shared_ptr<const TextElement> title(std::string_view markup,
                                                    std::optional<NSStackView::Gravity> gravity);
    static std::shared_ptr<const TextElement> subtitle(std::string_view markup,
                                                       std::optional<NSStackView::Gravity> gravity);
    static std::shared_ptr<const TextElement> body(std::string_view markup,
                                                   std::optional<NSStackView::Gravity> gravity);

    const NSAttributedString attributedText;

    std::shared_ptr<NSView> makeView() const override;
};

class ButtonElement final : public PlacedStackedElement {
public:
    ButtonElement(std::string text, std::function<void()> run, NSButton::BezelStyle bezel, NSControl::ControlSize size,
                  StackedElementSharedProperties properties, std::optional<NSStackView::Gravity> area)
        : PlacedStackedElement(properties, area),
          title(std::move(text)),
          action(std::move(run)),
          bezelStyle(bezel),
          controlSize(size) {}

    const std::string title;
    // The selector and its target in one.
    const std::function<void()> action;
    const NSButton::BezelStyle bezelStyle;
    const NSControl::ControlSize controlSize;

    std::shared_ptr<NSView> makeView() const override;
};

class CustomViewElement final : public PlacedStackedElement {
public:
    CustomViewElement(std::shared_ptr<NSView> shown, StackedElementSharedProperties properties,
                      std::optional<NSStackView::Gravity> area, bool unclipped)
        : PlacedStackedElement(properties, area), view(std::move(shown)), notClipping(unclipped) {}

    const std::shared_ptr<NSView> view;
    const bool notClipping;

    // The view itself; not clipping: inside a NotClippingView that it fills.
    std::shared_ptr<NSView> makeView() const override;
};

class ImageElement final : public PlacedStackedElement {
public:
    ImageElement(std::optional<NSImage> picture, bool drawsShadow, std::optional<NSStackView::Gravity> area,
                 StackedElementSharedProperties properties)
        : PlacedStackedElement(properties, area), image(std::move(picture)), isDrawingShadow(drawsShadow) {}

    const std::optional<NSImage> image;
    // Only an animated image (two frames or more) gets the shadow.
    const bool isDrawingShadow;

    std::shared_ptr<NSView> makeView() const override;
};

// No gravity: it joins the area of the element before it.
class SpacerElement final : public StackedElement {
public:
    explicit SpacerElement(CGFloat points, StackedElementSharedProperties properties = {})
        : height(points), properties_(properties) {}

    const CGFloat height;

    StackedElementSharedProperties sharedProperties() const override { return properties_; }
    std::shared_ptr<NSView> makeView() const override;
    std::optional<NSStackView::Gravity> gravity() const override { return std::nullopt; }

private:
    StackedElementSharedProperties properties_;
};

// The inner element's view at the leading edge, centre or trailing edge of a container that is
// stretched to the stack's width.
class AlignedElement final : public StackedElement {
public:
    enum class Alignment { leading, center, trailing };

    AlignedElement(std::shared_ptr<const StackedElement> inner, std::function<void(NSView& container)> builder,
                   Alignment placement)
        : innerStackedElement(std::move(inner)), viewBuilder(std::move(builder)), alignment(placement) {}

    const std::shared_ptr<const StackedElement> innerStackedElement;
    const std::function<void(NSView& container)> viewBuilder;
    const Alignment alignment;

    // No fixed width; the inner element's height, delay and duration.
    StackedElementSharedProperties sharedProperties() const override;
    std::shared_ptr<NSView> makeView() const override;
    std::optional<NSStackView::Gravity> gravity() const override { return innerStackedElement->gravity(); }
};

class InsetElement final : public StackedElement {
public:
    InsetElement(std::shared_ptr<const StackedElement> inner, NSEdgeInsets margins,
                 std::function<void(NSView& container)> builder)
        : innerStackedElement(std::move(inner)), insets(margins), viewBuilder(std::move(builder)) {}

    const std::shared_ptr<const StackedElement> innerStackedElement;
    const NSEdgeInsets insets;
    const std::function<void(NSView& container)> viewBuilder;

    StackedElementSharedProperties sharedProperties() const override { return innerStackedElement->sharedProperties(); }
    std::shared_ptr<NSView> makeView() const override;
    std::optional<NSStackView::Gravity> gravity() const override { return innerStackedElement->gravity(); }
};

// A nested stack of elements as one element; its view is its own root view.
class SubstackElement final : public StackedElementsViewController, public PlacedStackedElement {
public:
    static constexpr StackedElementSharedProperties kDefaultProperties{std::nullopt, std::nullopt, 0.4, 0.6};

    explicit SubstackElement(StackedElements content, std::optional<NSStackView::Gravity> area = std::nullopt,
                             StackedElementSharedProperties properties = kDefaultProperties, NSEdgeInsets insets = {})
        : StackedElementsViewController(std::move(content), false),
          PlacedStackedElement(properties, area),
          customStackInsets_(insets) {}

    NSEdgeInsets stackInsets() const override { return customStackInsets_; }
    // Made once: loading the view builds the nested stack.
    std::shared_ptr<NSView> makeView() const override;
    std::string typeName() const override { return "SubstackElement"; }

private:
    NSEdgeInsets customStackInsets_;
};

}  // namespace quillet
