// The user-defaults keys of the personalisation settings, and the fixed name of the table file.
// Stored settings are found by their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct HistoryPreferenceKeys {
    // Integer, a PersonalizationStrength raw value, default strong (40).
    static constexpr std::string_view personalizationStrength = "NB_personalizationStrength";
    // Doubles, absent unless set: each replaces the strength's own parameter.
    static constexpr std::string_view baseScaleOverride = "NB_baseScaleOverride";
    static constexpr std::string_view marginOverride = "NB_marginOverride";
    static constexpr std::string_view steepnessOverride = "NB_steepnessOverride";
    static constexpr std::string_view orderScaleOverride = "NB_orderScaleOverride";
    // Integer, default 1: a counted context is used only when its kept counts reach this.
    static constexpr std::string_view minimumTotalCount = "NB_minimumTotalCount";
    // Integer, default 0: from 1 the trainer, the loader and the logit adjustment write debug lines.
    static constexpr std::string_view debugLevel = "NB_debugLevel";
    // Text, default empty: the folder the table is read from and written to instead of the
    // model's own. It names a folder, so its words say so.
    static constexpr std::string_view tableNameOverride = "NB_tableFolderOverride";

    // Boolean, default true: text typed in terminals loses its key-hint lines before it is stored.
    static constexpr std::string_view terminalKeyHintCleanupEnabled = "TypingHistory_terminalKeyHintCleanupEnabled";

    // Text, a ScreenshotFormat raw value, default heic: how window images are encoded.
    static constexpr std::string_view screenshotFormat = "TypingHistory_screenshotFormat";
    // Boolean, default false: the screen context keeps the whole window image for the history.
    static constexpr std::string_view storeScreenshotImages = "TypingHistory_storeScreenshotImages";

    // The typing-history capture.
    // Integer, default 33, read once per process: the fewest characters a stored field holds.
    static constexpr std::string_view minimumStoredCharacters = "TypingHistory_minimumStoredCharacters";
    // Boolean, default true: captures of whole pages or documents are not stored.
    static constexpr std::string_view containerDetectionEnabled = "TypingHistory_containerDetectionEnabled";
    // Boolean, default false: the snapshots' two informational log lines.
    static constexpr std::string_view snapshotVerboseLogging = "TypingHistory_snapshotVerboseLogging";
    // Boolean, default true: a field is stored even when no completion was accepted in it.
    static constexpr std::string_view keepUnacceptedInputs = "TypingHistory_keepUnacceptedInputs";
    // Seconds (a number), default 3600, read once per process: how long a finished field can
    // still be continued, and how far back the warm start reads.
    static constexpr std::string_view maxSnapshotAge = "TypingHistory_maxSnapshotAge";
    // Integer, default 100, read once per process: how many finished fields are kept.
    static constexpr std::string_view maxRecentSnapshots = "TypingHistory_maxRecentSnapshots";

    // The table file inside each model's folder of the cache folder (not a setting).
    static constexpr std::string_view tableFileName = "personalization.table";

    // Debug output and a folder of the cache are not for outside input; the strength and its
    // parameters are the user's to confirm.
    static constexpr OutsideInputKey outsideInput[] = {
        {personalizationStrength, OutsideInput::confirmFirst},
        {baseScaleOverride, OutsideInput::confirmFirst},
        {marginOverride, OutsideInput::confirmFirst},
        {steepnessOverride, OutsideInput::confirmFirst},
        {orderScaleOverride, OutsideInput::confirmFirst},
        {minimumTotalCount, OutsideInput::confirmFirst},
        {debugLevel, OutsideInput::refused},
        {tableNameOverride, OutsideInput::refused},
        {terminalKeyHintCleanupEnabled, OutsideInput::confirmFirst},
        {screenshotFormat, OutsideInput::confirmFirst},
        // Whether pictures of the screen are kept is the user's own choice, made here only.
        {storeScreenshotImages, OutsideInput::refused},
        {minimumStoredCharacters, OutsideInput::confirmFirst},
        {containerDetectionEnabled, OutsideInput::confirmFirst},
        {snapshotVerboseLogging, OutsideInput::refused},
        {keepUnacceptedInputs, OutsideInput::confirmFirst},
        // A timing bound of what is kept in memory.
        {maxSnapshotAge, OutsideInput::refused},
        {maxRecentSnapshots, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
