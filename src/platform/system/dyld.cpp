/*
 * Answers image queries from the installed system backend, asking it for the list on every call;
 * an index past the end gives none.
 */
#include "platform/system/dyld.h"

#include "platform/system/system_backend.h"

namespace quillet {

std::uint32_t _dyld_image_count() {
    return static_cast<std::uint32_t>(SystemBackend::installed()->loadedImages().size());
}

std::optional<std::string> _dyld_get_image_name(std::uint32_t index) {
    const auto images = SystemBackend::installed()->loadedImages();
    if (index >= images.size()) return std::nullopt;
    return images[index];
}

}  // namespace quillet
