/*
 * Puts at most one kind of backdrop behind a completion's text and takes the others away. update
 * lays the text out, turns the line rectangles into a box with optional bands and outline, and
 * hands these to applyStyle, which branches on the style setting. The custom blur can fail, in
 * which case the system material takes its place; cases with nothing to back end in hide. The
 * effect, glass, solid and blurred views are shared state: each path shows its own and clears the
 * rest through hideOthers, while the window server panels are separate windows, hidden and shown
 * by calls of their own.
 */
#include "overlays/completion_backdrop_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "overlays/overlay_settings.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/cgs_window.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_layout_manager.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "screencontext/column_profile.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/row_profiles.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

namespace {

// The solid and blurred views round their box by the same 4 points when they have no clip path; a
// change here alone would make the styles differ.
constexpr CGFloat kCornerRadius = 4;
// Past this many points a box is not a backdrop under text: nothing is drawn or captured.
constexpr CGFloat kLargestBackdropSide = 16384;

// Rejects NaN and infinite values as well as sides over the limit. Zero and negative sizes pass,
// which is why update tests for a positive size separately.
bool usableRect(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width <= kLargestBackdropSide &&
           r.size.height <= kLargestBackdropSide;
}

// The last band's reach: how much of what is below the first band still counts as the last line.
CGFloat lastLineReach(const BackdropBand& lastBand) {
    // The height plus a quarter of it, but plus at least one point: a band 20 high reaches 25, one
    // 3 high reaches 4. The slack keeps small differences in line height from counting as a
    // further line.
    return lastBand.height / 4 >= 1.0 ? 1.25 * lastBand.height : lastBand.height + 1.0;
}

// A view without an effective appearance, or one that matches neither name, counts as light, so a
// tint decided here falls back to white.
bool isDarkAqua(const NSView& view) {
    const auto appearance = view.effectiveAppearance();
    if (!appearance) return false;
    const auto match = appearance->bestMatch({NSAppearanceNameDarkAqua, NSAppearanceNameAqua});
    return match && *match == NSAppearanceNameDarkAqua;
}

// The raw setting, which may be negative or not finite; both users deal with bad values themselves
// before passing it on.
CGFloat blurRadiusSetting() { return OverlaySettings::backdropBlurRadius().value(); }

// Also undoes applyEffectMask, which leaves a mask, a zero radius and no clipping when there was
// an outline.
void resetEffectView(NSVisualEffectView& view) {
    view.setHidden(true);
    if (const auto& layer = view.layer()) {
        layer->setMask(nullptr);
        layer->setCornerRadius(kCornerRadius);
        layer->setMasksToBounds(true);
    }
}

}  // namespace

CompletionBackdropManager::CompletionBackdropManager()
    : backdropEffectView_(std::make_shared<NSVisualEffectView>()),
      solidBackdropView_(std::make_shared<SolidBackdropView>()),
      blurredBackdropView_(std::make_shared<BlurredBackdropView>()) {
    backdropEffectView_->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
    backdropEffectView_->setMaterial(NSVisualEffectView::Material::hudWindow);
    // Keeps the material's active look even while the overlay's window is not the active one.
    backdropEffectView_->setState(NSVisualEffectView::State::active);
    // Has to come before the next two lines, which use the layer without testing for one.
    backdropEffectView_->setWantsLayer(true);
    backdropEffectView_->layer()->setCornerRadius(kCornerRadius);
    backdropEffectView_->layer()->setMasksToBounds(true);
    backdropEffectView_->setHidden(true);
    solidBackdropView_->setHidden(true);
    blurredBackdropView_->setHidden(true);
}

// The panels are windows of their own, neither subviews nor child windows of the overlay, so they
// have to be ordered out here.
CompletionBackdropManager::~CompletionBackdropManager() {
    for (const BlurPanel& panel : cgsBlurPanels_) {
        if (panel.window->isVisible()) panel.window->orderOut(nullptr);
    }
}

