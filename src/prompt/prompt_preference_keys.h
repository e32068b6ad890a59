// The user-defaults keys of the prompt settings. Stored settings are found by their key, so a
// key never changes once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

// Each constant holds the literal text under which a setting is stored, so the C++ name can be
// changed freely but the string cannot. Every key also has a row in the outsideInput table at the
// end, which registerOutsideInput() hands over. A new key needs both, and must be declared above
// the table, because the initialiser of a static member sees only the names declared before it.
struct PromptPreferenceKeys {
    // The two live gates of earlier inputs in prompts: the typing-history switch (default
    // off) and the earlier-input switch (default on).
    static constexpr std::string_view trainingDataEnabled = "trainingDataEnabled";
    // PromptTemplates::Config::current() needs both this switch and trainingDataEnabled to be
    // true. With nothing stored, the typing-history default of false keeps earlier inputs out,
    // although this one defaults to true.
    static constexpr std::string_view previousUserInputsEnabled = "PromptTemplates_previousUserInputsEnabled";

    // Earlier-input configuration, read once per launch.
    static constexpr std::string_view previousUserInputFetchSize = "PromptTemplates_previousUserInputFetchSize";
    // Config carries this length even with a gate closed or a fetch size of 0, unlike the three
    // counts and the token budget below.
    static constexpr std::string_view previousUserInputMinimumCharacters =
        "PromptTemplates_previousUserInputMinimumCharacters";
    // Taken over into Config only while the fetch size there is not 0. With both gates open but a
    // tuned fetch size of 0, the count in Config stays 0 whatever is stored here.
    static constexpr std::string_view previousUserInputLongestCount = "PromptTemplates_previousUserInputLongestCount";
    static constexpr std::string_view previousUserInputMostRecentCount =
        "PromptTemplates_previousUserInputMostRecentCount";
    // Config::previousInputCounts() leaves this count out: it passes on the minimum length, the
    // longest count and the most recent count. Code that needs this one must read the Config field
    // itself.
    static constexpr std::string_view previousUserInputAcrossAppsRecentCount =
        "PromptTemplates_previousUserInputAcrossAppsRecentCount";
    // A fetch size of 0 leaves the budget in Config at 0 too, so a 0 there need not mean that 0
    // was stored.
    static constexpr std::string_view previousUserInputTokenBudget = "PromptTemplates_previousUserInputTokenBudget";
    // Config keeps the tuned flag when the gates are closed, so the flag does not tell whether
    // earlier inputs are in use.
    static constexpr std::string_view useSameAppOnly = "PromptTemplates_useSameAppOnly";

    // Prompt-shaping tuning values, read once per launch.
    static constexpr std::string_view sectionPreferredUtilization = "PromptTemplates_sectionPreferredUtilization";
    // The constant says environment context but the stored key says generalContext. Lookups go by
    // the string, so bringing it into line with the constant would lose the values already stored.
    static constexpr std::string_view environmentContextTokenBudget = "PromptTemplates_generalContextTokenBudget";
    static constexpr std::string_view pasteboardTokenBudget = "PromptTemplates_pasteboardTokenBudget";
    static constexpr std::string_view beforeCursorTokenAllowance = "PromptTemplates_beforeCursorTokenAllowance";
    static constexpr std::string_view afterCursorTokenAllowance = "PromptTemplates_afterCursorTokenAllowance";
    static constexpr std::string_view customInstructionsTokenLimit = "PromptTemplates_customInstructionsTokenLimit";
    // The only one of these prompt-shaping values that the table refuses to outside input; the
    // others are confirmFirst.
    static constexpr std::string_view dateLineRoundingInterval = "PromptTemplates_dateLineRoundingInterval";
    static constexpr std::string_view cleanContextTextLineByLine = "PromptTemplates_cleanContextTextLineByLine";
    // Text, default a blank line: what stands between two earlier inputs in their section.
    static constexpr std::string_view previousUserInputSeparator = "PromptTemplates_previousUserInputSeparator";

    // The widths of the completion search for regular requests, read at every request.
    static constexpr std::string_view expansionLimit = "CompletionRequest_expansionLimit";
    static constexpr std::string_view prefixExpansionLimit = "CompletionRequest_prefixExpansionLimit";
    static constexpr std::string_view transitionExpansionLimit = "CompletionRequest_transitionExpansionLimit";

    // Prompt building, read at every build.
    static constexpr std::string_view useFilteredEmojiSearch = "PromptCoordinator_useFilteredEmojiSearch";
    static constexpr std::string_view splitPromptEnabled = "PromptCoordinator_splitPromptEnabled";
    static constexpr std::string_view splitWithoutNearAfterText = "PromptCoordinator_splitWithoutNearAfterText";
    static constexpr std::string_view nearBeforeCursorWindowTokens = "PromptCoordinator_nearBeforeCursorWindowTokens";
    static constexpr std::string_view nearAfterCursorMaxTokens = "PromptCoordinator_nearAfterCursorMaxTokens";
    // The table refuses this key to outside input, whereas the other keys read at every build are
    // confirmFirst.
    static constexpr std::string_view promptDebugLoggingEnabled = "PromptCoordinator_promptDebugLoggingEnabled";

