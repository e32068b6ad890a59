// What the overlays draw of a pending autocorrection: the texts and counts of the picture and
// the geometry measured on screen. A leaf with no dependencies beyond the geometry values, so
// that the completion code above the overlays can build it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace quillet {

// How the replaced characters are marked.
enum class ARM { strikethrough, backdrop };

constexpr std::string_view rawValue(ARM mode) { return mode == ARM::strikethrough ? "strikethrough" : "backdrop"; }
// None for a text that names no mode.
constexpr std::optional<ARM> armFromRawValue(std::string_view raw) {
    if (raw == "strikethrough") return ARM::strikethrough;
    if (raw == "backdrop") return ARM::backdrop;
    return std::nullopt;
}

struct ADI {
    // The characters the correction replaces, shown struck through (or under a backdrop).
    std::string strikethroughText;
    // The replacement shown after them.
    std::string correctionText;
    // The untyped end of the corrected word, shown as plain continuation text.
    std::string continuationText;
    // Leading characters of strikethroughText already in the field; never negative.
    std::int64_t visibleStrikethroughCount = 0;
    ARM renderingMode = ARM::strikethrough;
    // Screen rectangle of the replaced characters in the other application.
    std::optional<CGRect> strikethroughScreenRect;
    // From the overlay window's left edge to the left edge of strikethroughScreenRect.
    std::optional<CGFloat> headIndent;
    std::optional<CGFloat> strikethroughWidth;

    friend bool operator==(const ADI&, const ADI&) = default;
};

}  // namespace quillet