// May return null, so callers test the result. The flag is set before the attempt, so a failed
// attempt is remembered too and not repeated.
const std::shared_ptr<NSView>& CompletionBackdropManager::backdropGlassEffectView() {
    if (!glassTried_) {
        glassTried_ = true;
        if (auto glass = NSGlassEffectView::make()) {
            glass->setCornerRadius(kCornerRadius);
            glass->setHidden(true);
            glass->setContentView(std::make_shared<NSView>());
            backdropGlassEffectView_ = std::move(glass);
        }
    }
    return backdropGlassEffectView_;
}

// Goes through the accessor for the glass view, so the first call may create that view merely to
// hide it. Clip paths and the captured image are dropped, so nothing of the old shape is left for
// the next completion.
void CompletionBackdropManager::hide() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    resetEffectView(*backdropEffectView_);
    if (const auto& glass = backdropGlassEffectView()) glass->setHidden(true);
    solidBackdropView_->setHidden(true);
    solidBackdropView_->setClipPath(std::nullopt);
    solidBackdropView_->setNeedsDisplay(true);
    blurredBackdropView_->setHidden(true);
    blurredBackdropView_->setClipPath(std::nullopt);
    blurredBackdropView_->setImage(std::nullopt);
    blurredBackdropView_->setNeedsDisplay(true);
    hideWindowServerBlurPanels();
}

// Clears every view except the one named, but never the window server panels. applyStyle hides
// those beforehand for the other styles, and presentWindowServerBlur relies on them staying up
// when it passes Keep::none.
void CompletionBackdropManager::hideOthers(Keep keep) {
    if (keep != Keep::effect) resetEffectView(*backdropEffectView_);
    if (keep != Keep::glass) {
        if (const auto& glass = backdropGlassEffectView()) glass->setHidden(true);
    }
    if (keep != Keep::solid) {
        solidBackdropView_->setHidden(true);
        solidBackdropView_->setClipPath(std::nullopt);
        solidBackdropView_->setNeedsDisplay(true);
    }
    if (keep != Keep::blurred) {
        blurredBackdropView_->setHidden(true);
        blurredBackdropView_->setClipPath(std::nullopt);
        blurredBackdropView_->setImage(std::nullopt);
        blurredBackdropView_->setNeedsDisplay(true);
    }
}

void CompletionBackdropManager::update(const NSAttributedString& attributedString,
                                       const std::optional<NSColor>& textColor,
                                       const std::optional<BackdropPlacement>& placement, NSView& containerView,
                                       CGFloat yOffset) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGFloat width = containerView.bounds().size.width;
    // Written as a negation so that a NaN width is caught as well.
    if (!placement || attributedString.length() < 1 || !(width > 0) || width > kLargestBackdropSide) {
        hide();
        return;
    }
    // A layout that matches the text view's: the same width, no padding.
    NSTextStorage storage(attributedString);
    auto manager = std::make_shared<NSLayoutManager>();
    // Unlimited height, so that every line is laid out and none is cut off at the bottom.
    auto container = std::make_shared<NSTextContainer>(CGSize{width, std::numeric_limits<CGFloat>::max()});
    container->setLineFragmentPadding(0);
    storage.addLayoutManager(manager);
    manager->addTextContainer(container);
    manager->ensureLayout(*container);
    const std::int64_t glyphs = manager->numberOfGlyphs();
    if (glyphs < 1) {
        hide();
        return;
    }
    std::vector<BackdropLine> lines;
    // Each pass handles one line: the call fills range with the glyphs of the line holding this
    // glyph, and the next pass starts at the range's end. If the first line holds glyphs 0 to 29,
    // the second pass starts at 30.
    for (std::int64_t glyph = 0; glyph < glyphs;) {
        NSRange range{0, 0};
        const CGRect rect = manager->lineFragmentRect(glyph, &range);
        const CGRect used = manager->lineFragmentUsedRect(glyph);
        // An empty range would not move glyph forward, and the loop would never end.
        if (range.length < 1) break;
        lines.push_back({rect, used});
        glyph = NSMaxRange(range);
    }
    const NSWindow* window = containerView.window();
    const CGFloat scale = window ? window->backingScaleFactor() : 1.0;
    // Snaps the offset to whole device pixels: at scale 2 an offset of 10.3 becomes round(20.6) /
    // 2 = 10.5, at scale 1 it becomes 10.
    const CGFloat textY = std::round(yOffset * scale) / scale;
    if (!std::isfinite(textY)) {
        hide();
        return;
    }
    auto shape = backdropShape(lines, *placement, width, textY);
    if (!shape || !(shape->box.size.width > 0) || !(shape->box.size.height > 0)) {
        hide();
        return;
    }
    // From here on the box is in container coordinates, as the view frames and captures need. The
    // outline is relative to the box and stays as it is.
    shape->box.origin.y += textY;
    if (!usableRect(shape->box)) {
        hide();
        return;
    }
    applyStyle(textColor, containerView, shape->outline, shape->firstBand, shape->lastBand, shape->isRightToLeft,
               shape->firstLineHeight, shape->coversFirstLine, shape->box);
}

