// TextEngine: text measured in a pinned font (FontRegistry) by Qt's text layout, unhinted,
// in points: what the program's own text and the simulated applications' fields are laid
// out with. Any thread; calls are serialised, since Qt's font machinery is shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/text/font_registry.h"
#include "platform/geometry.h"

namespace quillet {

struct FontMetrics {
    CGFloat ascent = 0;
    CGFloat descent = 0;  // positive, below the baseline
    CGFloat leading = 0;
    CGFloat capHeight = 0;
    CGFloat xHeight = 0;
    // The default line height of a text view: ascent, descent and leading.
    CGFloat lineHeight() const { return ascent + descent + leading; }
};

class TextEngine {
public:
    TextEngine() = delete;

    // Starts Qt's GUI side on the offscreen platform; the thread that calls first becomes Qt's
    // main thread, so the program calls this on its main thread at launch. Later calls, and
    // the measures that start it themselves, do nothing more. False when it cannot start.
    static bool start();

    // Tab stops stand every 28 points, as a text view's default ones do.
    static constexpr CGFloat kTabInterval = 28;

    // None when Qt's text layout cannot start (no font database) or the font's file is missing.
    static std::optional<FontMetrics> metrics(const FontFace& face, CGFloat pointSize);
    // The x of every UTF-16 offset of the text (0 to its length) set on one unbroken line from
    // x = 0, where the line's bidirectional layout places it: right-to-left text runs from the
    // line's width down to 0. Meaningful at grapheme-cluster boundaries.
    static std::optional<std::vector<CGFloat>> offsets(std::u16string_view text, const FontFace& face,
                                                       CGFloat pointSize);

    // The faces a font file holds, for the registry: empty when it does not read as a font.
    struct NamedFace {
        FontFace face;
        std::string family;
        std::string postScriptName;
    };
    static std::vector<NamedFace> facesOfFile(const std::string& file);
};

}  // namespace quillet
