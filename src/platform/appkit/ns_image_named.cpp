// The bundle's named images, decoded once per file with Qt's PNG reader.
#include <QtGui/QImage>
#include <cstring>
#include <map>
#include <string>

#include "foundation/locked.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/png_file.h"
#include "platform/system/bundle.h"

namespace quillet {

std::optional<CGImage> decodePNGFile(const std::string& path) {
    QImage decoded;
    if (!decoded.load(QString::fromStdString(path), "PNG")) return std::nullopt;
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const auto width = static_cast<std::size_t>(rgba.width());
    const auto height = static_cast<std::size_t>(rgba.height());
    Bytes pixels(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + y * width * 4, rgba.constScanLine(static_cast<int>(y)), width * 4);
    }
    return CGImage::make(width, height, width * 4, std::move(pixels), CGImageAlphaInfo::premultipliedLast);
}

std::optional<NSImage> NSImage::named(std::string_view name) {
    if (name.empty()) return std::nullopt;
    CGFloat scale = 2;
    auto url = Bundle::main().url(std::string(name) + "@2x", "png", "images");
    if (!url) {
        scale = 1;
        url = Bundle::main().url(name, "png", "images");
    }
    if (!url) return std::nullopt;
    // By the file's path, so that a test's resource folder is read afresh.
    static Locked<std::map<std::string, std::optional<CGImage>>> cache;
    const std::optional<CGImage> image = cache.withLock([&](auto& entries) {
        const std::string key = url->string();
        auto it = entries.find(key);
        if (it == entries.end()) it = entries.emplace(key, decodePNGFile(key)).first;
        return it->second;
    });
    if (!image) return std::nullopt;
    return NSImage(*image,
                   CGSize{static_cast<CGFloat>(image->width()) / scale, static_cast<CGFloat>(image->height()) / scale});
}

}  // namespace quillet