// Decides which part of the box gets a backdrop when the caret's line may be left out; an empty
// result means that nothing is left to back. With a box of 200 × 60 at y 10 and an uncovered first
// band 20 high, the region is 200 × 40 at y 30. A last band 20 high reaches 25, less than 40, so
// the region gets a notch at its end; with a box only 40 high, the remaining 20 would be shortened
// instead.
std::optional<CompletionBackdropManager::Region> CompletionBackdropManager::selectRegion(
    const CGRect& box, const std::optional<CGPath>& path, const std::optional<BackdropBand>& firstBand,
    const std::optional<BackdropBand>& lastBand, bool isRightToLeft, bool coversFirstLine) {
    if (!firstBand || coversFirstLine) return Region{box, path};
    // The caret's line gets no backdrop.
    const CGFloat remainder = box.size.height - firstBand->height;
    if (!(remainder > 0)) return std::nullopt;
    Region region{CGRect(box.minX(), box.minY() + firstBand->height, box.size.width, remainder), std::nullopt};
    if (!lastBand) return region;
    if (remainder <= lastLineReach(*lastBand)) {
        // Only the last line is left: shortened to its text.
        region.rect.size.width -= lastBand->inset;
        // In right-to-left text the line ends at the left, so the left edge moves in and the right
        // edge stays.
        if (isRightToLeft) region.rect.origin.x += lastBand->inset;
        return region;
    }
    // The path passed in describes the whole box, caret line included, so it cannot serve here. A
    // new outline is built from the remainder's own size, with a notch at the end only.
    region.outline = notchedOutline(region.rect.size.width, region.rect.size.height, std::nullopt,
                                    BackdropNotch{lastBand->inset, lastBand->height}, lastBand->isRightToLeft);
    return region;
}

