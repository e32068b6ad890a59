// StackedElement: one part of an onboarding page, a small value that makes one view, says how
// wide and tall that view must be, when it fades in and in which gravity area of the page's
// vertical stack it sits. Elements are immutable and shared. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

struct StackedElementSharedProperties {
    // None: stretched to the stack's width unless the page says otherwise.
    std::optional<CGFloat> fixedWidth;
    // None: the intrinsic height.
    std::optional<CGFloat> fixedHeight;
    // Seconds after the page's entrance starts, and the fade's length.
    double animationDelay = 0;
    double animationDuration = 0;

    friend bool operator==(const StackedElementSharedProperties&, const StackedElementSharedProperties&) = default;
};

class StackedElement {
public:
    virtual ~StackedElement() = default;

    virtual StackedElementSharedProperties sharedProperties() const = 0;
    // Null: the element is left out.
    virtual std::shared_ptr<NSView> makeView() const = 0;
    // None: the same area as the element before.
    virtual std::optional<NSStackView::Gravity> gravity() const = 0;
};

// An element that keeps the shared properties and the area it was made with.
class PlacedStackedElement : public StackedElement {
public:
    StackedElementSharedProperties sharedProperties() const override { return properties_; }
    std::optional<NSStackView::Gravity> gravity() const override { return gravity_; }

protected:
    PlacedStackedElement(StackedElementSharedProperties properties, std::optional<NSStackView::Gravity> area)
        : properties_(properties), gravity_(area) {}

private:
    StackedElementSharedProperties properties_;
    std::optional<NSStackView::Gravity> gravity_;
};

using StackedElements = std::vector<std::shared_ptr<const StackedElement>>;

}  // namespace quillet
