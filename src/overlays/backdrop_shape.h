// The shape of the backdrop under a completion, worked out from the text's line fragments: a
// rounded box around one line, or a box over several lines with a notch at the top where the
// first line starts indented and one at the bottom where the last line ends early. Pure
// geometry in the text's own coordinates (origin at the text origin, y down).
#pragma once

#include <optional>
#include <vector>

#include "overlays/backdrop_views.h"
#include "platform/appkit/cg_path.h"
#include "platform/geometry.h"

namespace quillet {

// Where the completion needs a backdrop, from the routine that shows it; in the text view's
// flipped coordinates.
struct BackdropPlacement {
    CGFloat clearZoneLeadingX = 0;   // not read by the backdrop
    CGFloat clearZoneTrailingX = 0;  // first-line-only: only the part beyond it is backed
    CGFloat clearZoneBottomY = 0;    // overflow lines: only lines reaching below it (less 2)
    CGFloat minimumLineHeight = 0;   // no line counts lower
    bool firstLineOnly = false;
    bool isRightToLeft = false;
    bool coversAllLines = false;
    bool coversFirstLine = false;  // the caret's line may get a backdrop of its own
    friend bool operator==(const BackdropPlacement&, const BackdropPlacement&) = default;
};

// One laid-out line: its full box and the part its glyphs use.
struct BackdropLine {
    CGRect rect;
    CGRect usedRect;
};

struct BackdropShape {
    CGRect box;                     // text coordinates
    std::optional<CGPath> outline;  // box coordinates (origin top left, y down)
    std::optional<BackdropBand> firstBand;
    std::optional<BackdropBand> lastBand;
    bool isRightToLeft = false;
    std::optional<CGFloat> firstLineHeight;
    bool coversFirstLine = false;
};

// The shape for the lines (in order) of a text laid out at the container's width, with the text
// drawn textY below the container's top; none when nothing needs a backdrop.
std::optional<BackdropShape> backdropShape(const std::vector<BackdropLine>& lines, const BackdropPlacement& placement,
                                           CGFloat containerWidth, CGFloat textY);

// A notch cut out of a corner of the box: its width and the height of the band it takes.
struct BackdropNotch {
    CGFloat width = 0;
    CGFloat bandHeight = 0;
};

// The outline of a width × height box (y down) with a notch at the top leading corner and/or
// the bottom trailing corner; convex corners rounded (up to 4 points) except where the
// trailing edge meets the bottom notch, inner corners square. Mirrored for right-to-left.
CGPath notchedOutline(CGFloat width, CGFloat height, std::optional<BackdropNotch> top,
                      std::optional<BackdropNotch> bottom, bool rightToLeft);

}  // namespace quillet