void CompletionBackdropManager::applyStyle(const std::optional<NSColor>& textColor, NSView& containerView,
                                           const std::optional<CGPath>& path,
                                           const std::optional<BackdropBand>& firstBand,
                                           const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                                           std::optional<CGFloat> firstLineHeight, bool coversFirstLine,
                                           const CGRect& box) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CompletionBackdropStyle style = OverlaySettings::backdropStyle().value();
    // Leaves before the panels are hidden below, because this style reuses panels that are already
    // up.
    if (style == CompletionBackdropStyle::windowServerBlur) {
        presentWindowServerBlur(textColor, containerView, firstBand, lastBand, isRightToLeft, box);
        return;
    }
    // Must precede any capture: the panels lie below the overlay window, so visible ones would be
    // part of the captured picture.
    hideWindowServerBlurPanels();
    switch (style) {
        case CompletionBackdropStyle::solidColor: {
            // Stays in force when there is no text colour or when it is chromatic, as neither
            // calls clearly for black or white.
            NSColor fill = NSColor::textBackgroundColor().withAlphaComponent(0.9);
            if (textColor) {
                switch (classifyTextColor(*textColor)) {
                    // The fill contrasts with the text: dark grey text gets white, light grey text
                    // gets black.
                    case TextColorTone::dark:
                        fill = NSColor::white(1, 0.85);
                        break;
                    case TextColorTone::light:
                        fill = NSColor::white(0, 0.85);
                        break;
                    case TextColorTone::chromatic:
                        break;
                }
            }
            solidBackdropView_->setFillColor(fill);
            solidBackdropView_->setClipPath(path);
            // Needed even with an unchanged colour, since setClipPath marks nothing and
            // setFillColor then marks nothing either.
            solidBackdropView_->setNeedsDisplay(true);
            solidBackdropView_->setFrame(box);
            solidBackdropView_->setHidden(false);
            hideOthers(Keep::solid);
            return;
        }
        case CompletionBackdropStyle::visualEffect: {
            const auto region = selectRegion(box, path, firstBand, lastBand, isRightToLeft, coversFirstLine);
            if (!region) {
                hide();
                return;
            }
            presentVisualEffect(*region);
            return;
        }
        case CompletionBackdropStyle::customBlur:
        // Cannot arrive here, having returned before the switch; customBlur carries on below it.
        case CompletionBackdropStyle::windowServerBlur:
            break;
    }
    // True means the matter is settled, which includes having hidden everything. Only false leads
    // on to the material.
    if (presentCustomBlur(textColor, containerView, path, firstBand, lastBand, isRightToLeft, firstLineHeight,
                          coversFirstLine, box)) {
        return;
    }
    // No capture or no blur: the material instead.
    const auto region = selectRegion(box, path, firstBand, lastBand, isRightToLeft, coversFirstLine);
    if (!region) {
        hide();
        return;
    }
    presentVisualEffect(*region);
}

void CompletionBackdropManager::presentVisualEffect(const Region& region) {
    const auto& glass = backdropGlassEffectView();
    // The glass view is given just a frame and a corner radius here, so a region with an outline
    // goes to the effect view, which can be masked.
    if (NSGlassEffectView::isAvailable() && !region.outline && glass) {
        glass->setFrame(region.rect);
        glass->setHidden(false);
        resetEffectView(*backdropEffectView_);
    } else {
        if (glass) glass->setHidden(true);
        backdropEffectView_->setFrame(region.rect);
        backdropEffectView_->setHidden(false);
        applyEffectMask(region.outline, region.rect.size.height);
    }
    // Reads the state the branches above have just set: resetEffectView hid the effect view if the
    // glass was chosen. The call therefore has to come after them.
    hideOthers(backdropEffectView_->isHidden() ? Keep::glass : Keep::effect);
}

