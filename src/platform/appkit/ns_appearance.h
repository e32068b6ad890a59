// NSAppearance: the named looks of the interface. The application's effective appearance
// follows the desktop's dark-mode switch (NSApplication::effectiveAppearance).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr const char NSAppearanceNameAqua[] = "NSAppearanceNameAqua";
inline constexpr const char NSAppearanceNameDarkAqua[] = "NSAppearanceNameDarkAqua";
inline constexpr const char NSAppearanceNameVibrantLight[] = "NSAppearanceNameVibrantLight";
inline constexpr const char NSAppearanceNameVibrantDark[] = "NSAppearanceNameVibrantDark";
inline constexpr const char NSAppearanceNameAccessibilityHighContrastAqua[] =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline constexpr const char NSAppearanceNameAccessibilityHighContrastDarkAqua[] =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

class NSAppearance : public std::enable_shared_from_this<NSAppearance> {
public:
    // None for a name that is no appearance.
    static std::shared_ptr<const NSAppearance> named(std::string_view name);

    const std::string& name() const { return name_; }
    bool isDark() const;

    // Of `names`, the one that suits this appearance best: itself, else one as dark (or as
    // light) and as high-contrast, else one as dark; none when nothing fits.
    std::optional<std::string> bestMatch(const std::vector<std::string>& names) const;

    // The calling thread's drawing appearance: the one being performed as current, else the
    // application's.
    static std::shared_ptr<const NSAppearance> current();
    // Runs the block with this appearance as the current drawing one (dynamic colours resolve
    // under it), then puts the previous one back, also when the block throws.
    void performAsCurrentDrawingAppearance(const std::function<void()>& block) const;

private:
    explicit NSAppearance(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace quillet
