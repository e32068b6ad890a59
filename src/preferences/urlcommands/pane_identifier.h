// PaneIdentifier: the panes of the settings window, with raw values equal to the case names.
// The settings window owns the panes; the URL commands name them by raw value.
#pragma once

#include <array>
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

// All cases, in declaration order.
inline constexpr std::array<PaneIdentifier, 12> kAllPaneIdentifiers{
    PaneIdentifier::setup,      PaneIdentifier::general,         PaneIdentifier::battery,
    PaneIdentifier::context,    PaneIdentifier::personalization, PaneIdentifier::emoji,
    PaneIdentifier::shortcuts,  PaneIdentifier::appSettings,     PaneIdentifier::labs,
    PaneIdentifier::statistics, PaneIdentifier::about,           PaneIdentifier::contactSupport,
};

std::string_view rawValue(PaneIdentifier pane);
// The identity the sidebar's lists use: the raw value.
inline std::string_view id(PaneIdentifier pane) { return rawValue(pane); }
// The pane whose raw value is exactly the text; none otherwise (case counts).
std::optional<PaneIdentifier> paneIdentifierFromRawValue(std::string_view raw);

}  // namespace quillet
