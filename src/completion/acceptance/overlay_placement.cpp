#include "completion/acceptance/overlay_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "completion/acceptance/overlay_placement_settings.h"
#include "diagnostics/logging/log.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlay_settings.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_table_view_controller.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

namespace {

// The single completion's window reaches this far below the caret line when it may wrap.
constexpr CGFloat kWrapBottomMargin = 100.0;
// Closer than this to the trailing edge of a one-line field, the text is cut instead of wrapped.
constexpr CGFloat kNearEdgeDistance = 50.0;
// The built-in estimate never lifts the text by more than this.
constexpr CGFloat kLowestVerticalOffset = -3.0;
// Room around the panel and the picker for their shadows.
constexpr CGFloat kWindowOutset = 20.0;
// The picker's bubble: the margin its tail and shadow take, and the gap to the caret.
constexpr CGFloat kPickerInset = 10.0;
constexpr CGFloat kPickerCaretGap = 1.0;

CGPoint middle(const CGRect& rect) { return {rect.midX(), rect.midY()}; }

bool hasArea(const CGRect& rect) { return !rect.isNull() && rect.size.width > 0 && rect.size.height > 0; }

// The frame cut to the screen's when the two share an area.
CGRect cutToScreen(const CGRect& frame, const std::optional<ScreenFrames>& screen) {
    if (!screen) return frame;
    const CGRect cut = frame.intersection(screen->frame);
    return hasArea(cut) ? cut : frame;
}

// A size whose sides are not positive numbers (NaN counts as 0) shows nothing.
bool hasArea(CGSize size) { return size.width > 0 && size.height > 0; }

// The rectangle moved by as much as its inset part needs to come into the visible frame.
CGRect clampInsetIntoFrame(const CGRect& rect, CGFloat inset, const CGRect& visibleFrame) {
    const CGRect inner = rect.insetBy(inset, inset);
    if (inner.isNull()) return rect;
    const CGRect clamped = clampRectIntoFrame(inner, visibleFrame);
    return rect.offsetBy(clamped.origin.x - inner.origin.x, clamped.origin.y - inner.origin.y);
}

// Rectangles and sizes in log lines: numbers only.
std::string rectText(const CGRect& rect) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "(%.1f %.1f %.1f %.1f)", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return buffer;
}

void logUnplaced(const char* surface, const CGRect& frame) {
    Log::log(LogLevel::debug,
             [&] { return std::string("placement: ") + surface + " frame not usable " + rectText(frame); });
}

// The distance from the caret to the field's trailing edge, on the caret line's side.
CGFloat distanceToTrailingEdge(const CGRect& caret, const CGRect& field, bool rightToLeftLine) {
    return rightToLeftLine ? caret.minX() - field.minX() : field.maxX() - caret.maxX();
}

}  // namespace

OverlayPlacementSettings OverlayPlacementSettings::current() {
    using Observers = OverlayPlacementSettingObservers;
    OverlayPlacementSettings settings;
    settings.singleCompletionCaretGap = Observers::singleCompletionCaretGap().value();
    settings.singleCompletionZeroWidthCaretGap = Observers::singleCompletionZeroWidthCaretGap().value();
    settings.inlinePanelCaretGap = Observers::inlinePanelCaretGap().value();
    settings.inlinePanelZeroWidthCaretGap = Observers::inlinePanelZeroWidthCaretGap().value();
    settings.pickerTailCaretOffset = Observers::pickerTailCaretOffset().value();
    settings.pickerTailZeroWidthCaretOffset = Observers::pickerTailZeroWidthCaretOffset().value();
    settings.maximumParagraphHeadIndent = Observers::maximumParagraphHeadIndent();
    settings.maximumParagraphTailIndent = Observers::maximumParagraphTailIndent();
    return settings;
}

PlacementScreens PlacementScreens::current() {
    PlacementScreens result;
    for (const NSScreen& screen : NSScreen::screens())
        result.screens.push_back({screen.frame(), screen.visibleFrame()});
    if (const std::optional<NSScreen> main = NSScreen::main())
        result.mainScreen = ScreenFrames{main->frame(), main->visibleFrame()};
    return result;
}

// std::round already rounds halves away from zero; the name keeps the rule visible where it
// is used.
CGFloat roundHalfAwayFromZero(CGFloat value) { return std::round(value); }

