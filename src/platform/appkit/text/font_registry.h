// FontRegistry: which pinned font file serves a font name. The process knows the families of
// Debian's DejaVu fonts (the system font is DejaVu Sans, its bold weights DejaVu Sans Bold,
// the monospaced one DejaVu Sans Mono) by family and PostScript name, and a short table of
// the platform's names that programs ask for, then the faces of the files the process
// registers for itself (CTFontManagerRegisterFontURLs); other names resolve to nothing. The
// machine's installed fonts are never looked at. Metrics come from the font files, the same
// on every machine. Emoji, which none of those faces has, come from one pinned colour face.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct FontFace {
    std::string family;  // "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"
    bool bold = false;
    std::string file;  // the pinned file of that family and weight
    bool fixedPitch = false;
    bool italic = false;  // an oblique or italic face

    friend bool operator==(const FontFace&, const FontFace&) = default;
};

class FontRegistry {
public:
    FontRegistry() = delete;

    // Names compare without regard to letter case, as the platform's font lookup does.
    static std::optional<FontFace> resolve(std::string_view fontName);
    static FontFace systemFont(bool bold = false);
    static FontFace monospacedSystemFont(bool bold = false);
    // The oblique (or italic) face of a pinned family at the face's weight, from Debian's
    // fonts-dejavu-extra; none for other faces or when the file is not installed.
    static std::optional<FontFace> italicFace(const FontFace& face);

    // The colour emoji face of Debian's fonts-noto-color-emoji, which the text engine draws
    // emoji with whatever the font: none when the file is not installed.
    static std::optional<FontFace> emojiFallback();

    // Adds the faces of a font file for this process, found by their family and PostScript
    // names after the pinned ones; false when it does not read as a font. A file registered
    // before adds nothing again.
    static bool registerFontFile(const std::filesystem::path& file);
    // The files registered so far, in order.
    static std::vector<std::filesystem::path> registeredFiles();
};

}  // namespace quillet
