// Reads a PNG file into premultiplied RGBA pixels; none when it is missing or not a PNG.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/cg_image.h"

namespace quillet {

std::optional<CGImage> decodePNGFile(const std::string& path);

}  // namespace quillet
