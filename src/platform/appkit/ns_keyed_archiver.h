// Keyed archives of fonts, font descriptors and colours: the property lists ("$archiver",
// "$objects", "$top") in which other applications store them in their settings. The
// unarchiver reads one class at a time, the one it is asked for; any other class, or any
// other shape, is no object. The archiver writes the form the unarchiver reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "foundation/bytes.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"

namespace quillet {

class NSKeyedUnarchiver {
public:
    // unarchivedObject(ofClass:from:) for each of the three classes; either property-list form.
    static std::optional<NSFont> unarchivedFont(std::span<const std::uint8_t> data);
    static std::optional<NSFontDescriptor> unarchivedFontDescriptor(std::span<const std::uint8_t> data);
    static std::optional<NSColor> unarchivedColor(std::span<const std::uint8_t> data);
};

class NSKeyedArchiver {
public:
    // Binary property lists, as the platform writes them.
    static Bytes archivedData(const NSFont& font);
    static Bytes archivedData(const NSFontDescriptor& descriptor);
    static Bytes archivedData(const NSColor& color);
};

}  // namespace quillet
