// The picture of a correction the overlays draw: which characters are struck, what replaces
// them and which untyped end of the corrected word reads as plain continuation.
#pragma once

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "overlays/autocorrect_display_info.h"

namespace quillet {

// The overlays' ADI for a correction: counts in characters, the geometry left absent for the
// display routine and the placement to measure.
ADI makeAutocorrectDisplayInfo(const ACS::ACR& correction, ADS style, ARM renderingMode, bool tailAsContinuation);

}  // namespace quillet
