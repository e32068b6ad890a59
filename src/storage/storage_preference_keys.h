// The user-defaults keys of the storage settings. Stored settings are found by their key, so
// a key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct StoragePreferenceKeys {
    // Optional text: the folder that holds the database file instead of Application Support.
    static constexpr std::string_view databaseFolder = "DatabaseManager_databaseFolder";

    // Per-application settings of earlier versions, read once by the import into override
    // entries and never written. Lists of bundle identifiers or "domain:" keys:
    static constexpr std::string_view legacyCompletionsDisabledApps = "LegacyAppSettings_completionsDisabled";
    static constexpr std::string_view legacyTabShortcutsDisabledApps = "LegacyAppSettings_tabShortcutsDisabled";
    static constexpr std::string_view legacySmartQuotesDisabledApps = "LegacyAppSettings_smartQuotesDisabled";
    static constexpr std::string_view legacyTextMirroringEnabledApps = "LegacyAppSettings_textMirroringEnabled";
    static constexpr std::string_view legacyTrainingDataCollectionDisabledApps =
        "LegacyAppSettings_trainingDataCollectionDisabled";
    static constexpr std::string_view legacyEmojiCompletionsDisabledApps = "LegacyAppSettings_emojiCompletionsDisabled";
    static constexpr std::string_view legacyEmojiSearchDisabledApps = "LegacyAppSettings_emojiSearchDisabled";
    static constexpr std::string_view legacyIgnoreSizeThresholdsApps = "LegacyAppSettings_ignoreSizeThresholds";
    static constexpr std::string_view legacyNonBreakingSpaceWorkaroundApps =
        "LegacyAppSettings_requiresNonBreakingSpaceWorkaround";
    static constexpr std::string_view legacySpaceKeyEventWorkaroundApps =
        "LegacyAppSettings_requiresSpaceKeyEventWorkaround";
    static constexpr std::string_view legacyPasteAndMatchStyleWorkaroundApps =
        "LegacyAppSettings_requiresPasteAndMatchStyleWorkaround";
    static constexpr std::string_view legacyBackspaceAfterPasteApps =
        "LegacyAppSettings_requiresBackspaceRightAfterPaste";
    static constexpr std::string_view legacyEnhancedUserInterfaceApps = "LegacyAppSettings_enhancedUserInterfaceApps";
    // Dictionary from item to chunk size, and "item=number;…" texts.
    static constexpr std::string_view legacyStringInjectionChunkSizes = "LegacyAppSettings_stringInjectionChunkSizes";
    static constexpr std::string_view legacyFontSizeAdjustmentFactors = "LegacyAppSettings_fontSizeAdjustmentFactors";
    static constexpr std::string_view legacyVerticalAlignmentOffsets = "LegacyAppSettings_verticalAlignmentOffsets";
    // Boolean: the import has moved every earlier setting into the database.
    static constexpr std::string_view legacyAppSettingsImported = "AppOverridesManager_legacySettingsImported";

    // Earlier inputs in prompts: the language policy (a PILP raw value), the look-back of a
    // folder's documents in days, and the two Booleans of the selection. Near-duplicate removal
    // is the field matcher's fingerprint setting, so its key carries the matcher's name.
    static constexpr std::string_view previousInputLookup = "UserInputRecord_previousInputLookup";
    static constexpr std::string_view previousInputLookbackDays = "UserInputRecord_previousInputLookbackDays";
    static constexpr std::string_view fingerprintMatchingEnabled = "FTM_fingerprintMatchingEnabled";
    static constexpr std::string_view previousInputCollapsedWhitespaceLengthEnabled =
        "UserInputRecord_previousInputCollapsedWhitespaceLengthEnabled";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        {databaseFolder, OutsideInput::refused},
        {legacyCompletionsDisabledApps, OutsideInput::confirmFirst},
        {legacyTabShortcutsDisabledApps, OutsideInput::confirmFirst},
        {legacySmartQuotesDisabledApps, OutsideInput::confirmFirst},
        {legacyTextMirroringEnabledApps, OutsideInput::confirmFirst},
        // Where typing is not recorded: a privacy choice, even in its old form.
        {legacyTrainingDataCollectionDisabledApps, OutsideInput::refused},
        {legacyEmojiCompletionsDisabledApps, OutsideInput::confirmFirst},
        {legacyEmojiSearchDisabledApps, OutsideInput::confirmFirst},
        {legacyIgnoreSizeThresholdsApps, OutsideInput::confirmFirst},
        {legacyNonBreakingSpaceWorkaroundApps, OutsideInput::confirmFirst},
        {legacySpaceKeyEventWorkaroundApps, OutsideInput::confirmFirst},
        {legacyPasteAndMatchStyleWorkaroundApps, OutsideInput::confirmFirst},
        {legacyBackspaceAfterPasteApps, OutsideInput::confirmFirst},
        {legacyEnhancedUserInterfaceApps, OutsideInput::confirmFirst},
        {legacyStringInjectionChunkSizes, OutsideInput::confirmFirst},
        {legacyFontSizeAdjustmentFactors, OutsideInput::confirmFirst},
        {legacyVerticalAlignmentOffsets, OutsideInput::confirmFirst},
        {legacyAppSettingsImported, OutsideInput::confirmFirst},
        {previousInputLookup, OutsideInput::confirmFirst},
        {previousInputLookbackDays, OutsideInput::confirmFirst},
        {fingerprintMatchingEnabled, OutsideInput::confirmFirst},
        {previousInputCollapsedWhitespaceLengthEnabled, OutsideInput::confirmFirst},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
