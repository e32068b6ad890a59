#include "platform/events/text_input_source.h"

#include "platform/events/events_backend.h"

namespace quillet {

TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource() {
    auto layout = EventsBackend::installed()->currentKeyboardLayout();
    if (layout.inputSourceID.empty() && layout.localizedName.empty()) return nullptr;
    auto text = [](std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(std::move(s)); };
    return std::make_shared<const TISInputSource>(text(layout.inputSourceID), text(layout.localizedName));
}

std::optional<std::string> TISGetInputSourceProperty(const TISInputSource& source, std::string_view property) {
    if (property == kTISPropertyInputSourceID) return source.inputSourceID_;
    if (property == kTISPropertyLocalizedName) return source.localizedName_;
    return std::nullopt;
}

const std::vector<KeyboardLayoutTable::Entry>& KeyboardLayoutTable::builtIn() {
    static const std::vector<Entry> entries = {
        {"com.apple.keylayout.US", "U.S."},
        {"com.apple.keylayout.British", "British"},
        {"com.apple.keylayout.German", "German"},
        {"com.apple.keylayout.ABC", "ABC"},
    };
    return entries;
}

std::optional<KeyboardLayoutTable::Entry> KeyboardLayoutTable::find(std::string_view inputSourceID) {
    for (const auto& entry : builtIn()) {
        if (entry.inputSourceID == inputSourceID) return entry;
    }
    return std::nullopt;
}

}  // namespace quillet
