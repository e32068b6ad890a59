// The text engine's drawing side, for appkit's own drawing code: a painter is Qt's, so this
// header stays inside the layer's .cpp files; everything else draws text through CGContext.
#pragma once

#include <optional>
#include <string_view>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/geometry.h"

class QPainter;

namespace quillet::detail {

// What a painted line took, in the painter's units: its advance and its extent above and
// below the baseline. All 0 when nothing was painted.
struct PaintedLine {
    CGFloat advance = 0;
    CGFloat ascent = 0;
    CGFloat descent = 0;
};

// Paints one unbroken line left to right, its baseline's start at the painter's origin, in the
// face at pointSize units of the painter's coordinates, with y down. Glyphs stand at the x
// TextEngine::offsets gives (with the direction fixed when one is given). Nothing is painted
// when the font cannot be had.
PaintedLine paintTextLine(QPainter& painter, std::u16string_view text, const FontFace& face, CGFloat pointSize,
                          const CGColor& color, std::optional<bool> rightToLeft = std::nullopt);

}  // namespace quillet::detail
