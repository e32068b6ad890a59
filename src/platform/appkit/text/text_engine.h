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

    // One line of several runs, each in its own face and size, set as one bidirectional line
    // in the paragraph's direction by Unicode's rules: the text is cut where the run or the
    // embedding level changes, each piece is measured as offsets() measures it (in the piece's
    // own direction) and the pieces stand left to right in visual order from x = 0. Runs past
    // the text are ignored; text past the runs takes the last run's font.
    struct LineRun {
        std::size_t length = 0;
        FontFace face;
        CGFloat pointSize = 0;
    };
    struct LinePiece {
        std::size_t start = 0;  // UTF-16 units of the line
        std::size_t length = 0;
        std::size_t run = 0;  // index into the runs
        bool rightToLeft = false;
        CGFloat x = 0;  // the piece's left edge
        CGFloat width = 0;
    };
    struct LineLayout {
        std::vector<LinePiece> pieces;  // left to right
        // Per unit: the caret's x before it (its leading edge) and its other edge; the end's
        // caret follows the last unit's trailing edge.
        std::vector<CGFloat> leading;
        std::vector<CGFloat> trailing;
        CGFloat width = 0;
    };
    // None when no run's font can be had (or there are no runs for a non-empty text).
    static std::optional<LineLayout> layOutLine(std::u16string_view text, const std::vector<LineRun>& runs,
                                                bool rightToLeft);
    // A paragraph's direction from its first strong letter; left to right without one.
    static bool isRightToLeftParagraph(std::u16string_view text);
    // offsets() with the line's direction fixed (none: from its first strong letter).
    static std::optional<std::vector<CGFloat>> offsets(std::u16string_view text, const FontFace& face,
                                                       CGFloat pointSize, std::optional<bool> rightToLeft);

    // The faces a font file holds, for the registry: empty when it does not read as a font.
    struct NamedFace {
        FontFace face;
        std::string family;
        std::string postScriptName;
    };
    static std::vector<NamedFace> facesOfFile(const std::string& file);
};

}  // namespace quillet
