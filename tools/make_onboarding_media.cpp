// Writes the onboarding's media placeholders into the build tree's resources: for the
// accessibility video, an empty file per appearance (found by the bundle lookup, never decoded)
// with a drawn poster beside it and a duration sidecar; and the images the pages show. Drawn
// with the program's own drawing; nothing generated is committed.
//
//   make_onboarding_media --out build/resources
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/image_io.h"

namespace {

using namespace quillet;

constexpr const char* kVideoName = "onboarding-accessibility-ventura";
constexpr std::size_t kPosterWidth = 968;
constexpr std::size_t kPosterHeight = 768;

bool writePNG(const CGImage& image, const std::filesystem::path& path) {
    auto data = std::make_shared<Bytes>();
    const auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    if (!destination) return false;
    CGImageDestinationAddImage(destination, image);
    if (!CGImageDestinationFinalize(destination)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    return static_cast<bool>(out);
}

void fillRounded(CGContext& context, const CGRect& rect, CGFloat radius, const CGColor& colour) {
    context.setFillColor(colour);
    context.beginPath();
    context.addPath(CGPath::roundedRect(rect, radius, radius));
    context.fillPath();
}

// A settings window with one list row whose switch is on.
std::optional<CGImage> poster(bool dark) {
    auto context =
        CGContext::bitmap(kPosterWidth, kPosterHeight, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    const CGColor page = dark ? CGColor::srgb(0.12, 0.12, 0.13, 1) : CGColor::srgb(0.93, 0.93, 0.94, 1);
    const CGColor window = dark ? CGColor::srgb(0.2, 0.2, 0.21, 1) : CGColor::srgb(1, 1, 1, 1);
    const CGColor bar = dark ? CGColor::srgb(0.26, 0.26, 0.27, 1) : CGColor::srgb(0.88, 0.88, 0.89, 1);
    const CGColor row = dark ? CGColor::srgb(0.25, 0.25, 0.26, 1) : CGColor::srgb(0.96, 0.96, 0.97, 1);
    const CGColor text = dark ? CGColor::srgb(0.85, 0.85, 0.86, 1) : CGColor::srgb(0.3, 0.3, 0.32, 1);
    context->setFillColor(page);
    context->fill(CGRect(0, 0, kPosterWidth, kPosterHeight));
    // The window, its title bar and its three buttons (y runs up).
    fillRounded(*context, CGRect(84, 84, 800, 600), 20, window);
    fillRounded(*context, CGRect(84, 624, 800, 60), 20, bar);
    context->setFillColor(bar);
    context->fill(CGRect(84, 624, 800, 20));
    const CGColor buttons[] = {CGColor::srgb(1, 0.37, 0.34, 1), CGColor::srgb(1, 0.74, 0.18, 1),
                               CGColor::srgb(0.16, 0.79, 0.26, 1)};
    for (int i = 0; i < 3; ++i) fillRounded(*context, CGRect(108 + 30 * i, 646, 16, 16), 8, buttons[i]);
    // The row: an application icon, its name as a bar, and the switch, on.
    fillRounded(*context, CGRect(124, 500, 720, 80), 12, row);
    fillRounded(*context, CGRect(144, 516, 48, 48), 10, CGColor::srgb(0.2, 0.45, 0.95, 1));
    fillRounded(*context, CGRect(212, 532, 260, 16), 8, text);
    fillRounded(*context, CGRect(728, 522, 88, 36), 18, CGColor::srgb(0.2, 0.47, 0.96, 1));
    fillRounded(*context, CGRect(782, 526, 28, 28), 14, CGColor::srgb(1, 1, 1, 1));
    // Lines of explanation below.
    for (int i = 0; i < 4; ++i) fillRounded(*context, CGRect(124, 420 - 40 * i, 560 - 60 * i, 14), 7, row);
    return context->makeImage();
}

// An envelope on a clear ground, 128 × 128.
std::optional<CGImage> mailIcon() {
    auto context = CGContext::bitmap(128, 128, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    fillRounded(*context, CGRect(8, 24, 112, 80), 10, CGColor::srgb(0.2, 0.47, 0.96, 1));
    context->setStrokeColor(CGColor::srgb(1, 1, 1, 1));
    context->setLineWidth(6);
    context->beginPath();
    context->move(CGPoint{16, 96});
    context->addLine(CGPoint{64, 58});
    context->addLine(CGPoint{112, 96});
    context->strokePath();
    return context->makeImage();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--out") {
        std::fprintf(stderr, "usage: make_onboarding_media --out <resources folder>\n");
        return 2;
    }
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out / "Videos");
    std::filesystem::create_directories(out / "images");
    for (const bool dark : {false, true}) {
        const auto video = out / "Videos" / (std::string(kVideoName) + (dark ? "_dark" : "_light") + ".mp4");
        std::ofstream{video};
        std::ofstream(video.string() + ".json") << "{\"duration\": 6}\n";
        const auto image = poster(dark);
        if (!image || !writePNG(*image, video.string() + ".png")) {
            std::fprintf(stderr, "make_onboarding_media: could not write the poster of %s\n", video.c_str());
            return 1;
        }
        if (!dark && !writePNG(*image, out / "images" / (std::string(kVideoName) + ".png"))) return 1;
    }
    const auto icon = mailIcon();
    if (!icon || !writePNG(*icon, out / "images" / "onboarding_mail_icon.png")) return 1;
    return 0;
}
