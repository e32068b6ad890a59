/*
 * Builds, lays out and measures the panel that lists suggestions at the caret. rebuildRows() turns
 * the content fields into labels and badges, while the measuring methods work from the same fields
 * and not from the finished views, so the two paths have to agree on text, font and badges.
 * configureBackground() picks the material and puts content and border into it; layoutBackground()
 * then runs at each layout pass and sets frames, corners, border and shadow. The row measures are
 * cached by font alone, so whoever changes the texts or the prefix has to drop the cache.
 */
#include "overlays/inline_suggestions_list_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_text.h"
#include "overlays/row_line_metrics.h"
#include "overlays/suggestion_colors.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "ui/flipped_view.h"

namespace quillet {

namespace {

using Geometry = InlineSuggestionsListGeometry;

NSColor separatorColor() { return *NSColor::system("separator"); }

// A one-line label that clips what does not fit; its font is the text's, so that its
// baseline is the text's.
std::shared_ptr<NSTextField> rowLabel(NSAttributedString text, const NSFont& font) {
    auto label = NSTextField::labelWithAttributedString(std::move(text));
    label->setFont(font);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setMaximumNumberOfLines(1);
    label->setLineBreakMode(NSLineBreakMode::byClipping);
    return label;
}

// Rounded up, since the labels clip: a text 80.4 wide is given 81 points.
CGFloat plainWidth(const std::string& text, const NSFont& font) {
    return std::ceil(overlay_text::measure(text, font).width);
}

}  // namespace

// ---- Companion views
// ------------------------------------------------------------------------

InlineSuggestionRowView::InlineSuggestionRowView() : NSStackView(CGRect::zero()) {
    setOrientation(NSView::Orientation::horizontal);
    setAlignment(NSLayoutConstraint::Attribute::firstBaseline);
    setSpacing(Geometry::badgeTextSpacing);
    setDistribution(NSStackView::Distribution::fill);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    // With a fixed direction, the order in which rebuildRows() adds badge and label is their order
    // from left to right.
    setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection::leftToRight);
}

InlineSuggestionBadgeView::InlineSuggestionBadgeView(std::int64_t badgeNumber, NSFont badgeFont, CGFloat radius,
                                                     CGFloat side)
    : NSView(CGRect(0, 0, side, side)),
      number(badgeNumber),
      font(std::move(badgeFont)),
      cornerRadius(radius),
      badgeSize(side) {}

void InlineSuggestionBadgeView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect box = bounds();
    context.setFillColor(NSColor::secondaryLabelColor().withAlphaComponent(0.15).cgColor());
    context.beginPath();
    context.addPath(CGPath::roundedRect(box, cornerRadius, cornerRadius));
    context.fillPath();
    const auto text = overlay_text::styled(std::to_string(number), font, NSColor::secondaryLabelColor());
    const CGSize size = text.size();
    // The text is centred, then moved to whole points: in a badge of 14 a digit 7 wide would start
    // at 3.5 and is drawn at 4.
    text.draw(CGPoint{std::round(box.midX() - size.width / 2), std::round(box.midY() - size.height / 2)});
}

void InlineSuggestionsBorderView::setUsesLayerBorder(bool uses) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // layoutBackground() calls this at each pass, so an unchanged look must not cause more work.
    if (usesLayerBorder_ == uses) return;
    usesLayerBorder_ = uses;
    if (uses) {
        // The layer has to exist before the next line, and before layoutBackground() sets the
        // border's radius, width and colour on it.
        setWantsLayer(true);
        layer()->setCornerCurve(CALayerCornerCurve::continuous);
    } else {
        // Without this the layer's border would stay visible under the drawn one. The redraw is
        // needed because draw() left the view empty while the layer did the work.
        if (layer()) layer()->setBorderWidth(0);
        setNeedsDisplay(true);
    }
}

void InlineSuggestionsBorderView::draw(const CGRect& dirtyRect) {
    NSView::draw(dirtyRect);
    if (usesLayerBorder_) return;
    // The list owns this view, so the way back is a weak pointer; a strong one would keep both
    // alive for good.
    if (const auto list = listView.lock()) list->drawBorder();
}

// ---- The list
// -------------------------------------------------------------------------------

