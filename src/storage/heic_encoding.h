// Compact HEIC data of a window image, for the typing history's screenshots and the screen
// context.
#pragma once

#include <optional>

#include "foundation/bytes.h"

namespace quillet {

class CGImage;

// The image as HEIC at a lossy compression quality between 0 and 1; none (never empty data)
// when this machine cannot write HEIC or the encoding fails.
std::optional<Bytes> encodeImageAsHEIC(const CGImage& image, double compressionQuality);

}  // namespace quillet
