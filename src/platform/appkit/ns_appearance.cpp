/*
 * Turns appearance names into objects and decides which appearance drawing on a thread goes by.
 * Darkness and contrast are read from the text of the name, so matching against a list needs no
 * further data. An override for one block of drawing sits in a thread-local slot; while that is
 * empty, the desktop's dark-mode switch decides.
 */
#include "platform/appkit/ns_appearance.h"

#include <algorithm>
#include <array>

#include "platform/appkit/appkit_backend.h"

namespace quillet {

namespace {

constexpr std::array<std::string_view, 6> kNames = {
    NSAppearanceNameAqua,
    NSAppearanceNameDarkAqua,
    NSAppearanceNameVibrantLight,
    NSAppearanceNameVibrantDark,
    NSAppearanceNameAccessibilityHighContrastAqua,
    NSAppearanceNameAccessibilityHighContrastDarkAqua,
};

bool isKnown(std::string_view name) { return std::find(kNames.begin(), kNames.end(), name) != kNames.end(); }
bool darkName(std::string_view name) { return name.find("Dark") != std::string_view::npos; }
bool highContrastName(std::string_view name) { return name.find("HighContrast") != std::string_view::npos; }

std::shared_ptr<const NSAppearance>& performed() {
    thread_local std::shared_ptr<const NSAppearance> appearance;
    return appearance;
}

}  // namespace

std::shared_ptr<const NSAppearance> NSAppearance::named(std::string_view name) {
    if (!isKnown(name)) return nullptr;
    return std::shared_ptr<const NSAppearance>(new NSAppearance(std::string(name)));
}

std::shared_ptr<const NSAppearance> NSAppearance::current() {
    if (performed()) return performed();
    // The application's, which follows the desktop; readable on any thread.
    return named(AppKitBackend::installed()->isDarkMode() ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
}

void NSAppearance::performAsCurrentDrawingAppearance(const std::function<void()>& block) const {
    // The guard must copy the old value before the slot is overwritten. Nested calls then unwind
    // one level at a time.
    struct Restore {
        std::shared_ptr<const NSAppearance> previous;
        ~Restore() { performed() = std::move(previous); }
    } restore{performed()};
    // Needs an object owned by a shared_ptr, as named() returns; the slot then keeps it alive
    // during the block.
    performed() = shared_from_this();
    if (block) block();
}

bool NSAppearance::isDark() const { return darkName(name_); }

std::optional<std::string> NSAppearance::bestMatch(const std::vector<std::string>& names) const {
    // Gives the first fit in the caller's order and passes over unknown names.
    const auto first = [&](auto&& fits) -> std::optional<std::string> {
        for (const auto& n : names) {
            if (isKnown(n) && fits(n)) return n;
        }
        return std::nullopt;
    };
    if (auto exact = first([&](const std::string& n) { return n == name_; })) return exact;
    // For DarkAqua, the list HighContrastDarkAqua, VibrantDark gives VibrantDark here; without
    // VibrantDark, the last step gives HighContrastDarkAqua.
    if (auto close = first([&](const std::string& n) {
            return darkName(n) == isDark() && highContrastName(n) == highContrastName(name_);
        })) {
        return close;
    }
    return first([&](const std::string& n) { return darkName(n) == isDark(); });
}

}  // namespace quillet
