// The prompt-shaping values read once, on first use, and kept for the run: a changed setting
// takes effect at the next launch. A stored value outside a value's sound range counts as
// unset.
#pragma once

#include <cstdint>
#include <string>

namespace quillet {

struct PromptTuning {
    std::uint64_t previousUserInputFetchSize = 20;
    std::uint64_t previousUserInputMinimumCharacters = 100;
    std::uint64_t previousUserInputLongestCount = 1;
    std::uint64_t previousUserInputMostRecentCount = 1;
    std::uint64_t previousUserInputAcrossAppsRecentCount = 1;
    std::uint64_t previousUserInputTokenBudget = 400;
    bool useSameAppOnly = true;

    double sectionPreferredUtilization = 0.85;         // within (0, 1]
    std::int64_t environmentContextTokenBudget = 300;  // at least 0
    std::int64_t pasteboardTokenBudget = 100;
    std::int64_t beforeCursorTokenAllowance = 350;
    std::int64_t afterCursorTokenAllowance = 200;
    std::int64_t customInstructionsTokenLimit = 1000;
    double dateLineRoundingInterval = 900;  // seconds, above 0
    bool cleanContextTextLineByLine = true;
    std::string previousUserInputSeparator = "\n\n";  // between two earlier inputs

    // Read from the shared store on the first call.
    static const PromptTuning& shared();
    // The values with nothing stored.
    static PromptTuning defaults() { return {}; }
};

// What the field readers size their text window from; the screen-text budget is the
// snapshot's (not pinned).
struct PromptContextTokenSettings {
    std::int64_t maxScreenshotTokens = 600;
    std::int64_t beforeCursorTokenAllowance = 350;
    std::int64_t afterCursorTokenAllowance = 200;

    // 6 characters per token over the three: 6900 with the defaults.
    std::int64_t wideTextWindowCharacters() const {
        return 6 * (maxScreenshotTokens + beforeCursorTokenAllowance + afterCursorTokenAllowance);
    }
};

PromptContextTokenSettings promptContextTokenSettings();

}  // namespace quillet
