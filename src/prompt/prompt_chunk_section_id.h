// PCID: the prompt chunk section ids of a prompt's chunk map: which section of the prompt a run of
// tokens holds. The raw values live only in memory; no file or wire format holds them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace quillet {

enum class PCID : int {
    promptPrefix = 0,
    customInstructions = 1,
    generalContext = 2,
    previousUserInputsHeading = 3,
    previousUserInput = 4,  // one chunk per example, with its trailing separator
    previousUserInputsFooter = 5,
    pasteboard = 6,
    screenshot = 7,
    environmentContext = 8,
    userPrompt = 9,
    afterCursor = 10,
    completionPrompt = 11,
    beforeCursor = 12,
    nearAfterCursor = 13,   // split layout only
    nearBeforeCursor = 14,  // split layout only
};

// Every case, in declaration order.
inline constexpr std::array<PCID, 15> kAllPCIDs{PCID::promptPrefix,       PCID::customInstructions,
                                                PCID::generalContext,     PCID::previousUserInputsHeading,
                                                PCID::previousUserInput,  PCID::previousUserInputsFooter,
                                                PCID::pasteboard,         PCID::screenshot,
                                                PCID::environmentContext, PCID::userPrompt,
                                                PCID::afterCursor,        PCID::completionPrompt,
                                                PCID::beforeCursor,       PCID::nearAfterCursor,
                                                PCID::nearBeforeCursor};

constexpr int rawValue(PCID id) { return static_cast<int>(id); }

// The case of 0 … 14; none for any other value.
constexpr std::optional<PCID> pcidFromRawValue(std::int64_t raw) {
    if (raw < 0 || raw >= static_cast<std::int64_t>(kAllPCIDs.size())) return std::nullopt;
    return static_cast<PCID>(raw);
}

// The sections whose content changes as the user types: afterCursor, beforeCursor,
// nearAfterCursor, nearBeforeCursor. Built once, on first use.
const std::set<PCID>& pcidCursorSections();
bool isCursorSection(PCID id);

}  // namespace quillet
