/*
 * Draws one styled completion and its optional mark, both placed from a text origin snapped to
 * device pixels. setContent stores what to show and asks for a redraw if it differs;
 * hideTypedPrefix edits a copy of the text and passes it through setContent. draw then takes
 * either the string's own drawing or the text stack from ensureTextStack, whose layout manager
 * turns background runs into rounded boxes. The same box routine serves a FilledRect mark.
 */
#include "overlays/attributed_string_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"
#include "ui/pixel_aligned_rect.h"

namespace quillet {

namespace {

// round(value × scale) / scale, halves away from zero.
CGFloat snapped(CGFloat value, CGFloat scale) { return std::round(value * scale) / scale; }

// Infinity and NaN pass through additions and insets unnoticed, so the rectangle is checked once
// before any geometry is derived from it.
bool isFiniteRect(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

// Fill and outline meet without overlapping, so the translucent outline does not darken over the
// fill. For an aligned 20 by 10 box the radius is min(4, 10, 5) = 4; the fill is 18 by 8 with
// radius 3, and the 1-point stroke runs along a 19 by 9 path with radius 3.5, covering just the
// outer point on each side.
void drawRoundedBackgroundRect(const CGRect& rect, const NSColor& color, CGContext& context) {
    if (!isFiniteRect(rect)) return;
    const NSColor outline = color.withAlphaComponent(0.6);
    const CGRect r = pixelAlignedRect(context, rect);
    const CGFloat radius = std::min({CGFloat(4), r.size.width / 2, r.size.height / 2});
    const CGRect fillRect = pixelAlignedRect(context, r.insetBy(1, 1));
    const CGFloat fillRadius = std::max<CGFloat>(radius - 1, 0);
    const CGRect outlineRect = r.insetBy(0.5, 0.5);
    const CGFloat outlineRadius = std::max<CGFloat>(radius - 0.5, 0);
    context.saveGState();
    // A box 2 wide has no room inside its outline: the fill's width is 2 - 2 = 0 and it is
    // skipped, while the outline path is still 1 wide and is drawn.
    if (fillRect.size.width > 0 && fillRect.size.height > 0) {
        context.addPath(CGPath::roundedRect(fillRect, fillRadius, fillRadius));
        context.setFillColor(color.cgColor());
        context.fillPath(CGPathFillRule::winding);
    }
    if (outlineRect.size.width > 0 && outlineRect.size.height > 0) {
        context.addPath(CGPath::roundedRect(outlineRect, outlineRadius, outlineRadius));
        context.setStrokeColor(outline.cgColor());
        context.setLineWidth(1);
        context.strokePath();
    }
    context.restoreGState();
}

void RoundedBackgroundLayoutManager::fillBackgroundRectArray(const std::vector<CGRect>& rects, NSRange characterRange,
                                                             const NSColor& color) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) {
        NSLayoutManager::fillBackgroundRectArray(rects, characterRange, color);
        return;
    }
    CGContext& context = graphics->cgContext();
    // Stays 0 without a storage, for a range starting outside the text or for a character without
    // a font; no height is then adjusted below. The font of the range's first character stands for
    // the whole range.
    CGFloat lineHeight = 0;
    if (const NSTextStorage* storage = textStorage();
        storage && characterRange.location >= 0 && characterRange.location < storage->length()) {
        const auto* font =
            storage->attributedString().attribute(NSAttributedString::NSFontAttributeName, characterRange.location);
        if (font && std::holds_alternative<NSFont>(*font)) {
            const NSFont& f = std::get<NSFont>(*font);
            lineHeight = f.ascender() + std::abs(f.descender());
        }
    }
    const CGFloat d = context.ctm().d;
    // Two device pixels in the context's own units: 1 at a scale of 2, and 2 at a scale of 1.
    // Flipped contexts have a negative d, hence the absolute value, and a d of 0 would divide by
    // zero.
    const CGFloat tolerance = d != 0 ? 2 / std::abs(d) : 1.0;
    for (const CGRect& given : rects) {
        CGRect rect = pixelAlignedRect(context, given);
        // With a line height of 16 at scale 1, a rectangle 17 high is drawn 16 high, while one 19
        // high is 3 away and keeps its height.
        if (lineHeight > 0 && std::abs(rect.size.height - lineHeight) < tolerance) {
            rect = pixelAlignedRect(context, CGRect(rect.minX(), rect.minY(), rect.size.width, lineHeight));
        }
        drawRoundedBackgroundRect(rect, color, context);
    }
}

std::tuple<NSTextStorage&, RoundedBackgroundLayoutManager&, NSTextContainer&> AttributedStringView::ensureTextStack() {
    // The three objects are wired to each other, so one missing part replaces them all. The
    // references returned point into the view's members and last as long as those are kept.
    if (!rtlTextStorage_ || !rtlLayoutManager_ || !rtlTextContainer_) {
        auto storage = std::make_shared<NSTextStorage>();
        auto manager = std::make_shared<RoundedBackgroundLayoutManager>();
        auto container = std::make_shared<NSTextContainer>();
        // The default padding would move the text to the right of where the string's own drawing
        // puts it.
        container->setLineFragmentPadding(0);
        storage->addLayoutManager(manager);
        manager->addTextContainer(container);
        rtlTextStorage_ = std::move(storage);
        rtlLayoutManager_ = std::move(manager);
        rtlTextContainer_ = std::move(container);
    }
    return {*rtlTextStorage_, *rtlLayoutManager_, *rtlTextContainer_};
}

void AttributedStringView::setContent(NSAttributedString attributedString, CGFloat yOffset, bool useLayoutManager,
                                      std::optional<OverlayMark> overlayMark) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Compared before the moves below overwrite the old values. The first content counts as a
    // change, and so does an offset of NaN, which is unequal even to itself.
    const bool changed = !attributedString_ || !(*attributedString_ == attributedString) || yOffset_ != yOffset ||
                         useLayoutManager_ != useLayoutManager || overlayMark_ != overlayMark;
    attributedString_ = std::move(attributedString);
    yOffset_ = yOffset;
    useLayoutManager_ = useLayoutManager;
    overlayMark_ = std::move(overlayMark);
    if (changed) setNeedsDisplay(true);
}

