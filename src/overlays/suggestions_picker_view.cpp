/*
 * Draws a row of numbered suggestions inside a speech bubble whose tail points at a given x
 * position, and hosts it in a window. Pure geometry functions turn bounds, style and tail into one
 * outline, which serves as background mask, shadow shape and border, so the three stay aligned.
 * The picker owns the state; its content and border views hold it weakly and call back into it to
 * draw. Coordinates are flipped, with y growing downwards. Sizes reported to layout and positions
 * used in drawing repeat the same spacing numbers, so the two must be changed together.
 */
#include "overlays/suggestions_picker_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "overlays/overlay_text.h"
#include "overlays/overlay_window_style.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/flipped_view.h"

namespace quillet {

namespace {

using overlay_text::nearest;

// The arcs of a path take radians.
constexpr CGFloat degrees(CGFloat d) { return d * std::numbers::pi / 180; }

NSColor tertiaryLabelColor() { return *NSColor::system("tertiaryLabel"); }
NSColor separatorColor() { return *NSColor::system("separator"); }

void fillRoundedRect(CGContext& context, const CGRect& rect, CGFloat radius, const NSColor& color) {
    context.setFillColor(color.cgColor());
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, radius, radius));
    context.fillPath();
}

// The number centred in the badge, its origin on whole points.
void drawBadgeNumber(std::size_t number, const CGRect& badge, const NSFont& font, const NSColor& color) {
    const auto text = overlay_text::styled(std::to_string(number), font, color);
    const CGSize size = text.size();
    text.draw(CGPoint{nearest(badge.midX() - size.width / 2), nearest(badge.midY() - size.height / 2)});
}

}  // namespace

// ---- Geometry -------------------------------------------------------------------------------

CGRect SuggestionsPickerGeometry::bodyRect(const CGRect& bounds, TailEdge edge, CGFloat tailSize) {
    // A margin of 10 points surrounds the body, and the tail takes its strip from the height on
    // either edge; only a top tail also pushes the body down. Bounds of 200 × 80 with a tail of 8
    // give a height of 52, from y 18 to 70 with the tail on top and from 10 to 62 with it below.
    return CGRect(10, 10 + (edge == TailEdge::top ? tailSize : 0), bounds.width() - 20,
                  bounds.height() - tailSize - 20);
}

CGFloat SuggestionsPickerGeometry::tailCenterX(const CGRect& bounds, CGFloat tailXPosition, const CGRect& body,
                                               bool emojiStyle) {
    // Zero or a negative position stands for "not set" and centres the tail.
    const CGFloat t = tailXPosition > 0 ? tailXPosition : bounds.width() / 2;
    const CGFloat margin = emojiStyle ? 24 : 16;
    // Keeps the tail clear of the rounded corners. For a body from x 10 to 190 in an emoji style
    // the centre stays within 34 to 166. The test also guards the clamp, whose lower bound must
    // not exceed the upper one; a body too narrow for both margins gets the tail in its middle.
    if (2 * margin < body.width()) return std::clamp(t, body.minX() + margin, body.maxX() - margin);
    return body.midX();
}

CGPath SuggestionsPickerGeometry::bubblePath(const CGRect& body, CGFloat inset, CGFloat tailSize, TailEdge edge,
                                             CGFloat tailX) {
    const CGRect r = body.insetBy(inset, inset);
    // The radius shrinks with the inset, so an inset outline runs parallel to the full one at the
    // corners. The inset has to stay below tailSize, or no positive radius is left: 8 with an
    // inset of 0.25 gives 7.75.
    const CGFloat radius = tailSize - inset;
    const CGFloat t = tailSize;
    CGMutablePath path;
    path.move({r.minX() + radius, r.minY()});
    // The outline runs clockwise as seen on screen, starting after the top left corner. A top tail
    // is therefore drawn from left to right, and its tip stands t above the edge, whatever the
    // inset.
    if (edge == TailEdge::top) {
        path.addLine({tailX - t, r.minY()});
        path.addLine({tailX, r.minY() - t});
        path.addLine({tailX + t, r.minY()});
    }
    path.addLine({r.maxX() - radius, r.minY()});
    // With y pointing down, 270 degrees is the top of the circle and 0 its right side, so rising
    // angles follow the clockwise path.
    path.addArc({r.maxX() - radius, r.minY() + radius}, radius, degrees(270), degrees(0), false);
    path.addLine({r.maxX(), r.maxY() - radius});
    path.addArc({r.maxX() - radius, r.maxY() - radius}, radius, degrees(0), degrees(90), false);
    // The path travels back along the bottom edge here, so the tail's points come in the order
    // right, tip, left. Another order would make the outline cross itself.
    if (edge == TailEdge::bottom) {
        path.addLine({tailX + t, r.maxY()});
        path.addLine({tailX, r.maxY() + t});
        path.addLine({tailX - t, r.maxY()});
    }
    path.addLine({r.minX() + radius, r.maxY()});
    path.addArc({r.minX() + radius, r.maxY() - radius}, radius, degrees(90), degrees(180), false);
    path.addLine({r.minX(), r.minY() + radius});
    path.addArc({r.minX() + radius, r.minY() + radius}, radius, degrees(180), degrees(270), false);
    path.closeSubpath();
    return path;
}

