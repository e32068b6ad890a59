// Where the display routine puts the four suggestion surfaces beside the caret: the
// single-completion window, the inline panel, the picker with its tail and the table. The
// place* functions are pure geometry over the screens, the caret, the field frame and the
// surface's size (AppKit coordinates, y up), so that they are tested without windows; the
// show* functions apply a placement to the overlay manager's windows on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "overlays/screen_geometry.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "overlays/word_alternatives_list_view.h"
#include "platform/geometry.h"

namespace quillet {

class CompletionOverlayManager;
class NSWindow;

// The gaps and offsets of the placement; the gaps and offsets observed at the moment of use,
// the two paragraph maxima read once.
struct OverlayPlacementSettings {
    CGFloat singleCompletionCaretGap = 0.0;
    CGFloat singleCompletionZeroWidthCaretGap = 1.0;
    CGFloat inlinePanelCaretGap = 0.0;
    CGFloat inlinePanelZeroWidthCaretGap = 1.0;
    CGFloat pickerTailCaretOffset = 0.0;
    CGFloat pickerTailZeroWidthCaretOffset = 0.5;
    CGFloat maximumParagraphHeadIndent = 50.0;
    CGFloat maximumParagraphTailIndent = 30.0;

    static OverlayPlacementSettings current();
};

// The screens, primary first, and the main one (the fallback when none meets the field).
struct PlacementScreens {
    std::vector<ScreenFrames> screens;
    std::optional<ScreenFrames> mainScreen;

    static PlacementScreens current();
};

// To the nearest integer, halves away from zero.
CGFloat roundHalfAwayFromZero(CGFloat value);

// An accessibility rectangle in screen coordinates: through NSScreen::flipped when it is
// flipped, as it is otherwise.
CGRect placementScreenRect(const CGRect& rect, bool isFlipped);

// The caret (or a list's anchor) as the display request delivers it.
struct PlacementCaret {
    CGRect rect;  // as delivered, flipped or not
    bool isFlipped = false;
    bool isFromPreviousCharacter = false;
    bool isRTL = false;
};

// What the single-completion view is told about the field, relative to the window frame.
struct SingleCompletionTextLayout {
    static constexpr std::uint32_t nearEdgeFlag = 0x1;
    static constexpr std::uint32_t rightToLeftFlag = 0x100;
    static constexpr std::uint32_t visibleTextAfterCaretFlag = 0x10000;
    static constexpr std::uint32_t notAtEndOfLineFlag = 0x1000000;

    CGFloat fieldLeadingX = 0;
    CGFloat fieldTrailingX = 0;
    CGFloat fieldTop = 0;
    CGFloat caretHeight = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const SingleCompletionTextLayout&, const SingleCompletionTextLayout&) = default;
};

struct SingleCompletionPlacementInput {
    PlacementCaret caret;
    CGRect fieldFrame;                               // the request's visible field frame
    std::optional<CGRect> beginningOfParagraphRect;  // as delivered
    bool isSingleLineField = false;
    bool caretLineIsRightToLeft = false;    // of the text's last line
    CGFloat lineHeight = 0;                 // of the field font
    std::optional<CGFloat> verticalOffset;  // the override or the aligned offset
    bool textAfterCaretHasVisibleText = false;
    bool isAtEndOfLine = true;
    std::optional<CGRect> strikethroughScreenRect;  // of the autocorrection display
};

struct SingleCompletionPlacement {
    bool nearEdge = false;
    CGRect windowFrame;
    CGFloat firstLineHeadIndent = 0;
    CGFloat topOffset = 0;
    std::optional<CGFloat> headIndent;
    std::optional<CGFloat> tailIndent;
    bool truncatesTail = false;  // one line cut at its tail instead of wrapping
    SingleCompletionTextLayout textLayout;
    // The autocorrection's strike, relative to the window, when it has a screen rectangle.
    std::optional<CGFloat> strikethroughHeadIndent;
    std::optional<CGFloat> strikethroughWidth;
    friend bool operator==(const SingleCompletionPlacement&, const SingleCompletionPlacement&) = default;
};

