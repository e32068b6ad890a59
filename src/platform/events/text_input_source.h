// Text input sources (TIS): which keyboard layout is current, which are enabled, their
// identifiers, localised names and Unicode key layout data. Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events/uc_key_translate.h"

namespace quillet {

inline constexpr const char kTISPropertyInputSourceID[] = "TISPropertyInputSourceID";
inline constexpr const char kTISPropertyLocalizedName[] = "TISPropertyLocalizedName";
inline constexpr const char kTISPropertyInputSourceCategory[] = "TISPropertyInputSourceCategory";
inline constexpr const char kTISPropertyInputSourceType[] = "TISPropertyInputSourceType";
inline constexpr const char kTISPropertyInputSourceIsEnabled[] = "TISPropertyInputSourceIsEnabled";
inline constexpr const char kTISPropertyUnicodeKeyLayoutData[] = "TISPropertyUnicodeKeyLayoutData";
inline constexpr const char kTISCategoryKeyboardInputSource[] = "TISCategoryKeyboardInputSource";
inline constexpr const char kTISTypeKeyboardLayout[] = "TISTypeKeyboardLayout";

class TISInputSource {
public:
    TISInputSource(std::optional<std::string> inputSourceID, std::optional<std::string> localizedName,
                   UCKeyboardLayoutRef layoutData = nullptr, bool enabled = true)
        : inputSourceID_(std::move(inputSourceID)),
          localizedName_(std::move(localizedName)),
          layoutData_(std::move(layoutData)),
          enabled_(enabled) {}

private:
    friend std::optional<std::string> TISGetInputSourceProperty(const TISInputSource&, std::string_view);
    friend UCKeyboardLayoutRef TISGetInputSourceKeyLayoutData(const TISInputSource&);
    friend bool TISInputSourceIsEnabled(const TISInputSource&);
    std::optional<std::string> inputSourceID_;
    std::optional<std::string> localizedName_;
    UCKeyboardLayoutRef layoutData_;
    bool enabled_;
};

using TISInputSourceRef = std::shared_ptr<const TISInputSource>;

// None when the system reports no current layout.
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource();
// A text property of a source (identifier, localised name, category, type); none for another
// property or a source without it.
std::optional<std::string> TISGetInputSourceProperty(const TISInputSource& source, std::string_view property);
// kTISPropertyUnicodeKeyLayoutData; none for a source without key layout data.
UCKeyboardLayoutRef TISGetInputSourceKeyLayoutData(const TISInputSource& source);
// kTISPropertyInputSourceIsEnabled.
bool TISInputSourceIsEnabled(const TISInputSource& source);

// The properties a listed source must have; an absent field matches every source.
struct TISInputSourceFilter {
    std::optional<std::string> category;
    std::optional<std::string> type;
    std::optional<bool> isEnabled;
};
// The enabled sources matching the filter, or every installed one with includeAllInstalled;
// none when the system lists none at all.
std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const TISInputSourceFilter& filter,
                                                                       bool includeAllInstalled);

// The layouts the desktop knows, by identifier: "com.apple.keylayout.US" ("U.S."),
// "com.apple.keylayout.British", "com.apple.keylayout.German", "com.apple.keylayout.French",
// "com.apple.keylayout.Russian", "com.apple.keylayout.ABC".
struct KeyboardLayoutTable {
    struct Entry {
        std::string_view inputSourceID;
        std::string_view localizedName;
    };
    static const std::vector<Entry>& builtIn();
    static std::optional<Entry> find(std::string_view inputSourceID);
};

}  // namespace quillet