CGSize SuggestionsPickerGeometry::intrinsicSize(Style style, const std::vector<CGFloat>& itemWidths,
                                                CGFloat lineHeight13, CGFloat lineHeight36) {
    // Leaves early because the gap count n - 1 would be -1 for an empty list.
    if (itemWidths.empty()) return {NSView::noIntrinsicMetric, 0};
    const auto n = static_cast<CGFloat>(itemWidths.size());
    const CGFloat sum = std::accumulate(itemWidths.begin(), itemWidths.end(), CGFloat{0});
    CGSize size;
    switch (style) {
        case Style::emoji:
            // The 24 is 12 points of padding on both sides, matching the start at x 22 in
            // drawItems(). Two emoji 44 wide need 24 + 88 + 12, and 144 with the margins.
            size = {24 + sum + 12 * (n - 1), lineHeight36 + 20 + 12};
            break;
        case Style::emojiVertical:
            // Here the side padding is 16, and the height has room for the badge of 20 points
            // below the emoji with a gap of 4.
            size = {32 + sum + 8 * (n - 1), lineHeight36 + 4 + 20 + 24 + 12};
            break;
        case Style::normal:
        case Style::verticalList:
        case Style::emojiList:
            // Each item takes 24 points for its badge and the space after it, plus its text.
            // Widths of 30 and 50 give 18 + 128 + 17 = 163, and 183 with the margins. In
            // drawItems() the second text then ends at 164, leaving 9 points of padding and the
            // margin of 10.
            size = {18 + (24 * n + sum) + 17 * (n - 1), std::max<CGFloat>(lineHeight13, 20) + 14 + 8};
            break;
    }
    // The 20 restores the margins that bodyRect() takes off. Rounding up keeps a fractional size
    // from cutting into the content.
    return {std::ceil(size.width + 20), std::ceil(size.height + 20)};
}

// ---- The picker -----------------------------------------------------------------------------

std::shared_ptr<SuggestionsPickerView> SuggestionsPickerView::make(CGRect frame) {
    auto picker = std::make_shared<SuggestionsPickerView>(Private{}, frame);
    picker->setWantsLayer(false);
    // Runs after construction because the subviews are given shared_from_this(), which works only
    // once a shared_ptr owns the picker.
    picker->setUpSubviews();
    return picker;
}

void SuggestionsPickerView::setUpSubviews() {
    contentView = std::make_shared<SuggestionsPickerContentView>(
        std::static_pointer_cast<SuggestionsPickerView>(shared_from_this()));
    borderView = std::make_shared<SuggestionsPickerBorderView>(
        std::static_pointer_cast<SuggestionsPickerView>(shared_from_this()));
    // Needs the content and border views, which it puts into the background. The shadow overlay
    // does not exist yet at this point, hence the null checks on it further down.
    configureBackground();
    shadowOverlayView = std::make_shared<PathShadowOverlayView>();
    shadowOverlayView->setHidden(true);
    addSubview(shadowOverlayView);
}

// Builds whichever background the system offers, glass or vibrancy, and builds it once; calling it
// again just refreshes frames, mask and shadow. The border is added after the content so that it
// is drawn over it.
void SuggestionsPickerView::configureBackground() {
    if (NSGlassEffectView::isAvailable()) {
        if (!glassEffectView) {
            glassEffectView = FlippedGlassEffectView::make();
            glassEffectView->setStyle(NSGlassEffectView::Style::regular);
            glassEffectView->setWantsLayer(true);
            addSubview(glassEffectView);
            glassEffectView->setContentView(contentView);
            glassEffectView->addSubview(borderView);
        }
    } else if (!vibrantBackgroundView) {
        vibrantBackgroundView = std::make_shared<FlippedVisualEffectView>();
        vibrantBackgroundView->setMaterial(NSVisualEffectView::Material::hudWindow);
        vibrantBackgroundView->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
        vibrantBackgroundView->setState(NSVisualEffectView::State::active);
        vibrantBackgroundView->setWantsLayer(true);
        addSubview(vibrantBackgroundView);
        vibrantBackgroundView->addSubview(contentView);
        vibrantBackgroundView->addSubview(borderView);
    }
    layoutBackground();
    updateBackgroundMaskAndShadow();
}

