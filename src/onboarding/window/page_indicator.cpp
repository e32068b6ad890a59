/*
 * Draws a row of dots with one shape layer per dot, the selected one stretched into a pill. A new
 * count rebuilds all layers at once. A new selection animates just the old and the new dot, and a
 * delayed rebuild then replaces the animated layers with plain ones in the final state. Both
 * setters must run on the main thread.
 */
#include "onboarding/window/page_indicator.h"

#include <algorithm>

#include "foundation/while_alive.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/appearance.h"

namespace quillet {

PageIndicator::PageIndicator(CGRect frame)
    : NSView(frame), dotColor(Appearance::colors::pageIndicator()), selectedDotColor(Appearance::colors::accent()) {
    // rebuildDots() draws nothing without a backing layer.
    setWantsLayer(true);
}

void PageIndicator::setDotCount(int count) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    dotCount_ = std::max(count, 0);
    rebuildDots();
}

void PageIndicator::setSelectedDotIndex(int index) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The new index is stored first, because the rebuild and the intrinsic size both read it.
    const int old = std::exchange(selectedDotIndex_, index);
    animateSelectionChange(old, index);
}

CGFloat PageIndicator::dotWidth(int i, int selected) const {
    return i == selected ? dotSize * selectedDotWidthMultiplier : dotSize;
}

// Adds up the widths before the dot. With size 8, spacing 8 and multiplier 3, dot 2 with dot 1
// selected starts at (8 + 8) + (24 + 8) = 48.
CGRect PageIndicator::dotRect(int i, int selected) const {
    CGFloat x = 0;
    for (int j = 0; j < i; ++j) x += dotWidth(j, selected) + dotSpacing;
    return CGRect(x, 0, dotWidth(i, selected), dotSize);
}

// Turns a colour into a fixed value under this view's own appearance. No colour gives no fill.
std::optional<CGColor> PageIndicator::resolved(const std::optional<NSColor>& colour) const {
    if (!colour) return std::nullopt;
    std::optional<CGColor> out;
    effectiveAppearance()->performAsCurrentDrawingAppearance([&] { out = colour->cgColor(); });
    return out;
}

void PageIndicator::rebuildDots() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    for (const auto& dot : dotLayers_) dot->removeFromSuperlayer();
    dotLayers_.clear();
    const auto backing = layer();
    if (!backing) return;
    builtDark_ = effectiveAppearance()->isDark();
    if (dotCount_ > 0) {
        const CGSize size = intrinsicContentSize();
        for (int i = 0; i < dotCount_; ++i) {
            auto dot = std::make_shared<CAShapeLayer>();
            // Every layer spans the whole row and its path places the dot, so animating the path
            // is enough to move it.
            dot->setFrame(CGRect(0, 0, size.width, size.height));
            dot->setPath(CGPath::roundedRect(dotRect(i, selectedDotIndex_), dotSize / 2, dotSize / 2));
            dot->setFillColor(resolved(i == selectedDotIndex_ ? std::optional<NSColor>(selectedDotColor) : dotColor));
            backing->addSublayer(dot);
            dotLayers_.push_back(std::move(dot));
        }
    }
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void PageIndicator::animateSelectionChange(int oldIndex, int newIndex) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const int count = static_cast<int>(dotLayers_.size());
    // With no change, or an index that has no layer, there is nothing to animate between, so the
    // final state is drawn directly.
    if (oldIndex == newIndex || oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count) {
        rebuildDots();
        return;
    }
    const auto animate = [&](CAShapeLayer& dot, const CGRect& to, std::optional<CGColor> fill) {
        CABasicAnimation path("path");
        path.toValue = CGPath::roundedRect(to, dotSize / 2, dotSize / 2);
        CABasicAnimation colour("fillColor");
        colour.toValue = std::move(fill);
        for (CABasicAnimation* animation : {&path, &colour}) {
            animation->duration = kAnimationDuration;
            animation->timingFunction.name = CAMediaTimingFunction::Name::easeInEaseOut;
            // The layer's own path stays the old one, so the end state must be held until the
            // rebuild or the dot would snap back.
            animation->fillMode = CAAnimation::FillMode::forwards;
            animation->isRemovedOnCompletion = false;
        }
        dot.addAnimation(path, "pathAnimation");
        dot.addAnimation(colour, "colorAnimation");
    };
    const CGFloat pill = dotSize * selectedDotWidthMultiplier;
    animate(*dotLayers_[static_cast<std::size_t>(newIndex)],
            CGRect(newIndex * (dotSize + dotSpacing), 0, pill, dotSize), resolved(selectedDotColor));
    // An old dot to the right of the new pill shifts by the pill's extra width, which dotRect()
    // includes.
    animate(*dotLayers_[static_cast<std::size_t>(oldIndex)],
            CGRect(dotRect(oldIndex, newIndex).minX(), 0, dotSize, dotSize), resolved(dotColor));
    // Does nothing if the view has gone by then.
    mainQueue().enqueueAfter(fromSeconds(kAnimationDuration), whileAlive(weak_from_this(), [](NSView& view) {
                                 static_cast<PageIndicator&>(view).rebuildDots();
                             }));
    invalidateIntrinsicContentSize();
}

CGSize PageIndicator::intrinsicContentSize() const {
    // Without this, the formula below would count minus one gap.
    if (dotCount_ == 0) return CGSize{0, dotSize};
    CGFloat width = 0;
    for (int i = 0; i < dotCount_; ++i) width += dotWidth(i, selectedDotIndex_);
    return CGSize{width + (dotCount_ - 1) * dotSpacing, dotSize};
}

void PageIndicator::viewDidChangeEffectiveAppearance() {
    NSView::viewDidChangeEffectiveAppearance();
    // The dots hold colours resolved for one appearance.
    if (builtDark_ && *builtDark_ != effectiveAppearance()->isDark()) rebuildDots();
}

}  // namespace quillet