// False when the capture or the blur failed, with nothing shown yet.
bool CompletionBackdropManager::presentCustomBlur(const std::optional<NSColor>& textColor, NSView& containerView,
                                                  const std::optional<CGPath>& path,
                                                  const std::optional<BackdropBand>& firstBand,
                                                  const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                                                  std::optional<CGFloat> firstLineHeight, bool coversFirstLine,
                                                  const CGRect& box) {
    // The region becomes the view's frame at the end, and bandHeight is how many points from its
    // top are measured for the tint. Nothing on screen changes before the blurred image exists,
    // except where hide settles the matter.
    Region region{box, path};
    std::optional<CGImage> blurred;
    std::optional<CGFloat> bandHeight;
    if (!firstBand) {
        const auto capture = captureBehindOverlay(containerView, box);
        if (!capture) return false;
        blurred = gaussianBlurred(*capture);
        // Without a first band the whole height is measured.
        bandHeight = box.size.height;
    } else if (!coversFirstLine) {
        const auto selected = selectRegion(box, path, firstBand, lastBand, isRightToLeft, false);
        if (!selected) {
            hide();
            // True although nothing is shown: false would make applyStyle go on to the material.
            return true;
        }
        region = *selected;
        const auto capture = captureBehindOverlay(containerView, region.rect);
        if (!capture) return false;
        // A plain background needs no backdrop.
        if (isNearlyUniform(*capture, 12, 4)) {
            hide();
            return true;
        }
        blurred = gaussianBlurred(*capture);
        bandHeight = region.rect.size.height;
    } else {
        const auto capture = captureBehindOverlay(containerView, box);
        if (!capture) return false;
        // Converts points to the capture's pixels. A box 300 wide captured at 600 pixels gives sx
        // = 2, and with the same ratio in height a first band of 20 points covers 40 rows.
        const CGFloat sx = capture->width() / box.size.width, sy = capture->height() / box.size.height;
        const CGFloat lineRows = sy * firstBand->height;
        // Only the stretch the text occupies is examined, without the inset before it. With a
        // width of 300, an inset of 100 and sx = 2, that is 400 pixels from x = 200 on, or from x
        // = 0 in right-to-left text, where the inset lies at the right. If the crop fails, the
        // line counts as not plain and the whole capture is blurred.
        const auto caretLine = capture->cropping(
            CGRect(isRightToLeft ? 0 : firstBand->inset * sx, 0, sx * (box.size.width - firstBand->inset), lineRows));
        if (caretLine && hasConstantRowBrightness(*caretLine, 2, 10.0)) {
            // The caret's line sits on a plain background and is left out.
            const CGFloat remaining = capture->height() - lineRows;
            const auto selected = selectRegion(box, path, firstBand, lastBand, isRightToLeft, false);
            if (!(remaining > 0) || !selected) {
                hide();
                return true;
            }
            region = *selected;
            // Uses the rows below the caret's line from the capture already taken instead of
            // asking the screen again.
            const auto rest = capture->cropping(CGRect(0, lineRows, capture->width(), remaining));
            if (!rest) return false;
            blurred = gaussianBlurred(*rest);
        } else {
            blurred = gaussianBlurred(*capture);
        }
        bandHeight = firstLineHeight;
    }
    if (!blurred) return false;

    std::optional<NSColor> tint;
    const double alpha = OverlaySettings::backdropTintAlpha().value();
    if (alpha > 0) {
        // Black or white is settled by the first source that gives an answer: the brightness of
        // the blurred picture, then the tone of the text, then the view's appearance.
        std::optional<bool> black;
        if (bandHeight && *bandHeight > 0) {
            if (const auto brightness = leadingBandBrightness(*blurred, isRightToLeft, region.rect, *bandHeight)) {
                // The tint follows what lies behind: a mean of 0.3 gives black, one of 0.7 white.
                black = *brightness < 0.5;
            }
        }
        // Consulted only when the brightness could not be measured. A chromatic colour leaves the
        // choice open for the appearance.
        if (!black && textColor) {
            const TextColorTone tone = classifyTextColor(*textColor);
            if (tone != TextColorTone::chromatic) black = tone == TextColorTone::light;
        }
        if (!black) black = isDarkAqua(containerView);
        tint = NSColor::white(*black ? 0 : 1, 1).withAlphaComponent(alpha);
    }
    // Compared before the assignment, after which the two would always be equal.
    const bool tintChanged = blurredBackdropView_->tintColor() != tint;
    blurredBackdropView_->setTintColor(tint);
    if (tintChanged) blurredBackdropView_->setNeedsDisplay(true);
    blurredBackdropView_->setClipPath(region.outline);
    blurredBackdropView_->setNeedsDisplay(true);
    blurredBackdropView_->setImage(std::move(blurred));
    blurredBackdropView_->setNeedsDisplay(true);
    blurredBackdropView_->setFrame(region.rect);
    blurredBackdropView_->setHidden(false);
    // Keep::blurred matters: any other value would hide the view again and drop the image just
    // set.
    hideOthers(Keep::blurred);
    return true;
}