void SuggestionsPickerView::layoutBackground() {
    NSView* background = NSGlassEffectView::isAvailable() ? static_cast<NSView*>(glassEffectView.get())
                                                          : static_cast<NSView*>(vibrantBackgroundView.get());
    if (!background) return;
    // Background, content and border all cover the picker's full bounds, which lets the drawing
    // code use rectangles computed from the picker's bounds without converting them.
    background->setFrame(bounds());
    contentView->setFrame(background->bounds());
    borderView->setFrame(background->bounds());
}

void SuggestionsPickerView::updateBackgroundMaskAndShadow() {
    // The outline depends on the bounds, the style and the tail, so it goes stale when one of them
    // changes and this has to run again.
    const CGPath outline = bubblePath(0);
    auto makeMask = [&outline] {
        auto mask = std::make_shared<CAShapeLayer>();
        mask->setPath(outline);
        return mask;
    };
    if (NSGlassEffectView::isAvailable() && glassEffectView) {
        glassEffectView->layer()->setMask(makeMask());
        // The glass layer casts no shadow itself; the separate overlay view draws it along the
        // same outline.
        glassEffectView->layer()->setShadowOpacity(0);
        // The overlay is made after the first configuration.
        if (shadowOverlayView) {
            if (shadowOverlayView->superview() != this) addSubview(shadowOverlayView);
            shadowOverlayView->setFrame(bounds());
            shadowOverlayView->updateShadow(outline, NSColor::srgbRed(0, 0, 0, 1), shadowOpacity, {0, 2}, shadowBlur);
            shadowOverlayView->setHidden(false);
        }
    } else if (vibrantBackgroundView) {
        const auto& layer = vibrantBackgroundView->layer();
        layer->setMask(makeMask());
        // With vibrancy the layer carries the shadow, so the overlay is hidden to avoid drawing a
        // second one.
        if (shadowOverlayView) shadowOverlayView->setHidden(true);
        layer->setShadowPath(outline);
        layer->setShadowColor(CGColor::srgb(0, 0, 0, 1));
        layer->setShadowOpacity(shadowOpacity);
        layer->setShadowOffset({0, -2});
        layer->setShadowRadius(shadowBlur);
    }
}

void SuggestionsPickerView::markSubviewsForDisplay() {
    contentView->setNeedsDisplay(true);
    borderView->setNeedsDisplay(true);
}

void SuggestionsPickerView::setTailEdge(TailEdge edge) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (tailEdge_ == edge) return;
    // The intrinsic size stays valid: the tail's strip is part of the height on either edge, so
    // moving the tail shifts the body without resizing it.
    tailEdge_ = edge;
    markSubviewsForDisplay();
    updateBackgroundMaskAndShadow();
}

void SuggestionsPickerView::setTailXPosition(CGFloat x) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (tailXPosition_ == x) return;
    tailXPosition_ = x;
    markSubviewsForDisplay();
    updateBackgroundMaskAndShadow();
}

void SuggestionsPickerView::setStyle(Style style) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (style_ == style) return;
    style_ = style;
    // Fonts, padding and gaps differ between styles, so the reported size is out of date. Mask and
    // shadow are not rebuilt here but in layout().
    invalidateIntrinsicContentSize();
    markSubviewsForDisplay();
}

void SuggestionsPickerView::setSuggestions(std::vector<std::string> suggestions) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (suggestions_ == suggestions) return;
    suggestions_ = std::move(suggestions);
    invalidateIntrinsicContentSize();
    markSubviewsForDisplay();
}

CGRect SuggestionsPickerView::bodyRect() const {
    return SuggestionsPickerGeometry::bodyRect(bounds(), tailEdge_, SuggestionsPickerGeometry::tailSize(style_));
}

CGFloat SuggestionsPickerView::tailCenterX() const {
    return SuggestionsPickerGeometry::tailCenterX(bounds(), tailXPosition_, bodyRect(),
                                                  SuggestionsPickerGeometry::isEmojiStyle(style_));
}

