#include "storage/heic_encoding.h"

#include <memory>

#include "platform/appkit/image_io.h"

namespace quillet {

std::optional<Bytes> encodeImageAsHEIC(const CGImage& image, double compressionQuality) {
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypeHEIC, 1);
    if (!destination) return std::nullopt;
    PropertyList::Dictionary properties{{kCGImageDestinationLossyCompressionQuality, PropertyList(compressionQuality)}};
    CGImageDestinationAddImage(destination, image, &properties);
    if (!CGImageDestinationFinalize(destination)) return std::nullopt;
    return std::move(*data);
}

}  // namespace quillet