CGRect placementScreenRect(const CGRect& rect, bool isFlipped) { return isFlipped ? NSScreen::flipped(rect) : rect; }

std::optional<SingleCompletionPlacement> placeSingleCompletion(const SingleCompletionPlacementInput& input,
                                                               const PlacementScreens& screens,
                                                               const OverlayPlacementSettings& settings) {
    const CGRect& caret = input.caret.rect;
    const CGRect& field = input.fieldFrame;
    const bool rtl = input.caret.isRTL;
    if (!isUsableOverlayRect(caret)) return std::nullopt;
    const CGRect caretOnScreen = placementScreenRect(caret, input.caret.isFlipped);
    // An unknown line height counts as none: the field is then not a one-line field, and the
    // estimate lifts the text by at most the lowest offset.
    const CGFloat lineHeight = std::isfinite(input.lineHeight) ? input.lineHeight : 0;

    SingleCompletionPlacement placement;
    placement.nearEdge = input.isSingleLineField && field.height() < 2 * lineHeight &&
                         distanceToTrailingEdge(caret, field, input.caretLineIsRightToLeft) < kNearEdgeDistance;

    CGFloat x = field.minX();
    CGFloat width = field.width();
    CGFloat bottomMargin = kWrapBottomMargin;
    if (placement.nearEdge) {
        bottomMargin = 0;
        std::optional<ScreenFrames> screen = screens.mainScreen;
        for (const ScreenFrames& candidate : screens.screens) {
            if (candidate.frame.intersects(field)) {
                screen = candidate;
                break;
            }
        }
        if (screen) {
            if (rtl) {
                x = std::min(screen->frame.minX(), field.minX());
                width = std::max(field.width(), field.maxX() - x);
            } else {
                width = std::max(field.width(), screen->frame.maxX() - field.minX());
            }
        }
    }

    CGRect window = input.caret.isFlipped
                        ? NSScreen::flipped({x, caret.minY(), width, bottomMargin + caret.height()})
                        : CGRect{x, caret.minY() - bottomMargin, width, bottomMargin + caret.height()};
    if (!isUsableOverlayRect(window)) return std::nullopt;
    window = cutToScreen(window, screenFramesContainingPoint(middle(caretOnScreen), screens.screens));
    placement.windowFrame = window;

    const bool measuredCaret = !input.caret.isFromPreviousCharacter && caret.size.width != 0;
    const CGFloat gap = measuredCaret ? settings.singleCompletionCaretGap : settings.singleCompletionZeroWidthCaretGap;
    const CGFloat caretOffset = rtl ? window.maxX() - caret.minX() : caret.maxX() - window.minX();
    placement.firstLineHeadIndent = gap + caretOffset;
    const CGFloat verticalOffset = input.verticalOffset && std::isfinite(*input.verticalOffset)
                                       ? *input.verticalOffset
                                       : std::max(caret.height() - lineHeight, kLowestVerticalOffset);
    placement.topOffset = (window.maxY() - caretOnScreen.maxY()) + verticalOffset;

    if (input.beginningOfParagraphRect && !placement.nearEdge && isUsableOverlayRect(*input.beginningOfParagraphRect)) {
        const CGRect& paragraph = *input.beginningOfParagraphRect;
        const CGFloat offset = rtl ? window.maxX() - paragraph.maxX() : paragraph.minX() - window.minX();
        if (offset > 0) {
            if (offset < settings.maximumParagraphHeadIndent) placement.headIndent = offset;
            if (offset < settings.maximumParagraphTailIndent) placement.tailIndent = offset;
        }
    }
    placement.truncatesTail = placement.nearEdge;

    if (input.strikethroughScreenRect && isUsableOverlayRect(*input.strikethroughScreenRect)) {
        placement.strikethroughHeadIndent = input.strikethroughScreenRect->minX() - window.minX();
        placement.strikethroughWidth = input.strikethroughScreenRect->width();
    }

    SingleCompletionTextLayout& layout = placement.textLayout;
    layout.fieldLeadingX = (rtl ? field.maxX() : field.minX()) - window.minX();
    layout.fieldTrailingX = (rtl ? field.minX() : field.maxX()) - window.minX();
    layout.fieldTop = window.maxY() - field.minY();
    layout.caretHeight = caret.height();
    if (placement.nearEdge) layout.flags |= SingleCompletionTextLayout::nearEdgeFlag;
    if (rtl) layout.flags |= SingleCompletionTextLayout::rightToLeftFlag;
    if (input.textAfterCaretHasVisibleText) layout.flags |= SingleCompletionTextLayout::visibleTextAfterCaretFlag;
    if (!input.isAtEndOfLine) layout.flags |= SingleCompletionTextLayout::notAtEndOfLineFlag;
    return placement;
}