// The mask asks for inset 0 and the border for 0.25; both go through here, so they share the same
// body and tail position.
CGPath SuggestionsPickerView::bubblePath(CGFloat inset) const {
    return SuggestionsPickerGeometry::bubblePath(bodyRect(), inset, SuggestionsPickerGeometry::tailSize(style_),
                                                 tailEdge_, tailCenterX());
}

std::vector<CGFloat> SuggestionsPickerView::itemWidths() const {
    // This font size has to agree with the 36 and 13 points that drawItems() draws with, otherwise
    // texts would overrun their slots or leave uneven gaps.
    const NSFont font = NSFont::systemFont(SuggestionsPickerGeometry::itemFontSize(style_));
    std::vector<CGFloat> widths;
    widths.reserve(suggestions_.size());
    // Rounded up per item, and used for both the intrinsic size and the drawing, so the row fills
    // exactly the width that was asked for.
    for (const std::string& item : suggestions_) widths.push_back(std::ceil(overlay_text::measure(item, font).width));
    return widths;
}

void SuggestionsPickerView::layout() {
    NSView::layout();
    // Frames come first, since the mask and shadow are then computed for the new bounds.
    layoutBackground();
    updateBackgroundMaskAndShadow();
}

CGSize SuggestionsPickerView::intrinsicContentSize() const {
    if (suggestions_.empty()) return {noIntrinsicMetric, 0};
    return SuggestionsPickerGeometry::intrinsicSize(style_, itemWidths(),
                                                    overlay_text::lineHeight(NSFont::systemFont(13)),
                                                    overlay_text::lineHeight(NSFont::systemFont(36)));
}

void SuggestionsPickerView::drawItems() const {
    if (suggestions_.empty()) return;
    const CGRect body = bodyRect();
    const std::vector<CGFloat> widths = itemWidths();
    const std::size_t n = suggestions_.size();
    const auto graphics = NSGraphicsContext::current();
    // Dereferenced without a check: the content view's draw() has already made sure that a current
    // context exists.
    CGContext& context = graphics->cgContext();
    switch (style_) {
        case Style::emoji: {
            const NSFont font = NSFont::systemFont(36);
            const NSFont numberFont = NSFont::systemFont(10, NSFont::Weight::semibold());
            const CGFloat lineHeight = overlay_text::lineHeight(font);
            const CGFloat y0 = body.minY() + 10;
            // The body's margin of 10 plus 12 points of padding.
            CGFloat x = 22;
            for (std::size_t i = 0; i < n; ++i) {
                const auto text = overlay_text::styled(suggestions_[i], font, NSColor::labelColor());
                const CGFloat y = y0 + (lineHeight - text.size().height) / 2;
                text.draw(CGPoint{x, nearest(y)});
                // The badge overlaps the emoji's top left corner, 3 points outside it both ways.
                // It is painted after the text so that it lies on top.
                const CGRect badge(nearest(x - 3), nearest(y - 3), 18, 18);
                context.setFillColor(NSColor::controlAccentColor().withAlphaComponent(0.9).cgColor());
                context.beginPath();
                context.addEllipse(badge);
                context.fillPath();
                drawBadgeNumber(i + 1, badge, numberFont, *NSColor::system("white"));
                // The gap is added between items and not after the last one, as in
                // intrinsicSize().
                x += widths[i] + (i + 1 < n ? 12 : 0);
            }
            break;
        }
        case Style::emojiVertical: {
            const NSFont font = NSFont::systemFont(36);
            const NSFont numberFont = NSFont::systemFont(11, NSFont::Weight::semibold());
            const CGFloat lineHeight = overlay_text::lineHeight(font);
            CGFloat x = 26;
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) x += 8;
                const auto text = overlay_text::styled(suggestions_[i], font, NSColor::labelColor());
                const CGFloat textWidth = text.size().width;
                text.draw(CGPoint{x, body.minY() + 12});
                // Centred below the emoji: half of the badge's 20 points is taken from the text's
                // middle. At x 26 with a text 44 wide the badge starts at 38.
                const CGRect badge(nearest(x + textWidth / 2 - 10), nearest(body.minY() + 12 + lineHeight + 4), 20, 20);
                fillRoundedRect(context, badge, 6, NSColor::controlAccentColor().withAlphaComponent(0.9));
                drawBadgeNumber(i + 1, badge, numberFont, *NSColor::system("white"));
                x += widths[i];
            }
            break;
        }
        case Style::normal:
        case Style::verticalList:
        case Style::emojiList: {
            const NSFont font = NSFont::systemFont(13);
            const NSFont numberFont = NSFont::systemFont(11, NSFont::Weight::medium());
            const CGFloat y0 = body.minY() + 7;
            // At least the badge's height, so the centring offsets below are not negative. A line
            // height of 16 gives a row of 20, with the badge at its top and a text of that height
            // 2 points lower.
            const CGFloat h = std::max<CGFloat>(overlay_text::lineHeight(font), 20);
            const CGFloat yb = nearest(y0 + (h - 20) / 2);
            CGFloat x = 19;
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) {
                    context.setFillColor(tertiaryLabelColor().cgColor());
                    // The divider stands in the middle of the 17-point gap. When one text ends at
                    // 73 the next item starts at 90, and the line is at 81.5.
                    context.fill(CGRect(x - 8.5, y0, 1, h));
                }
                const CGRect badge(x, yb, 20, 20);
                fillRoundedRect(context, badge, 4, NSColor::secondaryLabelColor().withAlphaComponent(0.15));
                drawBadgeNumber(i + 1, badge, numberFont, NSColor::secondaryLabelColor());
                const auto text = overlay_text::styled(suggestions_[i], font, NSColor::labelColor());
                // The 24 covers the badge of 20 points and a space of 4.
                text.draw(CGPoint{x + 24, nearest(y0 + (h - text.size().height) / 2)});
                x += 24 + widths[i] + (i + 1 < n ? 17 : 0);
            }
            break;
        }
    }
}