std::shared_ptr<InlineSuggestionsListView> InlineSuggestionsListView::make(CGRect frame) {
    auto list = std::make_shared<InlineSuggestionsListView>(Private{}, frame);
    list->setWantsLayer(true);
    list->layer()->setMasksToBounds(false);
    // Badges and seams are placed left to right whatever the system's direction.
    list->setUserInterfaceLayoutDirection(UserInterfaceLayoutDirection::leftToRight);
    // Has to wait until the shared pointer exists: buildSubviews() calls shared_from_this(), which
    // fails inside a constructor.
    list->buildSubviews();
    return list;
}

bool InlineSuggestionsListView::isClassicLook() {
    // Read afresh at each call. The material for the look is made in configureBackground(), so
    // that has to run after a change before layoutBackground() can find it.
    return OverlaySettings::inlineListClassicLook().value() || !NSGlassEffectView::isAvailable();
}

NSFont InlineSuggestionsListView::listFont() const {
    if (displayFont) return *displayFont;
    if (OverlaySettings::inlineListMonospacedFont().value()) {
        return NSFont::monospacedSystemFont(13, NSFont::Weight::regular());
    }
    return NSFont::systemFont(13);
}

CGRect InlineSuggestionsListView::panelRect() const { return Geometry::panelRect(bounds(), isClassicLook()); }

CGFloat InlineSuggestionsListView::cornerRadius() const { return Geometry::cornerRadius(bounds(), isClassicLook()); }

void InlineSuggestionsListView::buildSubviews() {
    contentContainer = std::make_shared<FlippedView>();
    stackView = std::make_shared<NSStackView>(CGRect::zero());
    stackView->setOrientation(NSView::Orientation::vertical);
    stackView->setAlignment(NSLayoutConstraint::Attribute::leading);
    stackView->setDistribution(NSStackView::Distribution::fill);
    stackView->setSpacing(Geometry::rowSpacing);
    contentContainer->addSubview(stackView);
    borderView = std::make_shared<InlineSuggestionsBorderView>(
        std::static_pointer_cast<InlineSuggestionsListView>(shared_from_this()));
    // Content and border must be there already, because this call installs them in the material.
    // The shadow overlay is still null at this point, and the layout code it reaches checks for
    // that; the overlay stays hidden until a later pass in the glass look.
    configureBackground();
    shadowOverlayView = std::make_shared<PathShadowOverlayView>();
    shadowOverlayView->setHidden(true);
    addSubview(shadowOverlayView);
}

void InlineSuggestionsListView::configureBackground() {
    if (!useVibrantBackground) {
        // The superview holds its subviews too, so resetting the members alone would leave the
        // materials on screen.
        if (glassEffectView) glassEffectView->removeFromSuperview();
        if (vibrantBackgroundView) vibrantBackgroundView->removeFromSuperview();
        glassEffectView.reset();
        vibrantBackgroundView.reset();
        borderView->removeFromSuperview();
        if (shadowOverlayView) shadowOverlayView->setHidden(true);
        addSubview(contentContainer);
        contentContainer->setFrame(panelRect());
        return;
    }
    if (!isClassicLook()) {
        // A material made by an earlier call is kept, so configuring again doesn't stack a second
        // one on top.
        if (!glassEffectView) {
            glassEffectView = FlippedGlassEffectView::make();
            // The factory may give nothing back; layoutBackground() then finds no material and
            // returns early.
            if (glassEffectView) {
                glassEffectView->setStyle(NSGlassEffectView::Style::regular);
                glassEffectView->setWantsLayer(true);
                addSubview(glassEffectView);
            }
        }
    } else if (!vibrantBackgroundView) {
        vibrantBackgroundView = std::make_shared<FlippedVisualEffectView>();
        vibrantBackgroundView->setMaterial(NSVisualEffectView::Material::hudWindow);
        vibrantBackgroundView->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
        vibrantBackgroundView->setState(NSVisualEffectView::State::active);
        vibrantBackgroundView->setWantsLayer(true);
        addSubview(vibrantBackgroundView);
    }
    // Installed first, so that the frames set next are in the coordinates of the material that now
    // holds the views.
    installContent();
    layoutBackground();
}

void InlineSuggestionsListView::installContent() {
    if (!contentContainer || !borderView) return;
    // Both may still sit in the other material. The border goes in after the content and so lies
    // above the rows.
    contentContainer->removeFromSuperview();
    borderView->removeFromSuperview();
    if (!isClassicLook() && glassEffectView) {
        glassEffectView->setContentView(contentContainer);
        glassEffectView->addSubview(borderView);
    } else if (vibrantBackgroundView) {
        vibrantBackgroundView->addSubview(contentContainer);
        vibrantBackgroundView->addSubview(borderView);
    }
}