std::optional<InlinePanelPlacement> placeInlinePanel(const PlacementCaret& anchor, CGSize panelSize,
                                                     const InlinePanelInsets& insets, const PlacementScreens& screens,
                                                     const OverlayPlacementSettings& settings) {
    if (!hasArea(panelSize) || !isUsableOverlayRect(anchor.rect)) return std::nullopt;
    const CGRect anchorOnScreen = placementScreenRect(anchor.rect, anchor.isFlipped);
    const CGFloat width = panelSize.width, height = panelSize.height;
    const CGFloat g = insets.cursorGap, s = insets.shadowInset;

    const bool measuredCaret = !anchor.isFromPreviousCharacter && anchor.rect.size.width != 0;
    const CGFloat gap = measuredCaret ? settings.inlinePanelCaretGap : settings.inlinePanelZeroWidthCaretGap;
    const CGFloat edgeX = anchor.isRTL ? anchorOnScreen.minX() - gap : anchorOnScreen.maxX() + gap;
    const CGFloat x = edgeX - insets.anchorOffset;

    const std::optional<ScreenFrames> screen = screenFramesContainingPoint(middle(anchorOnScreen), screens.screens);
    bool above = false;
    if (screen) {
        const CGRect& visible = screen->visibleFrame;
        const CGFloat roomAbove = visible.maxY() - anchorOnScreen.maxY();
        const CGFloat roomBelow = anchorOnScreen.minY() - visible.minY();
        const CGFloat need = height - 2 * s >= 0 ? height - 2 * s + g : g;
        if (roomBelow >= need) {
            above = false;
        } else if (roomAbove >= need) {
            above = true;
        } else {
            above = roomAbove > roomBelow;
        }
    }
    const CGFloat y = above ? anchorOnScreen.maxY() + g - s : anchorOnScreen.minY() - g + s - height;

    CGRect panel{x, y, width, height};
    if (screen) panel = clampInsetIntoFrame(panel, s, screen->visibleFrame);
    panel.origin = {roundHalfAwayFromZero(panel.origin.x), roundHalfAwayFromZero(panel.origin.y)};
    const CGRect window = cutToScreen(panel.insetBy(-kWindowOutset, -kWindowOutset), screen);
    if (!isUsableOverlayRect(window)) return std::nullopt;

    InlinePanelPlacement placement;
    placement.windowFrame = window;
    placement.panelFrame = panel;
    placement.panelFrameInWindow = {panel.minX() - window.minX(), window.maxY() - panel.maxY(), width, height};
    placement.above = above;
    return placement;
}