// None when the window frame is not usable: the suggestion windows are then hidden.
std::optional<SingleCompletionPlacement> placeSingleCompletion(const SingleCompletionPlacementInput& input,
                                                               const PlacementScreens& screens,
                                                               const OverlayPlacementSettings& settings);

// The active panel's measures (all 0 without one); anchorOffset is the caret anchor offset for
// right-to-left text and the text leading inset otherwise.
struct InlinePanelInsets {
    CGFloat cursorGap = 0;
    CGFloat shadowInset = 0;
    CGFloat anchorOffset = 0;
};

struct InlinePanelPlacement {
    CGRect windowFrame;
    CGRect panelFrame;          // on the screen
    CGRect panelFrameInWindow;  // in the window's flipped content
    bool above = false;
    friend bool operator==(const InlinePanelPlacement&, const InlinePanelPlacement&) = default;
};

// None for a size without area or an unusable window frame: the inline window is then hidden.
std::optional<InlinePanelPlacement> placeInlinePanel(const PlacementCaret& anchor, CGSize panelSize,
                                                     const InlinePanelInsets& insets, const PlacementScreens& screens,
                                                     const OverlayPlacementSettings& settings);

struct PickerPlacement {
    CGRect windowFrame;
    CGRect pickerFrame;          // on the screen
    CGRect pickerFrameInWindow;  // in the window's flipped content
    SuggestionsPickerGeometry::TailEdge tailEdge = SuggestionsPickerGeometry::TailEdge::bottom;
    CGFloat tailXPosition = 0;  // from the picker's minimum x
    friend bool operator==(const PickerPlacement&, const PickerPlacement&) = default;
};

// None for a size without area or an unusable window frame: the secondary window is then hidden.
std::optional<PickerPlacement> placePicker(const PlacementCaret& anchor, CGSize pickerSize,
                                           const PlacementScreens& screens, const OverlayPlacementSettings& settings);

// The table window's anchor: the caret's leading edge (trailing for left-to-right text) at its
// top, on the screen.
CGPoint tableAnchorPoint(const PlacementCaret& caret);

// ---- Applying a placement to the windows (main thread) ------------------------------------

// Makes the window's frame the frame (without redisplay unless it changes or the window is
// hidden), sets the overlay level when it differs and orders it front.
void showOverlayWindow(NSWindow& window, const CGRect& frame);

// Places and fills the single-completion window; the content fields of completion come from the
// display routine, the geometry fields (and the autocorrection's strike geometry, measured from
// its screen rectangle) from the placement; backdrop, when given, makes the completion's
// backdrop placement from the placement. False, with the suggestion windows hidden, when the
// window frame is not usable.
bool showSingleCompletion(
    CompletionOverlayManager& overlay, const SingleCompletionPlacementInput& input,
    SingleCompletionOverlayViewController::Completion completion,
    const std::function<std::optional<BackdropPlacement>(const SingleCompletionPlacement&)>& backdrop = {});

// A text list for the inline panel, or emoji rows.
struct InlinePanelContent {
    std::vector<std::string> suggestions;
    bool hasSecondaryText = false;
    std::optional<std::string> typedPrefix;
    std::optional<NSFont> listFont;
    std::optional<ADI> autocorrect;
    std::optional<std::vector<EmojiSuggestionRow>> emojiRows;  // set: the rows replace the list
};

// Sizes, places and lays out the inline panel; false when it was hidden instead.
bool showInlinePanel(CompletionOverlayManager& overlay, const PlacementCaret& anchor,
                     const InlinePanelContent& content);

// Sizes and places the picker; false when it was hidden instead.
bool showPicker(CompletionOverlayManager& overlay, const PlacementCaret& anchor, std::vector<std::string> suggestions,
                SuggestionsPickerGeometry::Style style);

// Shows the texts in the table window at the caret; false when no window could be had.
bool showSuggestionsTable(CompletionOverlayManager& overlay, const PlacementCaret& caret,
                          std::vector<std::string> texts);

}  // namespace quillet
