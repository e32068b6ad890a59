/*
 * Turns a completion into one attributed string and shows it over a backdrop in a borrowed-looking
 * overlay window. The window owns the view controller, whose loadView stacks the backdrop views
 * under the text view. Each showCompletion call then works out paragraph style, colour, text and
 * mark afresh, and gives the result first to the text view and then to the backdrop manager. The
 * order of its steps matters: the content length is taken before trailing text is added, and the
 * indent of later paragraphs is set once the whole text is in place.
 */
#include "overlays/single_completion_overlay.h"

#include <cmath>
#include <utility>

#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "overlays/suggestion_colors.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "ui/flipped_view.h"

namespace quillet {

namespace {

using Attributes = NSAttributedString::Attributes;

// Geometry from another application's field: past this, or not finite, nothing is drawn.
constexpr CGFloat kLargestOffset = 100000;

// The limit holds for both signs and includes its end: -100000 passes, -100001 does not.
bool usable(CGFloat value) { return std::isfinite(value) && std::abs(value) <= kLargestOffset; }
// An absent value passes, because the paragraph style then simply keeps its default.
bool usable(const std::optional<CGFloat>& value) { return !value || usable(*value); }

// The tinted form: each token decoded on its own, a background by its probability.
void appendTintedTokens(NSAttributedString& text, const TZS& tokens, const Attributes& base, std::int64_t tint) {
    for (const TWP& token : tokens.tokens) {
        const auto piece = unicode::decodeUtf8(token.bytes);
        // A token that does not decode by itself, such as one holding half of a multi-byte
        // character, adds nothing to the text.
        if (!piece) continue;
        Attributes attributes = base;
        if (token.logprob) {
            // The exponential turns a log probability back into 0 to 1: 0 gives 1, and -0.693
            // gives about 0.5. Tint 1 then runs from hue 0, red, at p = 1 to hue 0.33, green, at p
            // = 0. Other tints run the opposite way, from green at p = 1 to red at p = 0.
            const double p = std::exp(*token.logprob);
            attributes[NSAttributedString::NSBackgroundColorAttributeName] =
                tint == 1 ? NSColor::colorWithHue((1 - p) * 0.33, 1, 1, 0.2) : NSColor::srgbRed(1 - p, p, 0, 0.2);
        }
        text.append(*piece, attributes);
    }
}

}  // namespace

SingleCompletionOverlayViewController::SingleCompletionOverlayViewController()
    : attributedStringView(std::make_shared<AttributedStringView>()),
      backdropManager(std::make_shared<CompletionBackdropManager>()) {}

// Made on the first call and kept from then on, so the reference stays valid.
const NSFont& SingleCompletionOverlayViewController::defaultFont() {
    static const NSFont font = NSFont::systemFont(NSFont::systemFontSize());
    return font;
}

void SingleCompletionOverlayViewController::loadView() {
    auto root = std::make_shared<FlippedView>();
    // Later subviews draw over earlier ones, so the text view has to be added last to stay above
    // every backdrop.
    root->addSubview(backdropManager->backdropEffectView());
    if (const auto& glass = backdropManager->backdropGlassEffectView()) root->addSubview(glass);
    root->addSubview(backdropManager->solidBackdropView());
    root->addSubview(backdropManager->blurredBackdropView());
    attributedStringView->setFrame(root->bounds());
    // Keeps the text view filling the root when the root is resized after loading.
    attributedStringView->setAutoresizingMask(NSView::widthSizable | NSView::heightSizable);
    root->addSubview(attributedStringView);
    setView(std::move(root));
}

// Gives everything after the first line break a copy of the style that differs only in its
// first-line indent. The range runs to the end of the text, so call this after the last append;
// text added later would not be covered.
void SingleCompletionOverlayViewController::applyContinuationLineIndent(NSAttributedString& text,
                                                                        const NSParagraphStyle& style, CGFloat indent) {
    const std::string& string = text.string();
    const auto lineBreak = firstLineBreakIndex(string);
    if (!lineBreak) return;
    // A CR LF pair is one character.
    const std::size_t after = unicode::nextGraphemeBoundary(string, *lineBreak);
    // A break at the very end has no paragraph after it to indent.
    if (after >= string.size()) return;
    NSParagraphStyle continuation = style;
    continuation.firstLineHeadIndent = indent;
    // The string is indexed in UTF-8 bytes but attribute ranges count UTF-16 units. In "é\nab" the
    // second paragraph starts at byte 3 but at unit 2.
    const auto from = static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(string, after));
    text.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, continuation,
                      NSRange{from, text.length() - from});
}