void SuggestionsPickerView::drawBorder() const {
    if (suggestions_.empty()) return;
    CGContext& context = NSGraphicsContext::current()->cgContext();
    const bool glass = NSGlassEffectView::isAvailable() && glassEffectView;
    context.setStrokeColor(separatorColor().withAlphaComponent(glass ? 0.2 : 1.0).cgColor());
    context.setLineWidth(borderWidth);
    context.beginPath();
    // A stroke is centred on its path, so the small inset moves the line inwards, where less of it
    // is cut off by the background's mask.
    context.addPath(bubblePath(0.25));
    context.strokePath();
}

void SuggestionsPickerContentView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    const auto picker = pickerView.lock();
    // The weak reference can be empty when this view outlives its picker; then nothing is drawn.
    if (!picker || !NSGraphicsContext::current()) return;
    picker->drawItems();
}

void SuggestionsPickerBorderView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    const auto picker = pickerView.lock();
    if (!picker || !NSGraphicsContext::current()) return;
    picker->drawBorder();
}

// ---- Controller and window ------------------------------------------------------------------

void SecondarySuggestionsOverlayViewController::loadView() {
    auto root = std::make_shared<FlippedView>();
    // The picker is placed by setting its frame, not by constraints. It starts hidden, and nothing
    // in this controller reveals it, so that is left to the owner.
    suggestionsPickerView->setTranslatesAutoresizingMaskIntoConstraints(true);
    suggestionsPickerView->setHidden(true);
    root->addSubview(suggestionsPickerView);
    setView(std::move(root));
}

CGSize SecondarySuggestionsOverlayViewController::setSuggestions(std::vector<std::string> suggestions,
                                                                 SuggestionsPickerView::Style style) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // An empty list returns a zero size and leaves the previous suggestions and style in the
    // picker.
    if (suggestions.empty()) return {0, 0};
    suggestionsPickerView->setStyle(style);
    suggestionsPickerView->setSuggestions(std::move(suggestions));
    // The setters above return early when nothing changed, so this makes sure the size is
    // invalidated in that case as well.
    suggestionsPickerView->invalidateIntrinsicContentSize();
    const CGSize size = suggestionsPickerView->intrinsicContentSize();
    // Filters out the "no intrinsic metric" marker, which is negative, so the caller gets either a
    // usable size or zero.
    if (size.width > 0 && size.height > 0) return size;
    return {0, 0};
}

SecondarySuggestionsOverlayWindow::SecondarySuggestionsOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask,
                                                                     bool defer)
    : NSWindow(contentRect, styleMask | NSWindow::fullSizeContentView, defer),
      overlayViewController(std::make_shared<SecondarySuggestionsOverlayViewController>()) {
    // The full-size content flag is added to whatever style mask the caller passes, and the shared
    // suggestion style is applied before the content is attached.
    applySuggestionWindowStyle(*this);
    setContentViewController(overlayViewController);
}

}  // namespace quillet
