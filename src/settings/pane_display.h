// What the sidebar shows for a pane: its title (shown as it stands, never a localisation key),
// the name of its system symbol and the colour of its tile. Total over the cases.
#pragma once

#include <string_view>

#include "platform/appkit/ns_color.h"
#include "preferences/urlcommands/pane_identifier.h"

namespace quillet {

std::string_view title(PaneIdentifier pane);
std::string_view symbolName(PaneIdentifier pane);
// The standard system colour's name ("systemOrange", …).
std::string_view colorName(PaneIdentifier pane);
NSColor color(PaneIdentifier pane);

}  // namespace quillet
