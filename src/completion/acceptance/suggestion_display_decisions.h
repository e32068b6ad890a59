// The display routine's decisions that need no window: where the suggestion goes (at the caret
// or in a list), which listed row accepts which completion, the backdrop's clear zone, the
// struck characters of a correction and the font of lists. Pure functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "completion/acceptance/autocorrection_support.h"
#include "overlays/autocorrect_display_info.h"
#include "overlays/backdrop_shape.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

// Whether a line runs right to left: the first strong-direction scalar among its last 64
// decides (false without one).
bool isRightToLeftLine(std::string_view text);

// The switches and facts that decide whether the suggestion moves from the caret into a list.
struct SecondaryTextInputs {
    CGRect caretRect{};
    std::optional<CGRect> paragraphStartRect;  // the paragraph's first character; ignored when unusable
    CGRect fieldFrame{};
    bool isRTL = false;
    bool isAtEndOfLine = true;
    bool isMixedBiDiLine = false;
    bool nearEdge = false;  // the caret is close to a single-line field's trailing edge
    bool isInRightToLeftApplicationSet = false;
    bool whenNotAtLineEnd = true;
    bool forMixedDirectionLines = true;
    bool whenCaretPrecedesParagraph = true;
    bool forAllRightToLeftFields = false;
};

struct SecondaryTextDecision {
    bool useSecondaryText = false;
    // The caret stands before the paragraph's first character on its line (the setting aside).
    bool caretPrecedesParagraph = false;
    // When the list is anchored at the field's edge rather than the caret: that edge's x.
    std::optional<CGFloat> fieldEdgeAnchorX;
};

// Not for emoji results, which never get a secondary text.
SecondaryTextDecision decideSecondaryText(const SecondaryTextInputs& in);

// The rows of a list and, for each, the index of the completion it shows: completions without
// text get no row, so a row's number and its completion's index can differ.
struct ListRows {
    std::vector<std::string> texts;
    std::vector<std::size_t> completionIndices;
};
ListRows listRowsOfCompletions(const std::vector<std::string>& completionTexts);

// Whether " … " goes between the suggestion and the following text: the caret's line holds
// more after the caret than the text handed over.
bool ellipsisBeforeFollowingText(std::string_view textAfterCursor, const std::optional<std::string>& followingText);

// The single-completion backdrop's placement: the field's frame F (AppKit coordinates) in the
// flipped coordinates of the window W. None when F cannot be placed or is empty.
std::optional<BackdropPlacement> backdropPlacementForDisplay(const CGRect& fieldFrame, const CGRect& windowFrame,
                                                             CGFloat caretHeight, bool nearEdge, bool isRTL);

// The struck characters of a correction, in UTF-16 units: how far the first one lies before the
// caret and how many are in the field. None when nothing can be measured.
struct StrikeSpan {
    std::int64_t back = 0;
    std::int64_t count = 0;
    friend bool operator==(const StrikeSpan&, const StrikeSpan&) = default;
};
std::optional<StrikeSpan> strikeSpan(const ACS::ACR& correction, const ADI& info);

// The field font as drawn: a face the field reports that no registered face matches becomes the
// system font of its size.
NSFont usableFieldFont(const NSFont& font);
// The font of lists: the field font, no larger than the maximum.
NSFont listFontFor(const NSFont& fieldFont, CGFloat maximumPointSize);

// Whether the text's last character has a whole-number value (a digit of any script).
bool endsWithWholeNumber(std::string_view text);

}  // namespace quillet