void InlineSuggestionsListView::layoutBackground() {
    const bool glass = !isClassicLook();
    NSView* material =
        glass ? static_cast<NSView*>(glassEffectView.get()) : static_cast<NSView*>(vibrantBackgroundView.get());
    // Without a vibrant background, or before one is made, there is nothing to lay out here.
    if (!material) return;
    material->setFrame(bounds());
    const CGSize size = material->bounds().size;
    contentContainer->setFrame(CGRect(0, 0, size.width, size.height));
    const CGRect panel = panelRect();
    // In a classic list of 130 by 70 the panel is 118 by 58 at (6, 6), and with 9 points of
    // padding the stack starts at 15 and is 100 wide. The limits at 0 matter for a list that has
    // no size yet, where subtracting the padding would give a negative width or height.
    stackView->setFrame(
        CGRect(panel.minX() + Geometry::horizontalPadding, panel.minY() + Geometry::verticalPaddingTop,
               std::max<CGFloat>(panel.width() - 2 * Geometry::horizontalPadding, 0),
               std::max<CGFloat>(panel.height() - Geometry::verticalPaddingTop - Geometry::verticalPaddingBottom, 0)));
    borderView->setFrame(CGRect(0, 0, size.width, size.height));
    // Comes before the layer is styled below, since this is the call that makes sure there is one.
    borderView->setUsesLayerBorder(glass);
    borderView->setNeedsDisplay(true);
    const CGFloat r = cornerRadius();
    if (glass) {
        glassEffectView->setCornerRadius(r);
        glassEffectView->layer()->setMask(nullptr);
        if (borderView->usesLayerBorder()) {
            const auto& border = borderView->layer();
            border->setCornerRadius(r);
            border->setBorderWidth(Geometry::borderWidth);
            border->setBorderColor(separatorColor().withAlphaComponent(Geometry::borderOpacity).cgColor());
        }
        if (vibrantBackgroundView) vibrantBackgroundView->layer()->setShadowOpacity(0);
    } else {
        // The classic material fills the whole view, so the mask cuts it down to the rounded panel
        // and leaves the margin around it clear for the shadow.
        auto mask = std::make_shared<CAShapeLayer>();
        mask->setPath(CGPath::roundedRect(panel, r, r));
        vibrantBackgroundView->layer()->setMask(std::move(mask));
    }
    updateShadow(panel, r, glass);
}

void InlineSuggestionsListView::updateShadow(const CGRect& panel, CGFloat radius, bool glass) {
    const auto& own = layer();
    // The overlay is made after the first configuration.
    if (!glass) {
        if (shadowOverlayView) shadowOverlayView->setHidden(true);
        // The shadow belongs to the list's own layer, as the mask on the material would cut off
        // one drawn there. The explicit path gives it the panel's outline rather than the outline
        // of what the layer shows.
        own->setShadowPath(CGPath::roundedRect(panel, radius, radius));
        own->setShadowColor(CGColor::srgb(0, 0, 0, 1));
        own->setShadowOpacity(Geometry::shadowOpacity);
        own->setShadowOffset({0, 1});
        own->setShadowRadius(Geometry::shadowBlur);
        own->setMasksToBounds(false);
        return;
    }
    // Glass gets its shadow from the overlay view; with the layer's shadow left on, there would be
    // two.
    own->setShadowOpacity(0);
    if (!shadowOverlayView) return;
    // Above the material, which was added after it.
    if (shadowOverlayView->superview() == this) addSubview(shadowOverlayView);
    const CGRect box = bounds();
    // The overlay reaches 17 points beyond the list on each side to make room for the blur: a list
    // of 118 by 58 gets an overlay of 152 by 92. The outline moves by the same 17 points, so that
    // in the overlay's coordinates it still lies on the panel.
    shadowOverlayView->setFrame(CGRect(-17, -17, box.width() + 34, box.height() + 34));
    const CGPath outline = CGPath::roundedRect(panel.offsetBy(17, 17), radius, radius);
    shadowOverlayView->updateShadow(outline, NSColor::srgbRed(0, 0, 0, 1), Geometry::shadowOpacity, {0, 1},
                                    Geometry::shadowBlur);
    shadowOverlayView->setHidden(false);
}

