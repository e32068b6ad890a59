// What every suggestion window shares: clear, shadowless, click-through, at the overlay level,
// on every space and outside the window cycle. Main thread only.
#pragma once

#include <cstdint>

#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

// All spaces, transient, out of the window cycle, beside full-screen windows.
inline constexpr std::uint64_t kOverlayCollectionBehavior =
    NSWindow::canJoinAllSpaces | NSWindow::transient | NSWindow::ignoresCycle | NSWindow::fullScreenAuxiliary;
static_assert(kOverlayCollectionBehavior == 329);

// The looks of a suggestion window; the level is the overlay setting at the time of the call.
inline void applySuggestionWindowStyle(NSWindow& window) {
    window.setBackgroundColor(NSColor::clearColor());
    window.setHasShadow(false);
    window.setOpaque(false);
    window.setLevel(OverlaySettings::windowLevel());
    window.setIgnoresMouseEvents(true);
    window.setCollectionBehavior(kOverlayCollectionBehavior);
}

}  // namespace quillet
