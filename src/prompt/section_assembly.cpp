#include "prompt/section_assembly.h"

namespace quillet {

namespace {

using Tokens = std::vector<std::int32_t>;

constexpr const char* kEllipsis = "\u2026";

Tokens hardCut(Tokens&& tokens, std::int64_t budget, TokenizerProtocol::HardTruncationMode mode,
               TokenizerProtocol& tokenizer) {
    const Tokens marker = tokenizer.tokenize(kEllipsis, false, false);
    const auto markerCount = static_cast<std::int64_t>(marker.size());
    if (budget <= markerCount) return {};
    const auto k = static_cast<std::size_t>(budget - markerCount);
    Tokens out;
    out.reserve(static_cast<std::size_t>(budget));
    switch (mode) {
        case TokenizerProtocol::HardTruncationMode::head:
            out.insert(out.end(), marker.begin(), marker.end());
            out.insert(out.end(), tokens.end() - static_cast<std::ptrdiff_t>(k), tokens.end());
            break;
        case TokenizerProtocol::HardTruncationMode::tail:
            out.insert(out.end(), tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(k));
            out.insert(out.end(), marker.begin(), marker.end());
            break;
        case TokenizerProtocol::HardTruncationMode::middle: {
            const std::size_t after = k / 2;
            out.insert(out.end(), tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(k - after));
            out.insert(out.end(), marker.begin(), marker.end());
            out.insert(out.end(), tokens.end() - static_cast<std::ptrdiff_t>(after), tokens.end());
            break;
        }
    }
    return out;
}

}  // namespace

std::int64_t SectionContent::tokenCount() const {
    if (const auto* tokens = std::get_if<Tokens>(&value)) return static_cast<std::int64_t>(tokens->size());
    return std::get<Custom>(value).tokenCount;
}

Tokens SectionTruncation::apply(Tokens tokens, std::int64_t budget, const SectionTruncation& truncation,
                                TokenizerProtocol& tokenizer) {
    if (tokens.empty() || budget < 1) return {};
    if (static_cast<std::int64_t>(tokens.size()) <= budget) return tokens;
    switch (truncation.kind) {
        case Kind::prefix:
            tokens.resize(static_cast<std::size_t>(budget));
            return tokens;
        case Kind::hard:
            return hardCut(std::move(tokens), budget, truncation.hardMode, tokenizer);
        case Kind::semantic:
            return tokenizer.truncateSemantically(tokens, budget, truncation.semanticMode,
                                                  truncation.preferredUtilization);
    }
    return {};
}

PAO PAO::assemble(std::vector<PSD> sections, TokenizerProtocol& tokenizer, std::int64_t totalBudget,
                  std::optional<std::int64_t> stepSize) {
    PAO outcome;
    std::vector<TBS> requests;
    requests.reserve(sections.size());
    for (const PSD& section : sections) {
        requests.push_back({section.id, section.content.tokenCount(),
                            static_cast<std::int64_t>(section.heading.size() + section.footer.size()),
                            section.maxBudget, section.priority});
    }
    outcome.allocations = allocateTokenBudgets(requests, totalBudget, stepSize);

    outcome.sections.reserve(sections.size());
    outcome.budgetOutcomes.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        PSD& section = sections[i];
        const std::int64_t contentBudget = outcome.allocations[i].contentBudget;
        outcome.budgetOutcomes.push_back({section.id, requests[i].contentTokenCount, contentBudget});

        Tokens cut;
        if (contentBudget >= 1) {
            if (auto* custom = std::get_if<SectionContent::Custom>(&section.content.value)) {
                if (custom->truncate) cut = custom->truncate(contentBudget);
            } else {
                cut = SectionTruncation::apply(std::move(std::get<Tokens>(section.content.value)), contentBudget,
                                               section.truncation, tokenizer);
            }
        }
        if (cut.empty()) {
            outcome.sections.push_back({section.id, {}});
            continue;
        }
        if (section.heading.empty()) {
            // The cut content becomes the section: at most the footer is appended.
            cut.reserve(cut.size() + section.footer.size());
            cut.insert(cut.end(), section.footer.begin(), section.footer.end());
            outcome.sections.push_back({section.id, std::move(cut)});
            continue;
        }
        Tokens wrapped;
        wrapped.reserve(section.heading.size() + cut.size() + section.footer.size());
        wrapped.insert(wrapped.end(), section.heading.begin(), section.heading.end());
        wrapped.insert(wrapped.end(), cut.begin(), cut.end());
        wrapped.insert(wrapped.end(), section.footer.begin(), section.footer.end());
        outcome.sections.push_back({section.id, std::move(wrapped)});
    }
    return outcome;
}

const std::vector<std::int32_t>& PAO::sectionTokens(PSID id, const std::vector<AssembledSection>& sections) {
    static const Tokens kNone;
    for (const auto& section : sections) {
        if (section.id == id) return section.tokens;
    }
    return kNone;
}

}  // namespace quillet