bool InlineSuggestionsListView::hidesBadges() const {
    if (autocorrectInfo || typedPrefix || forceHideBadges) return true;
    // Two or more suggestions keep their badges whatever this setting says.
    return suggestions.size() == 1 && OverlaySettings::inlineListHideSingleBadge().value();
}

std::optional<NSAttributedString> InlineSuggestionsListView::attributedRowText(const std::string& suggestion) const {
    // No value tells the callers to use the plain suggestion: rebuildRows() styles it in one
    // colour and rowMetrics() records a seam of 0.
    if (autocorrectInfo || !typedPrefix || typedPrefix->empty()) return std::nullopt;
    const NSFont font = listFont();
    NSAttributedString text = overlay_text::styled(*typedPrefix, font, NSColor::labelColor());
    text.append(overlay_text::styled(suggestion, font, NSColor::secondaryLabelColor()));
    return text;
}

void InlineSuggestionsListView::rebuildRows() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!stackView) return;
    // A copy, because the loop takes rows out of the stack while it walks over them.
    const auto arranged = stackView->arrangedSubviews();
    for (const auto& row : arranged) {
        stackView->removeArrangedSubview(*row);
        // Removing an arranged subview merely ends its arrangement; it would remain a subview and
        // stay visible behind the new rows.
        row->removeFromSuperview();
    }
    const NSFont font = listFont();
    if (autocorrectInfo) {
        // A correction takes the place of the suggestions: both of its parts go into one label, in
        // two colours, and either may be empty.
        NSAttributedString text;
        if (!autocorrectInfo->correctionText.empty()) {
            text.append(overlay_text::styled(autocorrectInfo->correctionText, font, autocorrectCorrectionGreen()));
        }
        if (!autocorrectInfo->continuationText.empty()) {
            text.append(overlay_text::styled(autocorrectInfo->continuationText, font, NSColor::secondaryLabelColor()));
        }
        auto row = std::make_shared<InlineSuggestionRowView>();
        row->addArrangedSubview(rowLabel(std::move(text), font));
        stackView->addArrangedSubview(row);
        return;
    }
    const bool hides = hidesBadges();
    const bool trailing = OverlaySettings::inlineListBadgePosition().value() == InlineSuggestionBadgePosition::trailing;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        auto row = std::make_shared<InlineSuggestionRowView>();
        if (hides) {
            auto text = attributedRowText(suggestions[i]);
            row->addArrangedSubview(rowLabel(
                text ? std::move(*text) : overlay_text::styled(suggestions[i], font, NSColor::secondaryLabelColor()),
                font));
        } else {
            // Badges count from 1, so the suggestion at index 0 shows 1.
            auto badge = std::make_shared<InlineSuggestionBadgeView>(
                static_cast<std::int64_t>(i + 1), NSFont::monospacedDigitSystemFont(11, NSFont::Weight::medium()),
                Geometry::badgeCornerRadius, Geometry::badgeSize);
            // Size constraints keep the badge square; otherwise the row, which fills its width,
            // could stretch it.
            badge->setTranslatesAutoresizingMaskIntoConstraints(false);
            badge->widthAnchor().constraintEqualToConstant(Geometry::badgeSize)->setActive(true);
            badge->heightAnchor().constraintEqualToConstant(Geometry::badgeSize)->setActive(true);
            auto label = rowLabel(overlay_text::styled(suggestions[i], font, NSColor::secondaryLabelColor()), font);
            if (trailing) {
                row->addArrangedSubview(label);
                row->addArrangedSubview(badge);
            } else {
                row->addArrangedSubview(badge);
                row->addArrangedSubview(label);
            }
        }
        stackView->addArrangedSubview(row);
    }
}

