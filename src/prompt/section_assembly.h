// Fits the variable sections of a prompt into one token budget: each section's share comes from
// the budget allocator, its content is cut to that share in the section's own way and wrapped in
// its heading and footer, and what every section asked for and got is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "prompt/token_budget.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

// A section's content: ready tokens, or content whose owner cuts it to a content budget.
struct SectionContent {
    using Truncate = std::function<std::vector<std::int32_t>(std::int64_t contentBudget)>;
    struct Custom {
        std::int64_t tokenCount = 0;  // the full size
        Truncate truncate;
    };

    std::variant<std::vector<std::int32_t>, Custom> value;

    static SectionContent tokens(std::vector<std::int32_t> tokens) { return {std::move(tokens)}; }
    static SectionContent custom(std::int64_t tokenCount, Truncate truncate) {
        return {Custom{tokenCount, std::move(truncate)}};
    }
    std::int64_t tokenCount() const;
};

// How ready tokens are cut to a budget.
struct SectionTruncation {
    enum class Kind {
        hard,      // an ellipsis where the cut part was; hardMode names that part
        semantic,  // at a natural break chosen by the tokenizer
        prefix,    // the first tokens that fit, no marker
    };

    Kind kind = Kind::prefix;
    TokenizerProtocol::HardTruncationMode hardMode = TokenizerProtocol::HardTruncationMode::tail;
    TokenizerProtocol::TruncationMode semanticMode = TokenizerProtocol::TruncationMode::tail;
    double preferredUtilization = 0;

    static SectionTruncation hard(TokenizerProtocol::HardTruncationMode mode) {
        return {Kind::hard, mode, TokenizerProtocol::TruncationMode::tail, 0};
    }
    static SectionTruncation semantic(TokenizerProtocol::TruncationMode mode, double preferredUtilization) {
        return {Kind::semantic, TokenizerProtocol::HardTruncationMode::tail, mode, preferredUtilization};
    }
    static SectionTruncation prefix() { return {}; }

    // The program's one section cut. Tokens that fit come back as they are (moved, no marker);
    // a budget below 1 gives none, and so does a hard cut whose budget does not exceed the
    // marker.
    static std::vector<std::int32_t> apply(std::vector<std::int32_t> tokens, std::int64_t budget,
                                           const SectionTruncation& truncation, TokenizerProtocol& tokenizer);
};

// One section of a prompt, before truncation.
struct PSD {
    PSID id = PSID::screenshot;
    SectionContent content;
    std::vector<std::int32_t> heading;  // before the content whenever the section is included
    std::vector<std::int32_t> footer;   // after it
    std::int64_t maxBudget = 0;         // the whole section, heading and footer included
    std::int64_t priority = 0;
    SectionTruncation truncation;
};

// The assembled sections, their allocations and their outcomes, one of each per input section
// in input order.
struct PAO {
    struct AssembledSection {
        PSID id = PSID::screenshot;
        std::vector<std::int32_t> tokens;  // empty when the section is left out
    };
    struct SectionBudgetOutcome {
        PSID id = PSID::screenshot;
        std::int64_t requestedTokens = 0;
        std::int64_t grantedTokens = 0;  // the content budget

        friend bool operator==(const SectionBudgetOutcome&, const SectionBudgetOutcome&) = default;
    };

    std::vector<AssembledSection> sections;
    std::vector<TBAL> allocations;
    std::vector<SectionBudgetOutcome> budgetOutcomes;

    // Takes the sections by value: content that fits is moved into the result, not copied. A
    // section whose content budget is below 1 or whose cut content is empty is left out with
    // its heading and footer. Each custom content function is called once.
    static PAO assemble(std::vector<PSD> sections, TokenizerProtocol& tokenizer, std::int64_t totalBudget,
                        std::optional<std::int64_t> stepSize);

    // The first assembled section with the id; empty when there is none.
    static const std::vector<std::int32_t>& sectionTokens(PSID id, const std::vector<AssembledSection>& sections);
};

}  // namespace quillet