// Turns the box into one or two rectangles for the panels. A window number is required because the
// panels are ordered relative to the overlay's window.
void CompletionBackdropManager::presentWindowServerBlur(const std::optional<NSColor>& textColor, NSView& containerView,
                                                        const std::optional<BackdropBand>& firstBand,
                                                        const std::optional<BackdropBand>& lastBand, bool isRightToLeft,
                                                        const CGRect& box) {
    NSWindow* window = containerView.window();
    if (!window || window->windowNumber() < 1) {
        hide();
        return;
    }
    const double setting = blurRadiusSetting();
    // Limited before the cast, as converting a double too large for the integer is undefined. 12.7
    // becomes 12 and 5000 becomes 1000, while negative, NaN and infinite settings give 0.
    const std::int32_t radius =
        std::isfinite(setting) && setting > 0 ? static_cast<std::int32_t>(std::min(setting, 1000.0)) : 0;
    const NSColor tint = windowServerBlurTint(textColor, containerView);
    // The window server blurs rectangles: the outline is not used, two rectangles at most.
    std::vector<CGRect> rects;
    // Without a first band the whole box is compared with the last line's reach.
    const bool lastLineOnlyBelow =
        lastBand && box.size.height - (firstBand ? firstBand->height : 0) <= lastLineReach(*lastBand);
    // Two rectangles can leave out only one inset, and here it is the first line's. For a box of
    // 300 × 60 with bands 20 high and a first inset of 100, left to right, they are 200 × 20 at x
    // + 100 and 300 × 40 below it.
    if (firstBand && box.size.height > firstBand->height && !lastLineOnlyBelow) {
        rects.push_back(CGRect(box.minX() + (isRightToLeft ? 0 : firstBand->inset), box.minY(),
                               box.size.width - firstBand->inset, firstBand->height));
        rects.push_back(
            CGRect(box.minX(), box.minY() + firstBand->height, box.size.width, box.size.height - firstBand->height));
    } else if (lastBand && lastBand->height < box.size.height) {
        // Here the last line's inset is left out instead. A box of 300 × 40 with a last band 20
        // high and an inset of 50 gives 300 × 20 above 250 × 20. The test on the heights
        // guarantees that the upper rectangle is not empty.
        rects.push_back(CGRect(box.minX(), box.minY(), box.size.width, box.size.height - lastBand->height));
        rects.push_back(CGRect(box.minX() + (isRightToLeft ? lastBand->inset : 0), box.maxY() - lastBand->height,
                               box.size.width - lastBand->inset, lastBand->height));
    } else {
        rects.push_back(box);
    }
    showWindowServerBlurPanels(rects, tint, radius, containerView, *window);
    hideOthers(Keep::none);
}

// The path must be in the coordinates of the region whose height is passed, because the flip
// depends on that height.
void CompletionBackdropManager::applyEffectMask(const std::optional<CGPath>& path, CGFloat height) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto& layer = backdropEffectView_->layer();
    if (!layer) return;
    if (path) {
        // The layer's y runs up: the outline is flipped within the height.
        auto mask = std::make_shared<CAShapeLayer>();
        // Maps y to height - y: in a region 60 high, a point 20 below the top lands at 40 in the
        // layer.
        mask->setPath(path->copy(CGAffineTransform{1, 0, 0, -1, 0, height}));
        // With a mask the outline alone does the clipping; rounding the bounds too would cut into
        // its corners.
        layer->setCornerRadius(0);
        layer->setMasksToBounds(false);
        layer->setMask(std::move(mask));
    } else {
        layer->setCornerRadius(kCornerRadius);
        layer->setMasksToBounds(true);
        layer->setMask(nullptr);
    }
}

