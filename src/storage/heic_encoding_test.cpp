#include "storage/heic_encoding.h"

#include <gtest/gtest.h>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/image_io.h"

namespace quillet {
namespace {

TEST(HeicEncodingTest, GivesDataWhenHeicCanBeWrittenAndNothingOtherwise) {
    auto image = CGImage::make(16, 16, 64, Bytes(16 * 64, 0x80), CGImageAlphaInfo::noneSkipLast);
    ASSERT_TRUE(image);
    auto data = encodeImageAsHEIC(*image, 0.8);
    if (CGImageDestinationSupportsType(kUTTypeHEIC)) {
        ASSERT_TRUE(data);
        EXPECT_FALSE(data->empty());
    } else {
        EXPECT_EQ(data, std::nullopt);  // absent, never empty data
    }
}

TEST(HeicEncodingTest, WithoutAnEncoderThereIsNoData) {
    auto image = CGImage::make(16, 16, 64, Bytes(16 * 64, 0x80), CGImageAlphaInfo::noneSkipLast);
    ASSERT_TRUE(image);
    // The lookup answers as a machine without an HEVC encoder does, whatever this one has.
    auto previous = installHEVCEncoderLookup([] { return false; });
    EXPECT_FALSE(CGImageDestinationSupportsType(kUTTypeHEIC));
    EXPECT_EQ(encodeImageAsHEIC(*image, 0.8), std::nullopt);
    installHEVCEncoderLookup(previous);
    EXPECT_EQ(encodeImageAsHEIC(*image, 0.8).has_value(), CGImageDestinationSupportsType(kUTTypeHEIC));
}

}  // namespace
}  // namespace quillet
