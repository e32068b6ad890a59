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
    // Integer, default 40: how many tokens a regrouping must keep beyond the plain common prefix.
    static constexpr std::string_view minimumRegroupGain = "GenerationManager_minimumRegroupGain";
    // Boolean, default off: diagnostics of sequence forks, extension and parking.
    static constexpr std::string_view sequenceForkLogging = "GenerationManager_sequenceForkLogging";
    // Boolean, default off: the engine's debug log lines.
    static constexpr std::string_view generationDebugLog = "GenerationManager_debugLogging";
    // Boolean, default off: whether the engine keeps a parked-sequence store.
    static constexpr std::string_view parkedSequencesEnabled = "GenerationManager_parkedSequencesEnabled";
    // Integer, default 40: parked slots, clamped to 0 ... 238.
    static constexpr std::string_view parkedSequenceCapacity = "GenerationManager_parkedSequenceCapacity";
    // Integer, default 0: how far, in tokens, a parked entry may diverge; 0 or below takes the
    // search's prefix and completion lengths together.
    static constexpr std::string_view parkedMaxDivergence = "GenerationManager_parkedMaxDivergence";
    // Integer, default 128: the most result-cache keys parked entries may hold pinned.
    static constexpr std::string_view parkedPinCap = "GenerationManager_parkedPinCap";
    // Integer, default 3: parked entries older than this many generations are dropped.
    static constexpr std::string_view parkedGenerationLimit = "GenerationManager_parkedGenerationLimit";
    // Boolean, default off: the sampler bans tokens whose text is not UTF-8.
    static constexpr std::string_view suppressInvalidUTF8Tokens = "TKSP_suppressInvalidUTF8Tokens";
    // Boolean, default on: the sampler bans tokens holding invisible or reserved characters.
    static constexpr std::string_view suppressInvisibleCharacterTokens = "TKSP_suppressInvisibleCharacterTokens";
    // Boolean, default on: lone-space tokens may start a continuation under a constraint.
    static constexpr std::string_view allowStandaloneSpaceToken = "TKSP_allowStandaloneSpaceToken";
    // Doubles, defaults 0 and 1: the search's length bonus per appended token.
    static constexpr std::string_view lengthBonusFactor = "GenerationManager_lengthBonusFactor";
    static constexpr std::string_view lengthBonusExponent = "GenerationManager_lengthBonusExponent";
    // The generation manager's construction. Integers read directly from the store at every
    // construction: the longest required prefix in tokens (20 when not stored) and the library's
    // thread count (the physical core count when not stored). Boolean, default off: a timeline
    // line at every construction.
    static constexpr std::string_view maxPrefixLength = "GenerationManager_maxPrefixLength";
    static constexpr std::string_view llamaThreadCount = "GenerationManager_llamaThreadCount";
    static constexpr std::string_view generationTimelineLogging = "GenerationManager_timelineLogging";

    // Whether input from outside may change each key (see OutsideInputRegistry): diagnostics
    // are refused.
    static constexpr OutsideInputKey outsideInput[] = {
        {resultCacheDebugLogging, OutsideInput::refused},
        {resultCacheDivergedEntryQuota, OutsideInput::confirmFirst},
        {cursorTextReuse, OutsideInput::confirmFirst},
        {segmentPlanLogging, OutsideInput::refused},
        {minimumRegroupGain, OutsideInput::confirmFirst},
        {sequenceForkLogging, OutsideInput::refused},
        {generationDebugLog, OutsideInput::refused},
        {parkedSequencesEnabled, OutsideInput::confirmFirst},
        {parkedSequenceCapacity, OutsideInput::confirmFirst},
        {parkedMaxDivergence, OutsideInput::confirmFirst},
        {parkedPinCap, OutsideInput::confirmFirst},
        {parkedGenerationLimit, OutsideInput::confirmFirst},
        {suppressInvalidUTF8Tokens, OutsideInput::confirmFirst},
        {suppressInvisibleCharacterTokens, OutsideInput::confirmFirst},
        {allowStandaloneSpaceToken, OutsideInput::confirmFirst},
        {lengthBonusFactor, OutsideInput::confirmFirst},
        {lengthBonusExponent, OutsideInput::confirmFirst},
        {maxPrefixLength, OutsideInput::confirmFirst},
        {llamaThreadCount, OutsideInput::confirmFirst},
        {generationTimelineLogging, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