// Works on a pool: missing panels are made first, then each rectangle takes the panel of the same
// index, and surplus panels are taken off screen but kept for later calls.
void CompletionBackdropManager::showWindowServerBlurPanels(const std::vector<CGRect>& rects, const NSColor& tint,
                                                           std::int32_t radius, NSView& containerView,
                                                           NSWindow& window) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    while (cgsBlurPanels_.size() < rects.size()) {
        auto panel = std::make_shared<NSWindow>(CGRect::zero(), NSWindow::borderless, false);
        panel->setOpaque(false);
        panel->setBackgroundColor(NSColor::clearColor());
        panel->setHasShadow(false);
        // Level and collection behaviour are copied from the overlay, so that a panel can sit
        // directly below it and appear in the same spaces.
        panel->setLevel(window.level());
        panel->setCollectionBehavior(window.collectionBehavior());
        // Lets clicks pass through to whatever is underneath.
        panel->setIgnoresMouseEvents(true);
        auto tintView = std::make_shared<SolidBackdropView>();
        tintView->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
        panel->contentView()->addSubview(tintView);
        cgsBlurPanels_.push_back({std::move(panel), std::move(tintView)});
    }
    const CGSConnectionID connection = CGSMainConnectionID();
    for (std::size_t i = 0; i < cgsBlurPanels_.size(); ++i) {
        BlurPanel& panel = cgsBlurPanels_[i];
        if (i >= rects.size()) {
            if (!panel.window->isVisible()) continue;
            // A window that the window server does not hold has no positive number, and there is
            // then no blur to set.
            if (panel.window->windowNumber() > 0) {
                CGSSetWindowBackgroundBlurRadius(connection, panel.window->windowNumber(), 0);
            }
            panel.window->orderOut(nullptr);
            continue;
        }
        // From container to window coordinates, then to the screen's. Computed on every call, so
        // panels already on screen follow an overlay that has moved.
        const CGRect screenRect = window.convertRectToScreen(containerView.convertTo(rects[i], nullptr));
        panel.window->setFrame(screenRect, false);
        const auto& content = panel.window->contentView();
        panel.tintView->setFrame(content ? content->bounds() : CGRect::zero());
        panel.tintView->setFillColor(tint);
        // Comes before the radius is set, since a panel not yet on screen may have no window
        // number. Visible panels keep their place in the order.
        if (!panel.window->isVisible()) panel.window->order(NSWindow::OrderingMode::below, window.windowNumber());
        if (panel.window->windowNumber() > 0) {
            CGSSetWindowBackgroundBlurRadius(connection, panel.window->windowNumber(), radius);
        }
    }
}

// The panels stay in the vector for the next showing. Those already off screen are skipped, so
// repeated calls do no further work.
void CompletionBackdropManager::hideWindowServerBlurPanels() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGSConnectionID connection = CGSMainConnectionID();
    for (const BlurPanel& panel : cgsBlurPanels_) {
        if (!panel.window->isVisible()) continue;
        if (panel.window->windowNumber() > 0) {
            CGSSetWindowBackgroundBlurRadius(connection, panel.window->windowNumber(), 0);
        }
        panel.window->orderOut(nullptr);
    }
}

// Chooses as presentCustomBlur does but without the brightness step, because this style has no
// captured picture to measure. Light text at a tint alpha of 0.3 gives black at 0.3.
NSColor windowServerBlurTint(const std::optional<NSColor>& textColor, const NSView& view) {
    const double alpha = OverlaySettings::backdropTintAlpha().value();
    if (!(alpha > 0)) return NSColor::system("gray")->withAlphaComponent(0.005);
    std::optional<bool> black;
    if (textColor) {
        const TextColorTone tone = classifyTextColor(*textColor);
        if (tone != TextColorTone::chromatic) black = tone == TextColorTone::light;
    }
    if (!black) black = isDarkAqua(view);
    return NSColor::white(*black ? 0 : 1, 1).withAlphaComponent(alpha);
}