// The reference points into the cache. It holds until the cache is reset or filled again for
// another font, so callers should not keep it.
const std::vector<InlineSuggestionsListView::RowMetrics>& InlineSuggestionsListView::rowMetrics() const {
    const NSFont font = listFont();
    // A new font is noticed here, but new suggestions or a new prefix are not: the cache must be
    // reset when they change.
    if (rowMetricsCache && rowMetricsCache->first == font) return rowMetricsCache->second;
    // The seam is looked up by UTF-16 units, as attributed strings count them, not by bytes: an
    // emoji of four UTF-8 bytes counts as 2.
    const auto prefixLength = static_cast<std::int64_t>(typedPrefix ? unicode::utf16Length(*typedPrefix) : 0);
    std::vector<RowMetrics> metrics;
    metrics.reserve(suggestions.size());
    for (const std::string& suggestion : suggestions) {
        if (const auto text = attributedRowText(suggestion)) {
            // Prefix and suggestion are measured as one string, just as the label shows them, so
            // the seam and the width belong to the same line.
            const RowLineMeasure line = measureRowLine(*text, prefixLength);
            metrics.push_back({line.seam, std::ceil(line.width)});
        } else {
            metrics.push_back({0, plainWidth(suggestion, font)});
        }
    }
    rowMetricsCache.emplace(font, std::move(metrics));
    return rowMetricsCache->second;
}

// The seam furthest to the right. 0 also stands for rows without a prefix, and
// intrinsicContentSize() relies on that.
CGFloat InlineSuggestionsListView::maxSeam() const {
    if (autocorrectInfo || !typedPrefix || typedPrefix->empty()) return 0;
    CGFloat seam = 0;
    for (const RowMetrics& row : rowMetrics()) seam = std::max(seam, row.seam);
    return seam;
}

// Leaves the typed prefix out. textLeadingInset() already contains the seam, so inset plus this
// width reaches the end of the widest suggestion.
CGFloat InlineSuggestionsListView::textWidth() const {
    const NSFont font = listFont();
    if (autocorrectInfo) return plainWidth(autocorrectInfo->correctionText + autocorrectInfo->continuationText, font);
    CGFloat width = 0;
    for (const std::string& suggestion : suggestions) width = std::max(width, plainWidth(suggestion, font));
    return width;
}

CGFloat InlineSuggestionsListView::textLeadingInset() const {
    // Trailing badges stand behind the text and don't move its start, so they count here like
    // hidden ones.
    const bool leadingBadges =
        !hidesBadges() && OverlaySettings::inlineListBadgePosition().value() == InlineSuggestionBadgePosition::leading;
    return Geometry::textLeadingInset(leadingBadges, isClassicLook(), maxSeam());
}

CGFloat InlineSuggestionsListView::caretAnchorOffset() const {
    const bool rightToLeftWithPrefix = isRTL && typedPrefix && !typedPrefix->empty();
    return Geometry::caretAnchorOffset(rightToLeftWithPrefix, isClassicLook(), maxSeam(), textLeadingInset(),
                                       textWidth());
}

void InlineSuggestionsListView::drawBorder() const {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    // The path is drawn 0.25 points inside the panel, and the radius shrinks by as much to keep
    // the curves parallel: 11 becomes 10.75. The limit at 0 covers a panel without height.
    const CGFloat r = std::max<CGFloat>(cornerRadius() - 0.25, 0);
    context.setStrokeColor(separatorColor().withAlphaComponent(useVibrantBackground ? 1.0 : 0.25).cgColor());
    context.setLineWidth(Geometry::borderWidth);
    context.beginPath();
    context.addPath(CGPath::roundedRect(panelRect().insetBy(0.25, 0.25), r, r));
    context.strokePath();
}

void InlineSuggestionsListView::layout() {
    NSView::layout();
    // Corners, mask and shadow path depend on the bounds, so they are set again whenever the view
    // is laid out.
    layoutBackground();
}

CGSize InlineSuggestionsListView::intrinsicContentSize() const {
    Geometry::SizeInput input;
    input.hasContent = autocorrectInfo || !suggestions.empty();
    // Without content the geometry answers with no intrinsic width and a height of 0, and no font
    // or text is measured.
    if (!input.hasContent) return Geometry::intrinsicSize(input);
    input.rowCount = autocorrectInfo ? 1 : suggestions.size();
    const CGFloat seam = maxSeam();
    // With a prefix the row widths are needed, since they include it; textWidth() would come out
    // too narrow by the prefix.
    if (seam > 0) {
        for (const RowMetrics& row : rowMetrics()) input.textWidth = std::max(input.textWidth, row.width);
    } else {
        input.textWidth = textWidth();
    }
    input.hidesBadges = hidesBadges();
    const NSFont font = listFont();
    input.lineHeight = Geometry::rowLineHeight(font.ascender(), font.descender(), font.leading());
    input.classic = isClassicLook();
    return Geometry::intrinsicSize(input);
}

}  // namespace quillet
