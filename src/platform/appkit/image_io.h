// ImageIO's image destinations: encoding images into a data buffer by uniform type
// identifier. PNG goes through Qt's writer, HEIC through libheif's HEVC encoder.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "foundation/bytes.h"
#include "platform/appkit/cg_image.h"
#include "platform/property_list.h"

namespace quillet {

inline constexpr const char* kUTTypeHEIC = "public.heic";
inline constexpr const char* kUTTypePNG = "public.png";
// Property of an added image: the lossy compression quality, a number from 0 to 1.
inline constexpr const char* kCGImageDestinationLossyCompressionQuality = "kCGImageDestinationLossyCompressionQuality";

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

// A destination that writes `count` images of `type` into `data` when finalised; null for a
// type this machine cannot write (HEIC without an HEVC encoder).
CGImageDestinationRef CGImageDestinationCreateWithData(std::shared_ptr<Bytes> data, std::string_view type,
                                                       std::size_t count,
                                                       const PropertyList::Dictionary* options = nullptr);

void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImage& image,
                                const PropertyList::Dictionary* properties = nullptr);

// Encodes what was added and writes it to the data; false when anything failed (then the
// data is left as it was).
bool CGImageDestinationFinalize(const CGImageDestinationRef& destination);

// Whether this machine can write the type (here: HEIC when an HEVC encoder is present).
bool CGImageDestinationSupportsType(std::string_view type);

// Whether an HEVC encoder is present: libheif's answer unless another lookup is installed, so
// that a test can take the path of a machine without one. Installing none puts libheif's
// back; returns the lookup installed before (none: libheif's).
using HEVCEncoderLookup = std::function<bool()>;
HEVCEncoderLookup installHEVCEncoderLookup(HEVCEncoderLookup lookup);

}  // namespace quillet