std::optional<PickerPlacement> placePicker(const PlacementCaret& anchor, CGSize pickerSize,
                                           const PlacementScreens& screens, const OverlayPlacementSettings& settings) {
    if (!hasArea(pickerSize) || !isUsableOverlayRect(anchor.rect)) return std::nullopt;
    const CGRect anchorOnScreen = placementScreenRect(anchor.rect, anchor.isFlipped);
    const CGFloat width = pickerSize.width, height = pickerSize.height;

    CGFloat tailX = 0;
    if (!anchor.isFromPreviousCharacter) {
        tailX = anchorOnScreen.midX() + (anchor.rect.size.width != 0 ? settings.pickerTailCaretOffset
                                                                     : settings.pickerTailZeroWidthCaretOffset);
    } else {
        tailX =
            (anchor.isRTL ? anchorOnScreen.minX() : anchorOnScreen.maxX()) + settings.pickerTailZeroWidthCaretOffset;
    }

    const std::optional<ScreenFrames> screen = screenFramesContainingPoint(middle(anchorOnScreen), screens.screens);
    bool above = true;
    if (screen) {
        const CGRect& visible = screen->visibleFrame;
        const CGFloat roomAbove = visible.maxY() - anchorOnScreen.maxY();
        const CGFloat roomBelow = anchorOnScreen.minY() - visible.minY();
        // A picker shorter than its margins only needs the gap to the caret.
        const CGFloat need =
            height - 2 * kPickerInset >= 0 ? height - 2 * kPickerInset + kPickerCaretGap : kPickerCaretGap;
        if (roomAbove >= need) {
            above = true;
        } else if (roomBelow >= need) {
            above = false;
        } else {
            above = roomAbove >= roomBelow;
        }
    }
    const CGFloat y = above ? anchorOnScreen.maxY() + kPickerCaretGap - kPickerInset
                            : anchorOnScreen.minY() - kPickerCaretGap + kPickerInset - height;

    CGRect picker{tailX - width / 2, y, width, height};
    if (screen) picker = clampInsetIntoFrame(picker, kPickerInset, screen->visibleFrame);
    picker.origin = {roundHalfAwayFromZero(picker.origin.x), roundHalfAwayFromZero(picker.origin.y)};
    const CGRect window = cutToScreen(picker.insetBy(-kWindowOutset, -kWindowOutset), screen);
    if (!isUsableOverlayRect(window)) return std::nullopt;

    PickerPlacement placement;
    placement.windowFrame = window;
    placement.pickerFrame = picker;
    placement.pickerFrameInWindow = {picker.minX() - window.minX(), window.maxY() - picker.maxY(), width, height};
    placement.tailEdge = above ? SuggestionsPickerGeometry::TailEdge::bottom : SuggestionsPickerGeometry::TailEdge::top;
    placement.tailXPosition = tailX - picker.minX();
    return placement;
}

CGPoint tableAnchorPoint(const PlacementCaret& caret) {
    const CGRect onScreen = placementScreenRect(caret.rect, caret.isFlipped);
    return {caret.isRTL ? onScreen.minX() : onScreen.maxX(), onScreen.maxY()};
}

void showOverlayWindow(NSWindow& window, const CGRect& frame) {
    if (!(window.frame() == frame && window.isVisible())) window.setFrame(frame, false);
    const NSWindow::Level level = OverlaySettings::windowLevel();
    if (window.level() != level) window.setLevel(level);
    window.orderFrontRegardless();
}

bool showSingleCompletion(
    CompletionOverlayManager& overlay, const SingleCompletionPlacementInput& input,
    SingleCompletionOverlayViewController::Completion completion,
    const std::function<std::optional<BackdropPlacement>(const SingleCompletionPlacement&)>& backdrop) {
    SingleCompletionPlacementInput placed = input;
    placed.strikethroughScreenRect =
        completion.autocorrect ? completion.autocorrect->strikethroughScreenRect : std::nullopt;
    const std::optional<SingleCompletionPlacement> placement =
        placeSingleCompletion(placed, PlacementScreens::current(), OverlayPlacementSettings::current());
    if (!placement) {
        logUnplaced("single completion", input.caret.rect);
        overlay.hideSuggestionWindows(std::nullopt);
        return false;
    }
    if (!overlay.singleCompletionOverlayWindow)
        overlay.singleCompletionOverlayWindow =
            std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    SingleCompletionOverlayWindow& window = *overlay.singleCompletionOverlayWindow;
    showOverlayWindow(window, placement->windowFrame);

    completion.headIndent = placement->headIndent;
    completion.tailIndent = placement->tailIndent;
    completion.firstLineHeadIndent = placement->firstLineHeadIndent;
    completion.yOffset = placement->topOffset;
    completion.truncatesTail = placement->truncatesTail;
    completion.isRTL = input.caret.isRTL;
    if (completion.autocorrect) {
        completion.autocorrect->headIndent = placement->strikethroughHeadIndent;
        completion.autocorrect->strikethroughWidth = placement->strikethroughWidth;
    }
    if (backdrop) completion.backdropConfiguration = backdrop(*placement);
    Log::log(LogLevel::debug, [&] {
        return "placement: single completion at " + rectText(placement->windowFrame) + " flags " +
               std::to_string(placement->textLayout.flags);
    });
    window.overlayViewController->showCompletion(completion);
    return true;
}

