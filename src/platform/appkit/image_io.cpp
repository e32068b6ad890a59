/*
 * Encodes images as PNG or HEIC and appends the finished bytes to a buffer shared with the caller.
 * A destination is created for one type and a fixed number of images, gathers them with their
 * quality, and encodes nothing until it is finalised. PNG then goes through encodePng, which
 * writePNG also uses; HEIC goes through encodeHeic, which has fillHeifImage convert each image's
 * pixels. HEIC support is checked when the destination is created, and a process-wide lookup can
 * answer in libheif's place.
 */
#include "platform/appkit/image_io.h"

#include <libheif/heif.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "foundation/locked.h"

namespace quillet {

namespace {

void ensureHeifInitialised() {
    // Reference counted by libheif; kept for the life of the process.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

Locked<HEVCEncoderLookup>& installedLookup() {
    static Locked<HEVCEncoderLookup> lookup;
    return lookup;
}

bool hasHevcEncoder() {
    // The call runs on a local copy, so a lookup replaced meanwhile does not vanish under it. An
    // empty function counts as none installed and falls through to libheif.
    if (HEVCEncoderLookup lookup = installedLookup().value()) return lookup();
    ensureHeifInitialised();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::optional<double> numberProperty(const PropertyList::Dictionary* properties, std::string_view key) {
    if (properties == nullptr) return std::nullopt;
    auto found = properties->find(key);
    if (found == properties->end()) return std::nullopt;
    return found->second.as<double>();
}

struct PendingImage {
    CGImage image;
    std::optional<double> quality;
};

// Frees libheif objects when a scope ends.
struct HeifObjects {
    heif_context* context = nullptr;
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    // Null members are skipped, so encodeHeic can return at any stage of its setup. The context
    // goes last, after the objects obtained through it.
    ~HeifObjects() {
        if (handle) heif_image_handle_release(handle);
        if (image) heif_image_release(image);
        if (encoder) heif_encoder_release(encoder);
        if (context) heif_context_free(context);
    }
};

// Writer callback for encodeHeic: userdata is the Bytes given to heif_context_write. It appends,
// so output handed over in several pieces would stay in order.
heif_error appendToBytes(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Copies the pixels into a libheif image: straight (not premultiplied) RGBA, or RGB when the
// image has no alpha.
bool fillHeifImage(const CGImage& source, heif_image*& out) {
    const bool alpha = source.alphaInfo() != CGImageAlphaInfo::noneSkipLast;
    const int width = static_cast<int>(source.width());
    const int height = static_cast<int>(source.height());
    heif_error error = heif_image_create(width, height, heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &out);
    if (error.code != heif_error_Ok) return false;
    // From here on the caller has an image to release even when this function returns false.
    error = heif_image_add_plane(out, heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok) return false;
    // libheif chooses the row length of its plane, which may exceed the pixels' width, so target
    // rows are found by stride and source rows by bytesPerRow.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(out, heif_channel_interleaved, &stride);
    if (plane == nullptr) return false;
    const bool premultiplied = source.alphaInfo() == CGImageAlphaInfo::premultipliedLast;
    const std::uint8_t* pixels = source.pixelData().data();
    for (std::size_t y = 0; y < source.height(); ++y) {
        const std::uint8_t* row = pixels + y * source.bytesPerRow();
        std::uint8_t* target = plane + y * static_cast<std::size_t>(stride);
        const bool grey = source.bytesPerPixel() == 1;
        for (std::size_t x = 0; x < source.width(); ++x) {
            const std::uint8_t* p = row + x * source.bytesPerPixel();
            std::uint8_t r = p[0], g = grey ? p[0] : p[1], b = grey ? p[0] : p[2];
            const std::uint8_t a = grey ? 255 : p[3];
            // Alpha 0 would divide by zero, and at 255 the values are already straight.
            if (premultiplied && a != 0 && a != 255) {
                // Divides by alpha with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 =
                // 128. A colour above its alpha, such as 200 at 128, would give 398 and is capped
                // at 255.
                auto straight = [a](std::uint8_t c) {
                    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
                };
                r = straight(r), g = straight(g), b = straight(b);
            }
            if (alpha) {
                target[x * 4 + 0] = r, target[x * 4 + 1] = g, target[x * 4 + 2] = b, target[x * 4 + 3] = a;
            } else {
                target[x * 3 + 0] = r, target[x * 3 + 1] = g, target[x * 3 + 2] = b;
            }
        }
    }
    return true;
}

std::optional<Bytes> encodeHeic(const std::vector<PendingImage>& images) {
    HeifObjects heif;
    heif.context = heif_context_alloc();
    if (heif.context == nullptr) return std::nullopt;
    // This asks libheif itself, so an installed lookup that claims an encoder libheif lacks ends
    // here with no result.
    if (heif_context_get_encoder_for_format(heif.context, heif_compression_HEVC, &heif.encoder).code != heif_error_Ok) {
        return std::nullopt;
    }
    // The encoder's own progress lines stay out of the program's output.
    heif_encoder_set_logging_level(heif.encoder, 0);
    for (const auto& pending : images) {
        const double quality = std::clamp(pending.quality.value_or(1.0), 0.0, 1.0);
        // The images share one encoder, so the quality is set anew for each. Rounding matters:
        // 0.29 * 100 falls slightly below 29 in a double and would truncate to 28.
        if (heif_encoder_set_lossy_quality(heif.encoder, static_cast<int>(std::lround(quality * 100))).code !=
            heif_error_Ok) {
            return std::nullopt;
        }
        heif_image* image = nullptr;
        const bool filled = fillHeifImage(pending.image, image);
        heif_image_handle* handle = nullptr;
        bool encoded = false;
        if (filled) {
            encoded =
                heif_context_encode_image(heif.context, image, heif.encoder, nullptr, &handle).code == heif_error_Ok;
        }
        // Both are released before the failure check, so that the early return leaks neither. The
        // encoded picture stays in the context for heif_context_write.
        if (handle) heif_image_handle_release(handle);
        if (image) heif_image_release(image);
        if (!encoded) return std::nullopt;
    }
    Bytes out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendToBytes;
    if (heif_context_write(heif.context, &writer, &out).code != heif_error_Ok) return std::nullopt;
    return out;
}

// One image as PNG through Qt's writer, which takes premultiplied pixels back to straight alpha.
std::optional<Bytes> encodePng(const CGImage& image) {
    QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
    if (image.bytesPerPixel() == 1) {
        format = QImage::Format_Grayscale8;
    } else if (image.alphaInfo() == CGImageAlphaInfo::last) {
        format = QImage::Format_RGBA8888;
    } else if (image.alphaInfo() == CGImageAlphaInfo::noneSkipLast) {
        format = QImage::Format_RGBX8888;
    }
    // QImage borrows these pixels without copying, so image has to outlive source; the explicit
    // row length lets it step over padding.
    const QImage source(image.pixelData().data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                        static_cast<qsizetype>(image.bytesPerRow()), format);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !source.save(&buffer, "PNG")) return std::nullopt;
    return Bytes(encoded.begin(), encoded.end());
}

}  // namespace

bool CGImage::writePNG(const std::filesystem::path& path) const {
    // Encoding comes before opening, so a failed encode leaves an existing file untouched.
    const auto encoded = encodePng(*this);
    if (!encoded) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
    // Flushing here brings out write errors the destructor would swallow. A file that could not be
    // opened also gives false, since the stream stays failed.
    return static_cast<bool>(out.flush());
}

class CGImageDestination {
public:
    CGImageDestination(std::shared_ptr<Bytes> data, std::size_t count, bool png)
        : data_(std::move(data)), count_(count), png_(png) {}

    void add(const CGImage& image, const PropertyList::Dictionary* properties) {
        // The failure sticks: with count 1 and two adds, images_ still holds exactly one, and only
        // failed_ makes finalize refuse.
        if (finalized_ || images_.size() >= count_) {
            failed_ = true;  // more images than announced
            return;
        }
        images_.push_back({image, numberProperty(properties, kCGImageDestinationLossyCompressionQuality)});
    }

    bool finalize() {
        // Having too few images changes no state, so the caller can add the rest and finalise
        // again.
        if (finalized_ || failed_ || images_.size() != count_) return false;
        // Set before encoding, so an encode that fails cannot be tried again on this destination.
        finalized_ = true;
        auto encoded = png_ ? encodePng(images_.front().image) : encodeHeic(images_);
        if (!encoded) return false;
        // Reached only with a complete encode, so a failure leaves the buffer as it was. Bytes
        // already there stay in front.
        data_->insert(data_->end(), encoded->begin(), encoded->end());
        return true;
    }

private:
    std::shared_ptr<Bytes> data_;
    std::size_t count_;
    bool png_;
    std::vector<PendingImage> images_;
    bool finalized_ = false;
    bool failed_ = false;
};

bool CGImageDestinationSupportsType(std::string_view type) {
    return type == kUTTypePNG || (type == kUTTypeHEIC && hasHevcEncoder());
}

// Affects later support checks only; a destination that exists already is not checked again.
HEVCEncoderLookup installHEVCEncoderLookup(HEVCEncoderLookup lookup) {
    return installedLookup().exchange(std::move(lookup));
}

CGImageDestinationRef CGImageDestinationCreateWithData(std::shared_ptr<Bytes> data, std::string_view type,
                                                       std::size_t count, const PropertyList::Dictionary*) {
    if (!data || count == 0 || !CGImageDestinationSupportsType(type)) return nullptr;
    // A PNG file holds one image.
    const bool png = type == kUTTypePNG;
    if (png && count != 1) return nullptr;
    return std::make_shared<CGImageDestination>(std::move(data), count, png);
}

void CGImageDestinationAddImage(const CGImageDestinationRef& destination, const CGImage& image,
                                const PropertyList::Dictionary* properties) {
    if (destination) destination->add(image, properties);
}

bool CGImageDestinationFinalize(const CGImageDestinationRef& destination) {
    return destination && destination->finalize();
}

}  // namespace quillet