std::optional<CGImage> captureBehindOverlay(const NSView& view, const CGRect& rect) {
    // Both settings must be on; either one alone stops the capture, and the custom blur then gives
    // way to the material.
    if (!TextFieldContextCapture::screenshotContextEnabled().value()) return std::nullopt;
    if (!CursorLineAlignment::Settings::useScreenshotsForAppearance().value()) return std::nullopt;
    if (const auto front = NSWorkspace::shared().frontmostApplication(); front && front->bundleIdentifier()) {
        const auto excluded = TextFieldContextCapture::screenshotExcludedBundleIdentifiers().value();
        if (excluded.contains(*front->bundleIdentifier())) return std::nullopt;
    }
    const NSWindow* window = view.window();
    if (!window || window->windowNumber() < 1) return std::nullopt;
    if (!usableRect(rect)) return std::nullopt;
    const CGRect frame = window->frame();
    const auto screens = NSScreen::screens();
    // Window frames count y upwards from the bottom of the primary screen, whereas the capture
    // counts it downwards from that screen's top. With a primary screen 900 high and a window
    // whose top is at 700, a rectangle at y 10 is captured at 10 + (900 - 700) = 210.
    const CGFloat primaryHeight = screens.empty() ? frame.maxY() : screens.front().frame().size.height;
    const CGRect global(rect.minX() + frame.minX(), rect.minY() + (primaryHeight - frame.maxY()), rect.size.width,
                        rect.size.height);
    // Taking only windows below the overlay keeps the completion and its own backdrop out of the
    // picture. At best resolution the image can have more pixels than the rectangle has points, so
    // callers have to scale.
    return CGWindowListCreateImage(global, kCGWindowListOptionOnScreenBelowWindow, window->windowNumber(),
                                   kCGWindowImageBestResolution);
}

std::optional<CGImage> gaussianBlurred(const CGImage& image) {
    const CIImage input(image);
    auto filter = CIFilter::named("CIGaussianBlur");
    if (!filter) return std::nullopt;
    const CGFloat radius = blurRadiusSetting();
    // Continues the edge pixels outwards without end; otherwise the blur would mix in transparency
    // and fade the borders.
    filter->setImage(input.clampedToExtent());
    filter->setRadius(std::isfinite(radius) ? radius : 0);
    const auto output = filter->outputImage();
    if (!output) return std::nullopt;
    const CGRect extent = input.extent();
    // The clamped picture has no bounds, so it is cut back to the input's extent, which also keeps
    // the result at the input's pixel size.
    return backdropCIContext().createCGImage(output->cropped(extent), extent);
}

std::optional<double> leadingBandBrightness(const CGImage& image, bool isRightToLeft, const CGRect& rect,
                                            CGFloat bandHeight) {
    const std::size_t width = image.width(), height = image.height();
    if (width < 2 || height < 1 || !(rect.size.height > 0) || !(bandHeight > 0)) return std::nullopt;
    // Converts the band from points to image rows: 20 points of a rectangle 60 high, in an image
    // of 120 rows, make 40. The clamp below keeps the count between 1 and the image's height, so
    // the loop stays inside the image.
    const double exact = std::round(bandHeight * static_cast<double>(height) / rect.size.height);
    const std::size_t rows =
        static_cast<std::size_t>(std::clamp(std::isfinite(exact) ? exact : 1.0, 1.0, static_cast<double>(height)));
    const auto grey = greyscaleBytes(image);
    // The loop reads one byte per pixel, row after row, so a shorter buffer would be read past its
    // end.
    if (!grey || grey->size() < width * height) return std::nullopt;
    const std::size_t columns = width / 2;
    // With an odd width the middle column belongs to neither half: 5 pixels give 2 columns,
    // starting at 0 or, for right-to-left text, at 3.
    const std::size_t first = isRightToLeft ? width - columns : 0;
    double sum = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = first; x < first + columns; ++x) sum += (*grey)[y * width + x];
    }
    const double pixels = static_cast<double>(rows * columns);
    if (pixels == 0) return std::nullopt;
    // Bytes run from 0 to 255, so a mean of 102 comes out as 0.4.
    return sum / (pixels * 255.0);
}

const CIContext& backdropCIContext() {
    // Built on the first call and then reused, because creating a Core Image context is costly.
    static const CIContext context;
    return context;
}

}  // namespace quillet