void SingleCompletionOverlayViewController::showCompletion(const Completion& completion) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Asking for the view loads it if needed, so the subviews are in place before any content is
    // set.
    const std::shared_ptr<NSView>& root = view();
    // Geometry that cannot be drawn shows nothing and no backdrop.
    if (!usable(completion.yOffset) || !usable(completion.firstLineHeadIndent) || !usable(completion.headIndent) ||
        !usable(completion.tailIndent)) {
        // Reset with the content, so no length from an earlier completion outlives its text.
        completionContentLength = 0;
        attributedStringView->setContent(NSAttributedString(), 0, attributedStringView->useLayoutManager(),
                                         std::nullopt);
        backdropManager->hide();
        return;
    }
    const OverlaySettings::ReadOnce& once = OverlaySettings::readOnce();
    const std::string plain = completion.tokens.text().value_or(std::string());
    const bool emojiOnly = isEmojiOnly(plain);

    // 1. The whole view fades for emoji, which draw in their own colours.
    attributedStringView->setAlphaValue(emojiOnly ? once.suggestionTextOpacity : 1.0);

    // 2. The paragraph.
    NSParagraphStyle style;
    style.lineBreakMode =
        completion.truncatesTail ? NSLineBreakMode::byTruncatingTail : NSLineBreakMode::byWordWrapping;
    style.baseWritingDirection = completion.isRTL ? NSWritingDirection::rightToLeft : NSWritingDirection::leftToRight;
    style.firstLineHeadIndent = completion.firstLineHeadIndent;
    if (completion.headIndent) style.headIndent = *completion.headIndent;
    if (completion.tailIndent) style.tailIndent = -*completion.tailIndent;

    // 3. The suggestion's colour.
    const NSColor systemText = NSColor::textColor();
    NSColor colour = systemText;
    if (emojiOnly) {
        // The opacity is not applied here, since the view's alpha already carries it and emoji
        // would fade twice.
        colour = completion.textColor.value_or(systemText);
    } else {
        double alpha = once.suggestionTextOpacity;
        if (completion.isDarkBackground == true) {
            // The cap applies to the boosted product: 0.6 with a boost of 1.5 would be 0.9 and is
            // held at 0.85.
            alpha = std::min(alpha * OverlaySettings::darkBackgroundOpacityBoost().value(), 0.85);
        }
        // The first colour available wins: the contrast-adjusted one, the field's own, the default
        // suggestion colour, then the system text colour.
        if (const auto adjusted = contrastAdjustedSuggestionColor(completion.textColor, completion.isDarkBackground)) {
            colour = adjusted->withAlphaComponent(alpha);
        } else if (completion.textColor) {
            colour = completion.textColor->withAlphaComponent(alpha);
        } else if (const auto fallback = defaultSuggestionColor()) {
            // Used as it comes, without the opacity or the boost worked out above.
            colour = *fallback;
        } else {
            colour = systemText.withAlphaComponent(alpha);
        }
    }

    // 4. and 5. The text.
    const Attributes base = {{NSAttributedString::NSFontAttributeName, completion.font},
                             {NSAttributedString::NSForegroundColorAttributeName, colour},
                             {NSAttributedString::NSParagraphStyleAttributeName, style}};
    NSAttributedString text;
    // An autocorrection takes precedence over the probability tint, and the completion's tokens
    // are then not drawn. Only the correction gets the special colours; its continuation uses the
    // base attributes and looks like any other suggestion.
    if (const auto& correction = completion.autocorrect) {
        Attributes attributes = {{NSAttributedString::NSFontAttributeName, completion.font},
                                 {NSAttributedString::NSParagraphStyleAttributeName, style}};
        if (correction->renderingMode == ARM::strikethrough) {
            attributes[NSAttributedString::NSForegroundColorAttributeName] = autocorrectCorrectionGreen();
        } else {
            attributes[NSAttributedString::NSForegroundColorAttributeName] = completion.textColor.value_or(systemText);
            attributes[NSAttributedString::NSBackgroundColorAttributeName] =
                NSColor::system("systemGreen")->withAlphaComponent(0.25);
        }
        text.append(correction->correctionText, attributes);
        if (!correction->continuationText.empty()) text.append(correction->continuationText, base);
    } else if (once.tokenProbabilityTint >= 1) {
        appendTintedTokens(text, completion.tokens, base, once.tokenProbabilityTint);
    } else {
        text.append(plain, base);
    }

    // 6. What typing through may hide.
    completionContentLength = text.length();

    // 7. Text after the suggestion, in the field's own colour.
    if (!completion.autocorrect && completion.trailingText && !completion.trailingText->empty()) {
        // The length was taken just before this, so neither the trailing text nor its ellipsis
        // counts: "lo" followed by " world" leaves it at 2. The colour set here also leaves out
        // the suggestion's opacity.
        Attributes attributes = base;
        attributes[NSAttributedString::NSForegroundColorAttributeName] =
            contrastAdjustedSuggestionColor(completion.textColor, completion.isDarkBackground)
                .value_or(completion.textColor.value_or(systemText));
        if (completion.ellipsizeTrailingText) text.append(" \u2026 ", attributes);
        text.append(*completion.trailingText, attributes);
    }

    // 8. The autocorrection's mark over the replaced characters.
    std::optional<AttributedStringView::OverlayMark> mark;
    // The mark needs both an indent and a width above 0, each within the drawable limit; otherwise
    // the correction is shown without one.
    if (const auto& correction = completion.autocorrect;
        correction && correction->headIndent && correction->strikethroughWidth && *correction->strikethroughWidth > 0 &&
        usable(*correction->headIndent) && usable(*correction->strikethroughWidth)) {
        const NSFont& font = completion.font;
        if (correction->renderingMode == ARM::strikethrough) {
            // An ascender of 12 and an x-height of 6 put the line at 12 - 3 - 1 = 8.
            mark = AttributedStringView::Line{
                *correction->headIndent, *correction->strikethroughWidth, font.ascender() - 0.5 * font.xHeight() - 1.0,
                OverlaySettings::strikethroughThickness().value(), autocorrectStrikethroughRed()};
        } else {
            // A font's descender is normally negative, so its size is added: 12 and -3 make a
            // height of 15.
            mark = AttributedStringView::FilledRect{*correction->headIndent, *correction->strikethroughWidth, 0,
                                                    font.ascender() + std::abs(font.descender()),
                                                    NSColor::system("systemRed")->withAlphaComponent(0.25)};
        }
    }

    // 9. Later paragraphs start at the head indent.
    applyContinuationLineIndent(text, style, completion.headIndent.value_or(0));

    // 10. to 12. Right-to-left text is always laid out by the layout manager.
    const bool useLayoutManager = OverlaySettings::useLayoutManager().value() || completion.isRTL;
    attributedStringView->setContent(text, completion.yOffset, useLayoutManager, std::move(mark));

    // 13. The backdrop follows every call, changed or not.
    backdropManager->update(text, completion.textColor, completion.backdropConfiguration, *root, completion.yOffset);
}

// Adds fullSizeContentView to whatever mask the caller passes. The member and the window's content
// view controller are one object, so a completion shown through overlayViewController appears in
// this window.
SingleCompletionOverlayWindow::SingleCompletionOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask,
                                                             bool defer)
    : NSWindow(contentRect, styleMask | NSWindow::fullSizeContentView, defer),
      overlayViewController(std::make_shared<SingleCompletionOverlayViewController>()) {
    applySuggestionWindowStyle(*this);
    setContentViewController(overlayViewController);
}

}  // namespace quillet
