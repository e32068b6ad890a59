// NSStackView: a row or column of arranged subviews placed by constraints the stack makes into
// its window's solver, renewed on the next layout pass whenever the arrangement, a setting or
// an arranged view's isHidden changes. Arranged views are subviews that stop translating
// their autoresizing masks. Main thread only.
//
// Along the stacking axis the views follow each other at the spacing (or the custom spacing
// after a view), inside the edge insets: fill pins the first and last view to the edges, so
// the views share the stack's length by their hugging and compression priorities; fillEqually
// also gives them one length; gravityAreas keeps three areas: the leading (top) one packs from
// that edge, the trailing (bottom) one against the other edge, the centre one around the
// middle (a wish below the others), each at least the spacing from its neighbours. Arranged
// views added without an area join the leading one. equalSpacing keeps the views' own lengths
// and makes the gaps equal (at least the spacing), through hidden spacer subviews of its own.
// The other distributions lay out as fill. Across the axis the
// alignment places each view: at the top or leading edge, the bottom or trailing one, the centre, the first or last
// baseline of a horizontal stack, or filling the width (height); an alignment of the other axis stands for its
// counterpart on this one (leading for top, centerX for centerY, ...). The views stay inside the insets at the
// clipping-resistance priority (required unless set), and the stack shrinks around them at its hugging priority (250
// unless set).
#pragma once

#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/appkit/ns_view.h"

namespace quillet {

class NSStackView : public NSView {
public:
    enum class Distribution {
        gravityAreas = -1,
        fill = 0,
        fillEqually = 1,
        fillProportionally = 2,
        equalSpacing = 3,
        equalCentering = 4,
    };
    using Alignment = NSLayoutConstraint::Attribute;
    // The areas of the gravityAreas distribution, the platform's raw values.
    enum class Gravity : int { top = 1, leading = 1, center = 2, bottom = 3, trailing = 3 };
    // customSpacing(after:) of a view without one.
    static constexpr CGFloat useDefaultSpacing = std::numeric_limits<float>::max();

    explicit NSStackView(CGRect frame = CGRect::zero());
    // stackViewWithViews: a horizontal stack of the views.
    static std::shared_ptr<NSStackView> stackViewWithViews(const std::vector<std::shared_ptr<NSView>>& views);

    // Horizontal unless set.
    Orientation orientation() const { return orientation_; }
    void setOrientation(Orientation orientation);
    // centerY unless set.
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    // gravityAreas unless set.
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution);
    // 8 unless set; a negative spacing overlaps the views.
    CGFloat spacing() const { return spacing_; }
    void setSpacing(CGFloat spacing);
    void setCustomSpacing(CGFloat spacing, const NSView& afterView);
    CGFloat customSpacing(const NSView& afterView) const;
    NSEdgeInsets edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(NSEdgeInsets insets);
    // True unless set: hidden arranged views take no place and no spacing.
    bool detachesHiddenViews() const { return detachesHiddenViews_; }
    void setDetachesHiddenViews(bool detaches);

    const std::vector<std::shared_ptr<NSView>>& arrangedSubviews() const { return arranged_; }
    // Appends the view (moving it to the end when it is arranged already), making it a subview.
    void addArrangedSubview(const std::shared_ptr<NSView>& view);
    // At an index of the arranged views, clamped to their count.
    void insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index);
    // addView(_:in:): appends the view to the end of that area (the arranged views stay in area
    // order).
    void addView(const std::shared_ptr<NSView>& view, Gravity gravity);
    // The arranged views of an area, in order.
    std::vector<std::shared_ptr<NSView>> views(Gravity gravity) const;
    Gravity gravityOf(const NSView& view) const;
    // The view stays a subview; removeFromSuperview also takes it out of the arrangement.
    void removeArrangedSubview(const NSView& view);
    // The arranged views that take part in the layout: without the hidden ones when they detach.
    std::vector<std::shared_ptr<NSView>> attachedArrangedSubviews() const;

    float huggingPriority(Orientation orientation) const;
    void setHuggingPriority(float priority, Orientation orientation);
    float clippingResistancePriority(Orientation orientation) const;
    void setClippingResistancePriority(float priority, Orientation orientation);

    // The constraints the stack made on its last update (active while it holds them).
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& arrangementConstraints() const { return made_; }

    void updateConstraints() override;
    void willRemoveSubview(NSView& subview) override;
    void didChangeHiddenOfSubview(NSView& subview) override;

    // The identifier of the spacer subviews of equalSpacing.
    static constexpr std::string_view kEqualSpacerIdentifier = "NSStackView.equalSpacer";

private:
    void arrangementChanged();
    // Exactly that many spacer subviews, made or dropped as needed.
    std::vector<std::shared_ptr<NSView>> equalSpacers(std::size_t count);
    std::vector<std::shared_ptr<NSLayoutConstraint>> makeConstraints();

    Orientation orientation_ = Orientation::horizontal;
    Alignment alignment_ = Alignment::centerY;
    Distribution distribution_ = Distribution::gravityAreas;
    CGFloat spacing_ = 8;
    NSEdgeInsets edgeInsets_;
    bool detachesHiddenViews_ = true;
    std::vector<std::shared_ptr<NSView>> arranged_;
    std::map<const NSView*, CGFloat> customSpacing_;
    std::map<const NSView*, Gravity> gravity_;
    float hugging_[2] = {250, 250};
    float clippingResistance_[2] = {1000, 1000};
    std::vector<std::shared_ptr<NSLayoutConstraint>> made_;
};

}  // namespace quillet
