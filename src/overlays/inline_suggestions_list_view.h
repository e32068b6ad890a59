// The inline suggestions list: several suggestions as a compact vertical list
// in a rounded panel at the caret. Three faces: numbered rows with a badge,
// rows that repeat the typed prefix before the suggested rest (lined up at the
// seam), and one correction row. Drawn in the classic look (a material with a
// drop shadow, inset by 6 points) or, from version 26, the glass look (glass
// filling the view, its outer shadow drawn by an overlay view). Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "overlays/autocorrect_display_info.h"
#include "overlays/cursor_anchored_inline_panel.h"
#include "overlays/flipped_effect_views.h"
#include "overlays/inline_suggestions_list_geometry.h"
#include "overlays/path_shadow_overlay_view.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_stack_view.h"

namespace quillet {

class FlippedView;
class InlineSuggestionsListView;

// One row: horizontal, on the first baseline, 5 points between badge and text.
class InlineSuggestionRowView : public NSStackView {
public:
    InlineSuggestionRowView();
};

// The square number badge of a row.
class InlineSuggestionBadgeView : public NSView {
public:
    InlineSuggestionBadgeView(std::int64_t number, NSFont font, CGFloat cornerRadius, CGFloat badgeSize);
    bool isFlipped() const override { return true; }
    CGSize intrinsicContentSize() const override { return {badgeSize, badgeSize}; }
    // A view without text sits on the baseline of the row's label.
    CGFloat firstBaselineOffsetFromTop() const override { return badgeSize; }
    void draw(const CGRect& dirtyRect) override;

    const std::int64_t number;
    const NSFont font;
    const CGFloat cornerRadius;
    const CGFloat badgeSize;
};

// The hairline around the panel: a layer border in the glass look, else drawn.
class InlineSuggestionsBorderView : public NSView {
public:
    explicit InlineSuggestionsBorderView(std::weak_ptr<InlineSuggestionsListView> list) : listView(std::move(list)) {}
    bool isFlipped() const override { return true; }
    bool allowsVibrancy() const override { return true; }
    bool usesLayerBorder() const { return usesLayerBorder_; }
    void setUsesLayerBorder(bool uses);
    void draw(const CGRect& dirtyRect) override;

    const std::weak_ptr<InlineSuggestionsListView> listView;

private:
    bool usesLayerBorder_ = false;
};

class InlineSuggestionsListView : public CursorAnchoredInlinePanel {
public:
    using Geometry = InlineSuggestionsListGeometry;
    struct RowMetrics {
        CGFloat seam = 0;   // where the typed prefix ends in the row's text
        CGFloat width = 0;  // the row text's typographic width, rounded up
        friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
    };

    // The subviews need a shared pointer to this view: made only here.
    static std::shared_ptr<InlineSuggestionsListView> make(CGRect frame = CGRect::zero());

    bool isFlipped() const override { return true; }

    // The content, written by the controller, which then drops rowMetricsCache,
    // rebuilds the rows and invalidates the intrinsic size.
    std::vector<std::string> suggestions;
    bool forceHideBadges = false;
    std::optional<std::string> typedPrefix;
    std::optional<NSFont> displayFont;
    bool isRTL = false;
    std::optional<ADI> autocorrectInfo;
    bool useVibrantBackground = true;

    std::shared_ptr<FlippedGlassEffectView> glassEffectView;
    std::shared_ptr<FlippedVisualEffectView> vibrantBackgroundView;
    std::shared_ptr<FlippedView> contentContainer;
    std::shared_ptr<NSStackView> stackView;
    std::shared_ptr<InlineSuggestionsBorderView> borderView;
    std::shared_ptr<PathShadowOverlayView> shadowOverlayView;
    // The typed-prefix rows' measures for one font.
    mutable std::optional<std::pair<NSFont, std::vector<RowMetrics>>> rowMetricsCache;

    // The classic-look setting, or a system before version 26.
    static bool isClassicLook();
    // The display font, else the 13-point system or monospaced system font.
    NSFont listFont() const;

    virtual CGFloat cornerRadius() const;
    virtual void buildSubviews();
    virtual void configureBackground();
    virtual void installContent();
    virtual CGRect panelRect() const;
    virtual void layoutBackground();
    virtual void updateShadow(const CGRect& panel, CGFloat radius, bool glass);
    virtual void rebuildRows();
    CGFloat textLeadingInset() const override;
    CGFloat caretAnchorOffset() const override;
    virtual bool hidesBadges() const;
    // The typed prefix in the label colour and the suggestion in the secondary
    // one; none without a typed prefix or with a correction.
    virtual std::optional<NSAttributedString> attributedRowText(const std::string& suggestion) const;
    virtual const std::vector<RowMetrics>& rowMetrics() const;
    virtual CGFloat maxSeam() const;
    virtual CGFloat textWidth() const;
    virtual void drawBorder() const;

    CGFloat cursorGap() const override { return Geometry::listCursorSpacing; }
    CGFloat shadowInset() const override { return Geometry::shadowInset(isClassicLook()); }

    void layout() override;
    CGSize intrinsicContentSize() const override;

    struct Private {};
    InlineSuggestionsListView(Private, CGRect frame) : CursorAnchoredInlinePanel(frame) {}
};

}  // namespace quillet
