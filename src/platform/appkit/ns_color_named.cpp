// The bundle's named colours, read once per asset file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/locked.h"
#include "platform/appkit/ns_color.h"
#include "platform/system/bundle.h"

namespace quillet {

namespace {

// Reads one appearance's channels in the order red, green, blue, alpha. All four must be present
// as finite numbers from 0 to 1. A "red" of 2 or of "1" in quotes gives nullopt for the whole set;
// nothing is clamped or converted.
std::optional<std::array<CGFloat, 4>> components(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    std::array<CGFloat, 4> c{};
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const auto it = value.find(names[i]);
        if (it == value.end() || !it->is_number()) return std::nullopt;
        const double v = it->get<double>();
        if (!std::isfinite(v) || v < 0 || v > 1) return std::nullopt;
        c[i] = v;
    }
    return c;
}

}  // namespace

std::optional<NSColor> NSColor::named(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto url = Bundle::main().url(name, "json", "colours");
    if (!url) return std::nullopt;
    // By the file's path, so that a test's resource folder is read afresh.
    static Locked<std::map<std::string, std::optional<NSColor>>> cache;
    return cache.withLock([&](auto& entries) -> std::optional<NSColor> {
        const std::string key = url->string();
        // The stored value may itself be empty: a file that failed to parse is remembered as
        // having no colour and is not opened again.
        if (const auto found = entries.find(key); found != entries.end()) return found->second;
        std::optional<NSColor> colour;
        std::ifstream in(*url, std::ios::binary);
        // With exceptions off, broken text yields a discarded value. That is not an object, so the
        // colour stays empty.
        const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_object()) {
            // A missing key becomes a null value, which components() refuses.
            const auto light = components(json.value("light", nlohmann::json()));
            const auto dark = components(json.value("dark", nlohmann::json()));
            if (light && dark) {
                colour = srgbRed((*light)[0], (*light)[1], (*light)[2], (*light)[3]);
                // The base channels hold the light look; filling dark_ adds the second one.
                colour->dark_ = *dark;
            }
        }
        entries.emplace(key, colour);
        return colour;
    });
}

}  // namespace quillet