bool AttributedStringView::hideTypedPrefix(const std::string& remainingText, std::int64_t contentLength) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!attributedString_ || attributedString_->length() < 1) return false;
    std::int64_t n = std::min(attributedString_->length(), contentLength);
    if (n < 1) return false;
    if (!remainingText.empty()) {
        const std::u16string remaining = unicode::toUtf16(remainingText);
        // Lengths are UTF-16 units, as in the attributed string, so the UTF-8 argument is
        // converted first. For "hello" with "lo" remaining, n goes from 5 to 3 and "hel" is
        // hidden. Since the end must match, n cannot fall below 0.
        const std::u16string_view shown(attributedString_->utf16().data(), static_cast<std::size_t>(n));
        if (!shown.ends_with(remaining)) return false;
        n -= static_cast<std::int64_t>(remaining.size());
        if (n < 1) return false;
    }
    // Editing the stored string in place would leave setContent nothing to compare with, and the
    // view would not be redrawn. Clear text keeps its advance widths, so the rest does not move;
    // the background has to go as well, or its box would stay visible.
    NSAttributedString copy = *attributedString_;
    copy.addAttribute(NSAttributedString::NSForegroundColorAttributeName, NSColor::clearColor(), NSRange{0, n});
    copy.removeAttribute(NSAttributedString::NSBackgroundColorAttributeName, NSRange{0, n});
    setContent(std::move(copy), yOffset_, useLayoutManager_, overlayMark_);
    return true;
}

void AttributedStringView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool hasText = attributedString_ && attributedString_->length() >= 1;
    if (!hasText && !overlayMark_) return;
    const NSWindow* window = this->window();
    const CGFloat scale = window ? window->backingScaleFactor() : 1.0;
    const CGFloat textY = snapped(yOffset_, scale);
    // An offset from another application's geometry may be anything: nothing is drawn for one
    // that is not finite.
    if (!std::isfinite(textY)) return;

    if (hasText) {
        if (useLayoutManager_) {
            auto [storage, manager, container] = ensureTextStack();
            // An equal text keeps its storage, and so its layout.
            if (!(storage.attributedString() == *attributedString_)) storage.setAttributedString(*attributedString_);
            // The width follows the view's bounds at every draw, and the unlimited height keeps
            // lines from being dropped at the bottom.
            container.setSize({bounds().size.width, std::numeric_limits<CGFloat>::max()});
            manager.ensureLayout(container);
            const NSRange glyphs = manager.glyphRange(container);
            // The background comes first so that the glyphs lie on top of it.
            manager.drawBackground(glyphs, CGPoint{0, textY});
            manager.drawGlyphs(glyphs, CGPoint{0, textY});
        } else {
            context.translateBy(0, textY);
            attributedString_->draw(bounds().origin);
            // Undone because the mark below adds textY itself and would otherwise be shifted
            // twice.
            context.translateBy(0, -textY);
        }
    }

    if (!overlayMark_) return;
    if (const auto* box = std::get_if<FilledRect>(&*overlayMark_)) {
        drawRoundedBackgroundRect(CGRect(box->x, textY + box->yOffsetFromTextOrigin, box->width, box->height),
                                  box->color, context);
    } else if (const auto* line = std::get_if<Line>(&*overlayMark_)) {
        // The line's upper edge lies on a device pixel.
        const CGFloat lineY =
            line->thickness / 2 + snapped(textY + line->yOffsetFromTextOrigin - line->thickness / 2, scale);
        // A finite text origin does not make the mark's own numbers finite. The box branch needs
        // no such test, as drawRoundedBackgroundRect makes it.
        if (!std::isfinite(lineY) || !std::isfinite(line->x) || !std::isfinite(line->width)) return;
        context.setStrokeColor(line->color.cgColor());
        context.setLineWidth(line->thickness);
        context.move(CGPoint{line->x, lineY});
        context.addLine(CGPoint{line->x + line->width, lineY});
        context.strokePath();
    }
}

}  // namespace quillet
