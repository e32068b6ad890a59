// The system symbols the program names: each a neutral glyph drawn by hand, a disc with the
// symbol's own mark cut out, so that tests and renders tell them apart without an icon font.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "platform/appkit/ns_image.h"

namespace quillet {

namespace {

// The symbol names in use; the mark is a small pattern that tells them apart.
enum class Mark {
    bang,
    question,
    cross,
    page,
    keyhole,
    slow,
    cloud,
    // The drawn keyboard's function row and globe key.
    smallSun,
    largeSun,
    tiles,
    lens,
    microphone,
    moon,
    rewind,
    playPause,
    fastForward,
    muted,
    oneWave,
    threeWaves,
    globe,
    // The settings kit's markers.
    dot,
    bolt,
    // The override editor's list.
    plus,
    chevronDown,
    chevronRight,
    none,
};

struct Symbol {
    std::string_view name;
    Mark mark;
};

constexpr std::array<Symbol, 45> kSymbols{{
    {"exclamationmark.triangle.fill", Mark::bang},
    {"camera.metering.unknown", Mark::question},
    {"text.badge.xmark", Mark::cross},
    {"clipboard", Mark::page},
    {"lock", Mark::keyhole},
    {"tortoise", Mark::slow},
    {"exclamationmark.icloud", Mark::cloud},
    {"sun.min.fill", Mark::smallSun},
    {"sun.max.fill", Mark::largeSun},
    {"rectangle.3.group", Mark::tiles},
    {"magnifyingglass", Mark::lens},
    {"mic.fill", Mark::microphone},
    {"moon.fill", Mark::moon},
    {"backward.fill", Mark::rewind},
    {"playpause.fill", Mark::playPause},
    {"forward.fill", Mark::fastForward},
    {"speaker.slash.fill", Mark::muted},
    {"speaker.wave.1.fill", Mark::oneWave},
    {"speaker.wave.3.fill", Mark::threeWaves},
    {"globe", Mark::globe},
    // The settings kit's markers and notes.
    {"circle.fill", Mark::none},
    {"exclamationmark.circle.fill", Mark::bang},
    {"battery.25", Mark::slow},
    {"bolt.batteryblock", Mark::bolt},
    {"powerplug.fill", Mark::bolt},
    {"star.fill", Mark::dot},
    // The settings sidebar's pane symbols.
    {"lock.shield", Mark::keyhole},
    {"gearshape", Mark::dot},
    {"text.viewfinder", Mark::page},
    {"wand.and.stars", Mark::cross},
    {"face.smiling", Mark::cloud},
    {"command", Mark::cross},
    {"slider.horizontal.3", Mark::slow},
    {"flask", Mark::bang},
    {"chart.bar", Mark::page},
    {"info.circle", Mark::bang},
    {"questionmark.circle", Mark::question},
    {"bolt.fill", Mark::bolt},
    {"lock.fill", Mark::keyhole},
    {"icloud", Mark::cloud},
    // The override editor's list.
    {"gearshape.2", Mark::tiles},
    {"plus.circle", Mark::plus},
    {"app.dashed", Mark::page},
    {"chevron.down", Mark::chevronDown},
    {"chevron.right", Mark::chevronRight},
}};

constexpr std::size_t kPixels = 32;  // 16 points at two pixels per point

// Whether the pixel (centre-relative, in units of the radius) lies in the mark.
bool inMark(Mark mark, double x, double y) {
    switch (mark) {
        case Mark::bang:
            return std::abs(x) < 0.12 && (y < 0.25 || (y > 0.4 && y < 0.6));
        case Mark::question:
            return std::abs(std::hypot(x, y + 0.2) - 0.3) < 0.1 || (std::abs(x) < 0.1 && y > 0.45 && y < 0.6);
        case Mark::cross:
            return std::abs(std::abs(x) - std::abs(y)) < 0.12 && std::abs(x) < 0.5;
        case Mark::page:
            return std::abs(x) < 0.35 && std::abs(y) < 0.5 && !(std::abs(x) < 0.22 && std::abs(y) < 0.37);
        case Mark::keyhole:
            return std::hypot(x, y + 0.15) < 0.2 || (std::abs(x) < 0.08 && y > -0.15 && y < 0.45);
        case Mark::slow:
            return y > -0.1 && y < 0.1 && std::abs(x) < 0.55;
        case Mark::cloud:
            return std::hypot(x + 0.2, y) < 0.25 || std::hypot(x - 0.2, y) < 0.25 || std::hypot(x, y + 0.2) < 0.25;
        case Mark::smallSun:
            return std::hypot(x, y) < 0.25;
        case Mark::largeSun:
            return std::hypot(x, y) < 0.45;
        case Mark::tiles:
            return std::abs(y) < 0.2 && std::abs(x) < 0.6 && std::abs(std::abs(x) - 0.2) > 0.07;
        case Mark::lens:
            return std::abs(std::hypot(x + 0.1, y + 0.1) - 0.25) < 0.08 ||
                   (std::abs(x - y) < 0.12 && x > 0.1 && x < 0.5);
        case Mark::microphone:
            return (std::abs(x) < 0.15 && y > -0.45 && y < 0.15) || (std::abs(x) < 0.05 && y >= 0.15 && y < 0.5);
        case Mark::moon:
            return std::hypot(x, y) < 0.5 && std::hypot(x - 0.25, y - 0.15) > 0.4;
        case Mark::rewind:
            return std::abs(y) < 0.4 - std::abs(x + 0.45) * 0.8 || std::abs(y) < 0.4 - std::abs(x - 0.05) * 0.8;
        case Mark::playPause:
            return (x < 0 && x > -0.5 && std::abs(y) < (x + 0.5) * 0.8) ||
                   (x > 0.15 && x < 0.5 && std::abs(y) < 0.35 && std::abs(x - 0.32) > 0.06);
        case Mark::fastForward:
            return std::abs(y) < 0.4 - std::abs(x - 0.45) * 0.8 || std::abs(y) < 0.4 - std::abs(x + 0.05) * 0.8;
        case Mark::muted:
            return (x < 0 && x > -0.5 && std::abs(y) < 0.2 - x * 0.5) || std::abs(x - y) < 0.1;
        case Mark::oneWave:
            return (x < 0 && x > -0.5 && std::abs(y) < 0.2 - x * 0.5) ||
                   (std::abs(std::hypot(x, y) - 0.3) < 0.06 && x > 0.1);
        case Mark::threeWaves:
            return (x < 0 && x > -0.5 && std::abs(y) < 0.2 - x * 0.5) ||
                   (x > 0.1 && (std::abs(std::hypot(x, y) - 0.3) < 0.05 || std::abs(std::hypot(x, y) - 0.5) < 0.05 ||
                                std::abs(std::hypot(x, y) - 0.7) < 0.05));
        case Mark::globe:
            return std::abs(std::hypot(x, y) - 0.55) < 0.07 || std::abs(x) < 0.05 || std::abs(y) < 0.05;
        case Mark::dot:
            return std::hypot(x, y) < 0.25;
        case Mark::bolt:
            return std::abs(x + y * 0.5) < 0.12 && std::abs(y) < 0.55;
        case Mark::plus:
            return (std::abs(x) < 0.1 && std::abs(y) < 0.5) || (std::abs(y) < 0.1 && std::abs(x) < 0.5);
        case Mark::chevronDown:
            return std::abs(std::abs(x) + y * 1.0 - 0.1) < 0.1 && std::abs(x) < 0.4;
        case Mark::chevronRight:
            return std::abs(std::abs(y) + x * 1.0 - 0.1) < 0.1 && std::abs(y) < 0.4;
        case Mark::none:
            return false;
    }
    return false;
}

CGImage glyph(Mark mark, const std::array<std::uint8_t, 4>& rgba) {
    Bytes pixels(kPixels * kPixels * 4, 0);
    const double half = kPixels / 2.0;
    for (std::size_t row = 0; row < kPixels; ++row) {
        for (std::size_t column = 0; column < kPixels; ++column) {
            const double x = (static_cast<double>(column) + 0.5 - half) / half;
            const double y = (static_cast<double>(row) + 0.5 - half) / half;
            if (std::hypot(x, y) > 0.95 || inMark(mark, x, y)) continue;
            // Premultiplied: the colour times its alpha.
            std::uint8_t* p = pixels.data() + (row * kPixels + column) * 4;
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(rgba[i] * rgba[3] / 255);
            p[3] = rgba[3];
        }
    }
    return *CGImage::make(kPixels, kPixels, kPixels * 4, std::move(pixels), CGImageAlphaInfo::premultipliedLast);
}

const Symbol* findSymbol(std::string_view name) {
    for (const auto& symbol : kSymbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

std::uint8_t byte(CGFloat component) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

}  // namespace

std::optional<NSImage> NSImage::systemSymbol(std::string_view name, std::string_view) {
    const Symbol* symbol = findSymbol(name);
    if (!symbol) return std::nullopt;
    // Neutral grey, drawn once per symbol (images compare by their bitmap's identity);
    // templates are tinted by whoever draws them.
    static const std::array<CGImage, kSymbols.size()> neutral = [] {
        std::array<std::optional<CGImage>, kSymbols.size()> drawn;
        for (std::size_t i = 0; i < kSymbols.size(); ++i) drawn[i] = glyph(kSymbols[i].mark, {128, 128, 128, 255});
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<CGImage, kSymbols.size()>{*drawn[I]...};
        }
        (std::make_index_sequence<kSymbols.size()>());
    }();
    NSImage image(neutral[static_cast<std::size_t>(symbol - kSymbols.data())], CGSize{16, 16});
    image.isTemplate_ = true;
    image.symbolName_ = std::string(name);
    return image;
}

NSImage NSImage::withSymbolConfiguration(CGFloat pointSize, NSFont::Weight) const {
    // One glyph for every weight; the size follows the point size.
    if (!symbolName_ || !std::isfinite(pointSize) || !(pointSize > 0)) return *this;
    NSImage image = *this;
    image.size_ = CGSize{pointSize, pointSize};
    return image;
}

NSImage NSImage::withSymbolConfiguration(const NSColor& paletteColor) const {
    if (!symbolName_) return *this;
    const Symbol* symbol = findSymbol(*symbolName_);
    const auto drawn = [&](bool dark) {
        const NSColor colour = paletteColor.resolved(dark);
        return glyph(symbol->mark, {byte(colour.redComponent()), byte(colour.greenComponent()),
                                    byte(colour.blueComponent()), byte(colour.alphaComponent())});
    };
    NSImage image(drawn(false), size_);
    // A dynamic colour looks different in the dark: that appearance gets its own bitmap.
    if (paletteColor.isDynamic() && !(paletteColor.resolved(true) == paletteColor.resolved(false)))
        image.darkImage_ = drawn(true);
    image.isTemplate_ = isTemplate_;
    image.symbolName_ = symbolName_;
    return image;
}

}  // namespace quillet
