// Shares one token budget among the sections of a prompt: tier by tier, highest priority first,
// equal shares within a tier, never more than a section can use, grants then rounded up to a
// step so that small changes in the text do not move every later section. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet {

// The sections of a prompt, in the order of their case values.
enum class PSID : std::uint8_t {
    screenshot,
    environmentContext,
    previousUserInputs,
    pasteboard,
    afterCursor,
    beforeCursor,
    nearAfterCursor,
    nearBeforeCursor,
};

// What one section asks for.
struct TBS {
    PSID id = PSID::screenshot;
    std::int64_t contentTokenCount = 0;
    std::int64_t headingTokenCount = 0;  // heading and footer together
    std::int64_t maxBudget = 0;          // heading included
    std::int64_t priority = 0;           // larger is served first
};

// What one section gets: budget for the whole section, contentBudget for its content.
struct TBAL {
    PSID id = PSID::screenshot;
    std::int64_t budget = 0;
    std::int64_t contentBudget = 0;

    friend bool operator==(const TBAL&, const TBAL&) = default;
};

// One allocation per request, in request order. A step size above 0 rounds every grant below
// its cap up to the next multiple (at most the cap), so the grants may then sum to more than the
// total budget.
std::vector<TBAL> allocateTokenBudgets(std::span<const TBS> requests, std::int64_t totalBudget,
                                       std::optional<std::int64_t> stepSize);

}  // namespace quillet
