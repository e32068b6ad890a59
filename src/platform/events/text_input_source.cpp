/*
 * Answers the TIS calls from the layouts that the installed events backend reports. Each call asks
 * the backend afresh and wraps the descriptions in immutable shared sources, so a source is a
 * snapshot that later layout changes do not alter. The built-in table at the end is separate,
 * fixed data.
 */
#include "platform/events/text_input_source.h"

#include "platform/events/events_backend.h"

namespace quillet {

namespace {

// Turns the backend's empty text into "no such property", which is how callers learn that a source
// has no identifier or name.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

TISInputSourceRef sourceFor(KeyboardLayoutDescription layout, bool enabled) {
    return std::make_shared<const TISInputSource>(nonEmpty(std::move(layout.inputSourceID)),
                                                  nonEmpty(std::move(layout.localizedName)),
                                                  std::move(layout.layoutData), enabled);
}

}  // namespace

TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource() {
    auto layout = EventsBackend::installed()->currentKeyboardLayout();
    // Either an identifier or a name is enough to count as a layout; only when both are empty is
    // there no current source.
    if (layout.inputSourceID.empty() && layout.localizedName.empty()) return nullptr;
    return sourceFor(std::move(layout), true);
}

// Enabled state and key layout data are not text, so asking for them here gives none; they have
// their own functions.
std::optional<std::string> TISGetInputSourceProperty(const TISInputSource& source, std::string_view property) {
    if (property == kTISPropertyInputSourceID) return source.inputSourceID_;
    if (property == kTISPropertyLocalizedName) return source.localizedName_;
    // Every source the desktop knows is a keyboard layout.
    if (property == kTISPropertyInputSourceCategory) return std::string(kTISCategoryKeyboardInputSource);
    if (property == kTISPropertyInputSourceType) return std::string(kTISTypeKeyboardLayout);
    return std::nullopt;
}

UCKeyboardLayoutRef TISGetInputSourceKeyLayoutData(const TISInputSource& source) { return source.layoutData_; }

bool TISInputSourceIsEnabled(const TISInputSource& source) { return source.enabled_; }

std::optional<std::vector<TISInputSourceRef>> TISCreateInputSourceList(const TISInputSourceFilter& filter,
                                                                       bool includeAllInstalled) {
    const auto backend = EventsBackend::installed();
    auto layouts = backend->keyboardLayouts();
    // No layouts at all gives none, while a filter that matches nothing gives an empty list;
    // callers can tell the two apart.
    if (layouts.empty()) return std::nullopt;
    if (filter.category && *filter.category != kTISCategoryKeyboardInputSource) return std::vector<TISInputSourceRef>{};
    if (filter.type && *filter.type != kTISTypeKeyboardLayout) return std::vector<TISInputSourceRef>{};
    std::vector<TISInputSourceRef> sources;
    for (auto& installed : layouts) {
        // Applied before the filter, so a filter with isEnabled false finds nothing unless
        // includeAllInstalled is set: disabled layouts are skipped here and enabled ones fail the
        // next test.
        if (!installed.enabled && !includeAllInstalled) continue;
        if (filter.isEnabled && *filter.isEnabled != installed.enabled) continue;
        // Only the layout member is moved from; the enabled flag beside it stays readable.
        sources.push_back(sourceFor(std::move(installed.layout), installed.enabled));
    }
    return sources;
}

const std::vector<KeyboardLayoutTable::Entry>& KeyboardLayoutTable::builtIn() {
    static const std::vector<Entry> entries = {
        {"com.apple.keylayout.US", "U.S."},         {"com.apple.keylayout.British", "British"},
        {"com.apple.keylayout.German", "German"},   {"com.apple.keylayout.French", "French"},
        {"com.apple.keylayout.Russian", "Russian"}, {"com.apple.keylayout.ABC", "ABC"},
    };
    return entries;
}

// The match is exact and case-sensitive. The returned views point at string literals, so they stay
// valid after the call.
std::optional<KeyboardLayoutTable::Entry> KeyboardLayoutTable::find(std::string_view inputSourceID) {
    for (const auto& entry : builtIn()) {
        if (entry.inputSourceID == inputSourceID) return entry;
    }
    return std::nullopt;
}

}  // namespace quillet