    // Emoji completions: the switches, the triggers and the variants offered.
    static constexpr std::string_view emojiCompletionEnabled = "Emoji_completionEnabled";
    // In this group the leading emoji of the constant becomes the Emoji_ prefix of the key, and
    // the next letter turns lower case: emojiCompletionEnabled is stored as
    // Emoji_completionEnabled. A search for the constant's name therefore does not find the stored
    // key.
    static constexpr std::string_view emojiShortcutsEnabled = "Emoji_shortcutsEnabled";
    static constexpr std::string_view emojiTriggerCharacter = "Emoji_triggerCharacter";
    static constexpr std::string_view emojiSecondaryTriggerCharacter = "Emoji_secondaryTriggerCharacter";
    // Kept apart from the character above, so the second trigger can be switched off without
    // losing the stored character.
    static constexpr std::string_view emojiSecondaryTriggerEnabled = "Emoji_secondaryTriggerEnabled";
    static constexpr std::string_view emojiEmoticonTriggersEnabled = "Emoji_emoticonTriggersEnabled";
    static constexpr std::string_view emojiHeartTriggersEnabled = "Emoji_heartTriggersEnabled";
    static constexpr std::string_view emojiPreferredSkinTone = "Emoji_preferredSkinTone";
    static constexpr std::string_view emojiIncludeVanillaVariants = "Emoji_includeVanillaVariants";
    static constexpr std::string_view emojiPreferredGender = "Emoji_preferredGender";

    // Whether input from outside may change each key (see OutsideInputRegistry).
    static constexpr OutsideInputKey outsideInput[] = {
        // Whether typing is recorded: a privacy choice.
        {trainingDataEnabled, OutsideInput::refused},
        {previousUserInputsEnabled, OutsideInput::confirmFirst},
        {previousUserInputFetchSize, OutsideInput::confirmFirst},
        {previousUserInputMinimumCharacters, OutsideInput::confirmFirst},
        {previousUserInputLongestCount, OutsideInput::confirmFirst},
        {previousUserInputMostRecentCount, OutsideInput::confirmFirst},
        {previousUserInputAcrossAppsRecentCount, OutsideInput::confirmFirst},
        {previousUserInputTokenBudget, OutsideInput::confirmFirst},
        {useSameAppOnly, OutsideInput::confirmFirst},
        {sectionPreferredUtilization, OutsideInput::confirmFirst},
        {environmentContextTokenBudget, OutsideInput::confirmFirst},
        {pasteboardTokenBudget, OutsideInput::confirmFirst},
        {beforeCursorTokenAllowance, OutsideInput::confirmFirst},
        {afterCursorTokenAllowance, OutsideInput::confirmFirst},
        {customInstructionsTokenLimit, OutsideInput::confirmFirst},
        // A timing bound.
        {dateLineRoundingInterval, OutsideInput::refused},
        {cleanContextTextLineByLine, OutsideInput::confirmFirst},
        {previousUserInputSeparator, OutsideInput::confirmFirst},
        {expansionLimit, OutsideInput::confirmFirst},
        {prefixExpansionLimit, OutsideInput::confirmFirst},
        {transitionExpansionLimit, OutsideInput::confirmFirst},
        {useFilteredEmojiSearch, OutsideInput::confirmFirst},
        {splitPromptEnabled, OutsideInput::confirmFirst},
        {splitWithoutNearAfterText, OutsideInput::confirmFirst},
        {nearBeforeCursorWindowTokens, OutsideInput::confirmFirst},
        {nearAfterCursorMaxTokens, OutsideInput::confirmFirst},
        // Diagnostics.
        {promptDebugLoggingEnabled, OutsideInput::refused},
        {emojiCompletionEnabled, OutsideInput::confirmFirst},
        {emojiShortcutsEnabled, OutsideInput::confirmFirst},
        {emojiTriggerCharacter, OutsideInput::confirmFirst},
        {emojiSecondaryTriggerCharacter, OutsideInput::confirmFirst},
        {emojiSecondaryTriggerEnabled, OutsideInput::confirmFirst},
        {emojiEmoticonTriggersEnabled, OutsideInput::confirmFirst},
        {emojiHeartTriggersEnabled, OutsideInput::confirmFirst},
        {emojiPreferredSkinTone, OutsideInput::confirmFirst},
        {emojiIncludeVanillaVariants, OutsideInput::confirmFirst},
        {emojiPreferredGender, OutsideInput::confirmFirst},
    };
    // Only the rows of the table are handed over, so a key declared without a row would not be
    // registered by this call.
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
