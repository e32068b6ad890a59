// The bundle's named images, decoded once per file with Qt's PNG reader, with the rendering
// their sidecar declares.
#include <QtGui/QImage>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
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

namespace {

// The image's own rendering, declared beside it as <name>.json ({"template": true}), as an
// asset catalogue declares it: a template is tinted by whoever draws it. No file, no template.
bool declaresTemplate(std::string_view name) {
    const auto url = Bundle::main().url(name, "json", "images");
    if (!url) return false;
    std::ifstream in(*url, std::ios::binary);
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return false;
    const auto found = json.find("template");
    return found != json.end() && found->is_boolean() && found->get<bool>();
}

struct NamedImage {
    std::optional<CGImage> image;
    bool isTemplate = false;
};

}  // namespace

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
    static Locked<std::map<std::string, NamedImage>> cache;
    const NamedImage named = cache.withLock([&](auto& entries) {
        const std::string key = url->string();
        auto it = entries.find(key);
        if (it == entries.end())
            it = entries.emplace(key, NamedImage{decodePNGFile(key), declaresTemplate(name)}).first;
        return it->second;
    });
    if (!named.image) return std::nullopt;
    NSImage image(*named.image, CGSize{static_cast<CGFloat>(named.image->width()) / scale,
                                       static_cast<CGFloat>(named.image->height()) / scale});
    image.setTemplate(named.isTemplate);
    return image;
}

}  // namespace quillet
