// The text engine's drawing side, for appkit's own drawing code: a painter is Qt's, so this
// header stays inside the layer's .cpp files; everything else draws text through CGContext.
#pragma once

#include <string_view>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/geometry.h"

class QPainter;

namespace quillet::detail {

// Draws one unbroken line left to right, its baseline's start at the painter's origin, in the
// face at pointSize units of the painter's coordinates, with y down. Glyphs stand at the x
// TextEngine::offsets gives. Returns the line's advance; 0 when the font cannot be had.
CGFloat paintTextLine(QPainter& painter, std::u16string_view text, const FontFace& face, CGFloat pointSize,
                      const CGColor& color);

}  // namespace quillet::detail
