// The images loaded into the process (the dynamic loader's list): the executable first,
// then every shared library, as they were when the list was first asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

std::uint32_t _dyld_image_count();
// The path of image `index`; none for an index out of range or an image without a name.
std::optional<std::string> _dyld_get_image_name(std::uint32_t index);

}  // namespace quillet
