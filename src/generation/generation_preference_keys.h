// The user-defaults keys of the generation engine's settings. Stored settings are found by
// their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct GenerationPreferenceKeys {
    // Boolean, default off: the result cache's debug log lines (and the decode step's).
    static constexpr std::string_view resultCacheDebugLogging = "SC_debugLoggingEnabled";
    // Integer, default 32: the most unpinned entries off the prompt's path that pruning keeps.
    static constexpr std::string_view resultCacheDivergedEntryQuota = "SC_divergedEntryQuota";
    // Text, a UTRP raw value, default "sameField": whether cells of the caret-dependent
    // sections may be relocated when a prompt is loaded.
    static constexpr std::string_view cursorTextReuse = "GenerationManager_cursorTextReuse";
    // Boolean, default off: per-segment diagnostic lines of the reuse planners.
    static constexpr std::string_view segmentPlanLogging = "GenerationManager_segmentPlanLogging";

    // Whether input from outside may change each key (see OutsideInputRegistry): diagnostics
    // are refused.
    static constexpr OutsideInputKey outsideInput[] = {
        {resultCacheDebugLogging, OutsideInput::refused},
        {resultCacheDivergedEntryQuota, OutsideInput::confirmFirst},
        {cursorTextReuse, OutsideInput::confirmFirst},
        {segmentPlanLogging, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
