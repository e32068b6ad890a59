/*
 * Tests HEIC encoding by running the real encoder and reading the result back with libheif, along
 * with the rules for refusing destinations and pixel layouts. gradient makes repeatable pictures,
 * encode takes one through create, add and finalise, and decodedSize reads the outcome. Tests that
 * need an encoder use the ImageIOTest fixture and are skipped without one; the other two run on
 * any machine.
 */
#include "platform/appkit/image_io.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

namespace quillet {
namespace {

// Red ramps across, green ramps down and blue is noise from a generator seeded by the caller, so
// equal arguments give equal pixels. Neither side may be zero, since the result of make is
// dereferenced unchecked.
CGImage gradient(std::size_t width, std::size_t height, CGImageAlphaInfo alpha, std::uint32_t seed = 0) {
    Bytes pixels(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(y * width + x) * 4];
            seed = seed * 1103515245u + 12345u;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(seed >> 24);
            // Alpha stays within 128 to 255, never 0, so premultiplied colours survive and
            // fillHeifImage's division by alpha is exercised.
            p[3] = alpha == CGImageAlphaInfo::noneSkipLast ? 255 : static_cast<std::uint8_t>(128 + x % 128);
            if (alpha == CGImageAlphaInfo::premultipliedLast) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * p[3] / 255);
            }
        }
    }
    return *CGImage::make(width, height, width * 4, std::move(pixels), alpha);
}

std::optional<Bytes> encode(const CGImage& image, double quality) {
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypeHEIC, 1);
    if (!destination) return std::nullopt;
    PropertyList::Dictionary properties{{kCGImageDestinationLossyCompressionQuality, PropertyList(quality)}};
    CGImageDestinationAddImage(destination, image, &properties);
    if (!CGImageDestinationFinalize(destination)) return std::nullopt;
    return *data;
}

// Width and height of the primary image, read back with libheif.
std::pair<int, int> decodedSize(const Bytes& data) {
    // The context reads straight from data, which must therefore stay alive until the context is
    // freed. A failed read returns {0, 0}, which matches no real image.
    heif_context* context = heif_context_alloc();
    std::pair<int, int> size{0, 0};
    if (heif_context_read_from_memory_without_copy(context, data.data(), data.size(), nullptr).code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
            size = {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
            heif_image_handle_release(handle);
        }
    }
    heif_context_free(context);
    return size;
}

class ImageIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CGImageDestinationSupportsType(kUTTypeHEIC)) GTEST_SKIP() << "no HEVC encoder on this machine";
    }
};

TEST_F(ImageIOTest, EncodesHeicThatReadsBackAtItsSize) {
    // The three layouts take the RGB, the divided-by-alpha and the straight RGBA path of
    // fillHeifImage. With odd sides, padding added by the encoder would show up as a wrong size.
    for (auto alpha : {CGImageAlphaInfo::noneSkipLast, CGImageAlphaInfo::premultipliedLast, CGImageAlphaInfo::last}) {
        auto data = encode(gradient(33, 17, alpha), 0.8);
        ASSERT_TRUE(data);
        ASSERT_GT(data->size(), 12u);
        // Bytes 0 to 3 hold the length of the first box; its type and brand follow.
        EXPECT_EQ(std::string(data->begin() + 4, data->begin() + 12), "ftypheic");
        EXPECT_EQ(decodedSize(*data), (std::pair<int, int>{33, 17}));
    }
}

TEST_F(ImageIOTest, LowerQualityMakesSmallerFiles) {
    // Noise compresses poorly, which leaves the lower quality plenty of bytes to save.
    const CGImage noisy = gradient(64, 64, CGImageAlphaInfo::noneSkipLast, 7);
    auto high = encode(noisy, 1.0), low = encode(noisy, 0.1);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size(), high->size());
}

TEST_F(ImageIOTest, ADestinationWritesOnlyWhatItAnnounced) {
    const CGImage image = gradient(8, 8, CGImageAlphaInfo::noneSkipLast);
    auto data = std::make_shared<Bytes>();
    // The three destinations share data, so it must still be empty after the two refusals and
    // before the one success.
    auto empty = CGImageDestinationCreateWithData(data, kUTTypeHEIC, 1);
    EXPECT_FALSE(CGImageDestinationFinalize(empty));  // no image added

    auto tooMany = CGImageDestinationCreateWithData(data, kUTTypeHEIC, 1);
    CGImageDestinationAddImage(tooMany, image);
    CGImageDestinationAddImage(tooMany, image);
    EXPECT_FALSE(CGImageDestinationFinalize(tooMany));
    EXPECT_TRUE(data->empty());

    auto once = CGImageDestinationCreateWithData(data, kUTTypeHEIC, 1);
    CGImageDestinationAddImage(once, image);
    EXPECT_TRUE(CGImageDestinationFinalize(once));
    // A second success would append the picture to data twice.
    EXPECT_FALSE(CGImageDestinationFinalize(once));
}

TEST(ImageIOTypesTest, TypesThatCannotBeWrittenGiveNoDestination) {
    auto data = std::make_shared<Bytes>();
    EXPECT_EQ(CGImageDestinationCreateWithData(data, "public.jpeg", 1), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(data, kUTTypeHEIC, 0), nullptr);
    EXPECT_EQ(CGImageDestinationCreateWithData(nullptr, kUTTypeHEIC, 1), nullptr);
    EXPECT_FALSE(CGImageDestinationFinalize(nullptr));
}

TEST(CGImageTest, RejectsLayoutsThatDoNotFit) {
    EXPECT_FALSE(CGImage::make(0, 1, 4, Bytes(4)));
    EXPECT_FALSE(CGImage::make(2, 2, 7, Bytes(16)));  // row shorter than its pixels
    EXPECT_FALSE(CGImage::make(2, 2, 8, Bytes(15)));  // too few bytes
    EXPECT_FALSE(CGImage::make(1, 1, 4, Bytes(4), CGImageAlphaInfo::first));
    // Two pixels need 8 bytes; the 4 left over are row padding, which is allowed and kept in
    // bytesPerRow.
    auto image = CGImage::make(2, 1, 12, Bytes(12));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bytesPerRow(), 12u);
    EXPECT_EQ(image->bitsPerPixel(), 32u);
}

}  // namespace
}  // namespace quillet
