// PromptTemplates: every fixed text a prompt is made of (chat markers, the opening
// instruction, section headings and footers, the languages line) and the configuration of
// the earlier inputs a prompt carries. The model catalogue builds one set per model family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preferences/user_defaults_object_type.h"
#include "storage/previous_input_values.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

struct PromptTemplates {
    // Chat markers; none where the family has no such part.
    struct ChatML {
        std::optional<std::string> systemPromptStart;           // before the base prompt prefix
        std::optional<std::string> userPromptStart;             // opens the user part
        std::optional<std::string> completionPromptStart;       // opens the part the model continues
        std::optional<std::string> splitCompletionPromptStart;  // the same when the text after the caret is given

        // The ChatML markers: with the user turn, the user-turn system and user markers;
        // without, the plain system marker and no user start. The assistant marker opens
        // both completion starts, followed by the suffix or the split text.
        static ChatML makeChat(const std::string& completionSuffix, bool withUserPrompt);

        friend bool operator==(const ChatML&, const ChatML&) = default;
    };

    struct Core {
        std::string basePromptPrefix;  // the opening instruction of every prompt
        std::string completionInstructions;

        friend bool operator==(const Core&, const Core&) = default;
    };

    // The heading before and the footer after each section's content.
    struct Wrapping {
        struct Strings {
            std::string before;
            std::string after;
            friend bool operator==(const Strings&, const Strings&) = default;
        };
        struct Tokens {
            std::vector<std::int32_t> before;
            std::vector<std::int32_t> after;
            friend bool operator==(const Tokens&, const Tokens&) = default;
        };

        Strings userPrompt;
        Strings generalInfo;
        Strings screenshot;
        Strings previousUserInputs;
        Strings pasteboard;
        Strings afterCursor;
        Strings farBeforeCursor;
        Strings nearAfterCursor;

        static Wrapping makeDefault();

        friend bool operator==(const Wrapping&, const Wrapping&) = default;
    };

    struct Context {
        std::string osLanguagesString;

        // "Operating system languages and locales: " and the preferred languages, in order,
        // joined by ", ".
        static std::string makeOSLanguagesString();

        friend bool operator==(const Context&, const Context&) = default;
    };

    // The earlier inputs a prompt carries.
    struct Config {
        std::uint64_t previousUserInputFetchSize = 0;
        std::uint64_t previousUserInputMinimumCharacters = 0;
        std::uint64_t previousUserInputLongestCount = 0;
        std::uint64_t previousUserInputMostRecentCount = 0;
        std::uint64_t previousUserInputAcrossAppsRecentCount = 0;
        std::uint64_t previousUserInputTokenBudget = 0;
        bool useSameAppOnly = false;

        // The counts the choice of earlier inputs reads.
        PreviousInputCounts previousInputCounts() const {
            return {previousUserInputMinimumCharacters, previousUserInputLongestCount,
                    previousUserInputMostRecentCount};
        }

        // The two gates (typing history on, earlier inputs on) are read live; the values are
        // read once per launch. With a gate off, or a fetch size of 0, nothing is fetched and
        // the counts and budget are 0; the minimum length and the same-app flag stay.
        static Config current();

        // The screen-text budget and the budget allocator's step: a stored value (a budget of
        // at least 0, a step of at least 1), else an integer server default, else 600 and 32.
        struct ServerDefaultsSnapshot {
            std::int64_t maxScreenshotTokens = 600;
            std::int64_t tokenBudgetRedistributionStepSize = 32;

            // fresh: the making of a prompt coordinator, which pins the screen-text budget that
            // every other read (fresh false) then gets, until the next coordinator.
            static ServerDefaultsSnapshot current(bool fresh = false);

            friend bool operator==(const ServerDefaultsSnapshot&, const ServerDefaultsSnapshot&) = default;
        };

        friend bool operator==(const Config&, const Config&) = default;
    };

    ChatML chatML;
    Core core;
    Wrapping wrapping;
    Context context;
    Config config;

    // The set of plain (base) models.
    static PromptTemplates makeDefault();

    // Whether prompts may carry earlier inputs (default on); they do only while the typing
    // history is recorded too.
    static PreferenceObserver<bool>& previousUserInputsEnabledSetting();

    // The prompt's fixed beginning: the system start, the base prefix, then the custom
    // instructions in the user-prompt wrapping when there are any.
    std::string promptPrefixText(const std::optional<std::string>& customInstructions) const;

    friend bool operator==(const PromptTemplates&, const PromptTemplates&) = default;
};

// The screen-text budget pinned by the last prompt coordinator made; none before the first.
std::optional<std::int64_t> pinnedMaxScreenshotTokens();
// For tests: back to "no coordinator made yet".
void resetPinnedMaxScreenshotTokensForTesting();

}  // namespace quillet
