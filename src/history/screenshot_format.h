// How the typing history and the screenshot debug dump encode window images, stored as its
// raw value; any other stored text reads as absent.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "preferences/user_defaults_object_type.h"

namespace quillet {

enum class ScreenshotFormat { png, heic };

template <>
struct UserDefaultsRawRepresentable<ScreenshotFormat> {
    static constexpr std::array rawValues{std::pair{ScreenshotFormat::png, "png"},
                                          std::pair{ScreenshotFormat::heic, "heic"}};
};

// The file extension of the format, which is also its raw value.
constexpr std::string_view fileExtension(ScreenshotFormat format) {
    return format == ScreenshotFormat::png ? "png" : "heic";
}

}  // namespace quillet
