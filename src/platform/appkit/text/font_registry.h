// FontRegistry: which pinned font file serves a font name. The process knows the families of
// Debian's DejaVu fonts (the system font is DejaVu Sans, its bold weights DejaVu Sans Bold,
// the monospaced one DejaVu Sans Mono) by family and PostScript name, and a short table of
// the platform's names that programs ask for; other names resolve to nothing. Metrics come
// from the font files, the same on every machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct FontFace {
    std::string family;  // "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"
    bool bold = false;
    std::string file;  // the pinned file of that family and weight

    friend bool operator==(const FontFace&, const FontFace&) = default;
};

class FontRegistry {
public:
    FontRegistry() = delete;

    // Names compare without regard to letter case, as the platform's font lookup does.
    static std::optional<FontFace> resolve(std::string_view fontName);
    static FontFace systemFont(bool bold = false);
    static FontFace monospacedSystemFont(bool bold = false);
};

}  // namespace quillet
