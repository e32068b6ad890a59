/*
 * Translates between panes and their raw values through one table, so the two directions cannot
 * disagree.
 */
#include "preferences/urlcommands/pane_identifier.h"

#include <array>
#include <utility>

namespace quillet {

namespace {
// A pane added to the enum needs a row here and a larger count. Without the row its raw value
// comes out empty and its name is not found.
constexpr std::array<std::pair<PaneIdentifier, std::string_view>, 12> kPanes{{
    {PaneIdentifier::setup, "setup"},
    {PaneIdentifier::general, "general"},
    {PaneIdentifier::battery, "battery"},
    {PaneIdentifier::context, "context"},
    {PaneIdentifier::personalization, "personalization"},
    {PaneIdentifier::emoji, "emoji"},
    {PaneIdentifier::shortcuts, "shortcuts"},
    {PaneIdentifier::appSettings, "appSettings"},
    {PaneIdentifier::labs, "labs"},
    {PaneIdentifier::statistics, "statistics"},
    {PaneIdentifier::about, "about"},
    {PaneIdentifier::contactSupport, "contactSupport"},
}};
}  // namespace

std::string_view rawValue(PaneIdentifier pane) {
    for (const auto& [p, raw] : kPanes) {
        if (p == pane) return raw;
    }
    // Reached for a pane without a row; callers get an empty view, not an error.
    return {};
}

std::optional<PaneIdentifier> paneIdentifierFromRawValue(std::string_view raw) {
    for (const auto& [p, r] : kPanes) {
        if (r == raw) return p;
    }
    return std::nullopt;
}

}  // namespace quillet
