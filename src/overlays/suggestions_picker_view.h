// The speech-bubble picker: several suggestions side by side in a rounded panel whose tail
// points at the caret, each with its number badge, in one of three layouts (text with a badge
// before it, emoji with a round badge on the corner, emoji with a badge under them). It lives
// in the secondary suggestions window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "overlays/flipped_effect_views.h"
#include "overlays/path_shadow_overlay_view.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

class SuggestionsPickerView;

// The bubble's geometry over numbers, in the picker's flipped coordinates.
struct SuggestionsPickerGeometry {
    enum class Style : std::int64_t { normal = 0, emoji = 1, emojiVertical = 2, verticalList = 3, emojiList = 4 };
    enum class TailEdge : std::int64_t { bottom = 0, top = 1 };

    // emoji and emojiVertical; the other three share the standard layout.
    static bool isEmojiStyle(Style style) { return style == Style::emoji || style == Style::emojiVertical; }
    // The tail's half-width and height, also the bubble's corner radius: 12 or 8.
    static CGFloat tailSize(Style style) { return isEmojiStyle(style) ? 12 : 8; }
    // The items' font size: 36 or 13.
    static CGFloat itemFontSize(Style style) { return isEmojiStyle(style) ? 36 : 13; }

    // The bubble without its tail: a 10-point shadow margin on every side and the tail's room
    // at the tail edge.
    static CGRect bodyRect(const CGRect& bounds, TailEdge edge, CGFloat tailSize);
    // The tail's apex x: the asked position (the middle for 0 or less) kept 24 (emoji) or 16
    // points from the body's sides, or the body's middle when the body is too narrow for that.
    static CGFloat tailCenterX(const CGRect& bounds, CGFloat tailXPosition, const CGRect& body, bool emojiStyle);
    // The outline of the body inset by `inset`, corner radius tailSize - inset, with the tail.
    static CGPath bubblePath(const CGRect& body, CGFloat inset, CGFloat tailSize, TailEdge edge, CGFloat tailX);
    // The view's size for items of the given widths (each already rounded up) and the line
    // heights of the 13- and 36-point system fonts: (no metric, 0) without items.
    static CGSize intrinsicSize(Style style, const std::vector<CGFloat>& itemWidths, CGFloat lineHeight13,
                                CGFloat lineHeight36);
};

// Draws the items of its picker.
class SuggestionsPickerContentView : public NSView {
public:
    explicit SuggestionsPickerContentView(std::weak_ptr<SuggestionsPickerView> picker)
        : pickerView(std::move(picker)) {}
    bool isFlipped() const override { return true; }
    void draw(const CGRect& dirtyRect) override;
    const std::weak_ptr<SuggestionsPickerView> pickerView;
};

// Strokes its picker's outline.
class SuggestionsPickerBorderView : public NSView {
public:
    explicit SuggestionsPickerBorderView(std::weak_ptr<SuggestionsPickerView> picker) : pickerView(std::move(picker)) {}
    bool isFlipped() const override { return true; }
    bool allowsVibrancy() const override { return true; }
    void draw(const CGRect& dirtyRect) override;
    const std::weak_ptr<SuggestionsPickerView> pickerView;
};

class SuggestionsPickerView : public NSView {
public:
    using Style = SuggestionsPickerGeometry::Style;
    using TailEdge = SuggestionsPickerGeometry::TailEdge;

    static constexpr CGFloat itemSpacing = 16;
    static constexpr CGFloat horizontalPadding = 9;
    static constexpr CGFloat verticalPadding = 7;
    static constexpr CGFloat badgeSize = 20;
    static constexpr CGFloat badgeCornerRadius = 4;
    static constexpr CGFloat badgeTextSpacing = 4;
    static constexpr CGFloat shadowBlur = 8;
    static constexpr float shadowOpacity = 0.15F;
    static constexpr CGFloat borderWidth = 0.5;
    static constexpr CGFloat shadowPadding = 10;

    // The subviews need a shared pointer to this view: made only here.
    static std::shared_ptr<SuggestionsPickerView> make(CGRect frame = CGRect::zero());

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return false; }

    // Each setter stores the value and does nothing more when it is unchanged.
    TailEdge tailEdge() const { return tailEdge_; }
    void setTailEdge(TailEdge edge);
    Style style() const { return style_; }
    void setStyle(Style style);
    const std::vector<std::string>& suggestions() const { return suggestions_; }
    void setSuggestions(std::vector<std::string> suggestions);
    // The tail's apex in the picker's coordinates; 0 or less means the middle.
    CGFloat tailXPosition() const { return tailXPosition_; }
    void setTailXPosition(CGFloat x);
    bool useVibrantBackground() const { return true; }

    std::shared_ptr<FlippedGlassEffectView> glassEffectView;
    std::shared_ptr<FlippedVisualEffectView> vibrantBackgroundView;
    std::shared_ptr<SuggestionsPickerContentView> contentView;
    std::shared_ptr<SuggestionsPickerBorderView> borderView;
    std::shared_ptr<PathShadowOverlayView> shadowOverlayView;

    CGRect bodyRect() const;
    CGFloat tailCenterX() const;
    CGPath bubblePath(CGFloat inset) const;
    // The measured width of each item in the style's font, rounded up.
    std::vector<CGFloat> itemWidths() const;

    void layout() override;
    CGSize intrinsicContentSize() const override;

    // What the two subviews draw.
    void drawItems() const;
    void drawBorder() const;

    struct Private {};
    SuggestionsPickerView(Private, CGRect frame) : NSView(frame) {}

private:
    void setUpSubviews();
    void configureBackground();
    void layoutBackground();
    void updateBackgroundMaskAndShadow();
    void markSubviewsForDisplay();

    TailEdge tailEdge_ = TailEdge::bottom;
    Style style_ = Style::normal;
    std::vector<std::string> suggestions_;
    CGFloat tailXPosition_ = 0;
};

class SecondarySuggestionsOverlayViewController : public NSViewController {
public:
    SecondarySuggestionsOverlayViewController() : suggestionsPickerView(SuggestionsPickerView::make()) {}

    const std::shared_ptr<SuggestionsPickerView> suggestionsPickerView;

    // A flipped root view holding the picker, hidden until shown.
    void loadView() override;
    // Hands the suggestions to the picker and answers its size; (0, 0) and nothing changed for
    // an empty list, (0, 0) for a size without area.
    CGSize setSuggestions(std::vector<std::string> suggestions, SuggestionsPickerView::Style style);
};

class SecondarySuggestionsOverlayWindow : public NSWindow {
public:
    // Like the single completion window: clear, shadowless, click-through, at the overlay level.
    SecondarySuggestionsOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer);

    const std::shared_ptr<SecondarySuggestionsOverlayViewController> overlayViewController;
};

}  // namespace quillet
