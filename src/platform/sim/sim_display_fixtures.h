// Desktops for placing suggestions beside the caret: a second screen beside the primary at
// another scale, fields near a screen edge, a wrapped paragraph whose start lies on an earlier
// line, and a line that mixes writing directions. The fields use the Grid metric at 13 points
// (cells 7.8 wide, lines 16.25 high). Frames of windows and fields are top-left coordinates.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

struct DisplayFixtures {
    // The default primary (1440 x 900 at scale 2, menu bar 24) and a 1920 x 1080 screen at
    // scale 1 with no menu bar, their bottom edges level: right of the primary (x 1440 ...
    // 3360) or left of it (x -1920 ... 0).
    static std::vector<ScreenSpec> secondScreenRightOfPrimary();
    static std::vector<ScreenSpec> secondScreenLeftOfPrimary();

    // A one-line text field 300 x 22 whose right edge is 20 points left of screenMaxX (a
    // screen's right edge), in a window of its own, holding the text with the caret at its end.
    static SimElement& addSingleLineFieldNearRightEdge(SimApp& app, CGFloat screenMaxX, const std::string& text);
    // A 400-point-wide text area whose last paragraph, indented by two spaces after a line
    // break, wraps: the caret at the end is on a later line than the paragraph's start.
    static SimElement& addWrappedParagraphArea(SimApp& app, CGPoint origin);
    // Hebrew words with a Latin name in the middle, typed in a right-to-left field.
    static const std::string& mixedDirectionLine();
    static const std::string& wrappedParagraphText();
};

}  // namespace quillet::sim
