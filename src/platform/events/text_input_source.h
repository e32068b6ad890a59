// Text input sources (TIS): which keyboard layout is current, by its identifier and
// localised name. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline constexpr const char kTISPropertyInputSourceID[] = "TISPropertyInputSourceID";
inline constexpr const char kTISPropertyLocalizedName[] = "TISPropertyLocalizedName";

class TISInputSource {
public:
    TISInputSource(std::optional<std::string> inputSourceID, std::optional<std::string> localizedName)
        : inputSourceID_(std::move(inputSourceID)), localizedName_(std::move(localizedName)) {}

private:
    friend std::optional<std::string> TISGetInputSourceProperty(const TISInputSource&, std::string_view);
    std::optional<std::string> inputSourceID_;
    std::optional<std::string> localizedName_;
};

using TISInputSourceRef = std::shared_ptr<const TISInputSource>;

// None when the system reports no current layout.
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource();
// The text property of a source (kTISPropertyInputSourceID, kTISPropertyLocalizedName);
// none for another property or a source without it.
std::optional<std::string> TISGetInputSourceProperty(const TISInputSource& source, std::string_view property);

// The layouts the desktop knows, by identifier: "com.apple.keylayout.US" ("U.S."),
// "com.apple.keylayout.British", "com.apple.keylayout.German", "com.apple.keylayout.ABC".
struct KeyboardLayoutTable {
    struct Entry {
        std::string_view inputSourceID;
        std::string_view localizedName;
    };
    static const std::vector<Entry>& builtIn();
    static std::optional<Entry> find(std::string_view inputSourceID);
};

}  // namespace quillet