bool showInlinePanel(CompletionOverlayManager& overlay, const PlacementCaret& anchor,
                     const InlinePanelContent& content) {
    if (!overlay.inlineSuggestionsOverlayWindow)
        overlay.inlineSuggestionsOverlayWindow =
            std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    InlineSuggestionsOverlayWindow& window = *overlay.inlineSuggestionsOverlayWindow;
    InlineSuggestionsOverlayViewController& controller = *window.overlayViewController;

    CGSize size;
    if (content.emojiRows) {
        if (content.emojiRows->empty()) {
            overlay.hideInlineSuggestions();
            return false;
        }
        controller.wordAlternativesView->setEmojiRows(*content.emojiRows);
        controller.activePanel = controller.wordAlternativesView;
        size = controller.wordAlternativesView->fittingSize();
    } else {
        size = controller.showSuggestions(content.suggestions, content.hasSecondaryText, content.typedPrefix,
                                          content.listFont, anchor.isRTL, content.autocorrect);
    }

    InlinePanelInsets insets;
    if (const std::shared_ptr<CursorAnchoredInlinePanel>& panel = controller.activePanel) {
        insets.cursorGap = panel->cursorGap();
        insets.shadowInset = panel->shadowInset();
        insets.anchorOffset = anchor.isRTL ? panel->caretAnchorOffset() : panel->textLeadingInset();
    }
    const std::optional<InlinePanelPlacement> placement =
        placeInlinePanel(anchor, size, insets, PlacementScreens::current(), OverlayPlacementSettings::current());
    if (!placement) {
        if (hasArea(size)) logUnplaced("inline panel", anchor.rect);
        overlay.hideInlineSuggestions();
        return false;
    }
    showOverlayWindow(window, placement->windowFrame);
    controller.layoutActivePanel(placement->panelFrameInWindow);
    Log::log(LogLevel::debug, [&] {
        return "placement: inline panel at " + rectText(placement->panelFrame) +
               (placement->above ? " above" : " below");
    });
    return true;
}

bool showPicker(CompletionOverlayManager& overlay, const PlacementCaret& anchor, std::vector<std::string> suggestions,
                SuggestionsPickerGeometry::Style style) {
    if (!overlay.secondarySuggestionsOverlayWindow)
        overlay.secondarySuggestionsOverlayWindow =
            std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    SecondarySuggestionsOverlayWindow& window = *overlay.secondarySuggestionsOverlayWindow;
    const CGSize size = window.overlayViewController->setSuggestions(std::move(suggestions), style);
    const std::optional<PickerPlacement> placement =
        placePicker(anchor, size, PlacementScreens::current(), OverlayPlacementSettings::current());
    if (!placement) {
        if (hasArea(size)) logUnplaced("picker", anchor.rect);
        overlay.hideSecondarySuggestions();
        return false;
    }
    showOverlayWindow(window, placement->windowFrame);
    SuggestionsPickerView& picker = *window.overlayViewController->suggestionsPickerView;
    picker.setTailEdge(placement->tailEdge);
    picker.setFrame(placement->pickerFrameInWindow);
    picker.setTailXPosition(placement->tailXPosition);
    picker.setNeedsDisplay(true);
    picker.setHidden(false);
    Log::log(LogLevel::debug, [&] { return "placement: picker at " + rectText(placement->pickerFrame); });
    return true;
}

bool showSuggestionsTable(CompletionOverlayManager& overlay, const PlacementCaret& caret,
                          std::vector<std::string> texts) {
    if (!overlay.suggestionsTableViewController)
        overlay.suggestionsTableViewController = SuggestionsTableViewController::make();
    if (!overlay.suggestionsTableViewController) return false;
    if (!overlay.suggestionsOverlayWindow)
        overlay.suggestionsOverlayWindow =
            std::make_shared<SuggestionsOverlayWindow>(overlay.suggestionsTableViewController->view(), std::nullopt,
                                                       SuggestionsOverlayWindow::AnimationBehavior::none);
    SuggestionsOverlayWindow& window = *overlay.suggestionsOverlayWindow;
    const CGPoint anchor = tableAnchorPoint(caret);
    window.keepWindowHorizontallyOnScreen(caret.isRTL, anchor.x, anchor.y);
    overlay.suggestionsTableViewController->suggestions = std::move(texts);
    overlay.suggestionsTableViewController->tableView()->reloadData();
    const NSWindow::Level level = OverlaySettings::windowLevel();
    if (window.level() != level) window.setLevel(level);
    window.orderFrontRegardless();
    Log::log(LogLevel::debug, [&] { return "placement: table at " + rectText(window.frame()); });
    return true;
}

}  // namespace quillet
