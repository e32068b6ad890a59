// PageIndicator: the onboarding window's page dots, one per page, the current one a wider pill
// in the accent colour. A change of the current page animates the two dots concerned for
// 0.25 s, then the dots are drawn again in their final places. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class PageIndicator : public NSView {
public:
    static constexpr double kAnimationDuration = 0.25;

    explicit PageIndicator(CGRect frame = CGRect::zero());

    // At least 0; setting it rebuilds the dots.
    int dotCount() const { return dotCount_; }
    void setDotCount(int count);
    // Setting it animates from the previous selection (or rebuilds when it cannot).
    int selectedDotIndex() const { return selectedDotIndex_; }
    void setSelectedDotIndex(int index);

    // The looks; changes show at the next rebuild.
    CGFloat dotSize = 8;
    CGFloat dotSpacing = 8;
    CGFloat selectedDotWidthMultiplier = 2.5;
    // None: unselected dots are not filled.
    std::optional<NSColor> dotColor;
    NSColor selectedDotColor;

    // One per dot, in order, sublayers of the view's layer.
    const std::vector<std::shared_ptr<CAShapeLayer>>& dotLayers() const { return dotLayers_; }
    void rebuildDots();
    void animateSelectionChange(int oldIndex, int newIndex);

    // Dot i with `selected` as the selection: its rounded rectangle's frame.
    CGRect dotRect(int i, int selected) const;
    CGSize intrinsicContentSize() const override;
    // The colours are resolved again when the view turns dark or light.
    void viewDidChangeEffectiveAppearance() override;

private:
    CGFloat dotWidth(int i, int selected) const;
    std::optional<CGColor> resolved(const std::optional<NSColor>& colour) const;

    int dotCount_ = 0;
    int selectedDotIndex_ = 0;
    std::vector<std::shared_ptr<CAShapeLayer>> dotLayers_;
    std::optional<bool> builtDark_;  // the appearance of the last rebuild
};

}  // namespace quillet
