// PaneIdentifier: the panes of the settings window, with raw values equal to the case names.
// The settings window owns the panes; the URL commands name them by raw value.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

enum class PaneIdentifier {
    setup,
    general,
    battery,
    context,
    personalization,
    emoji,
    shortcuts,
    appSettings,
    labs,
    statistics,
    about,
    contactSupport,
};

std::string_view rawValue(PaneIdentifier pane);
// The pane whose raw value is exactly the text; none otherwise (case counts).
std::optional<PaneIdentifier> paneIdentifierFromRawValue(std::string_view raw);

}  // namespace quillet
