// The focused field's context: where the user types, the screen text fit for a prompt, and
// the earlier inputs packed into their budget.
#include <algorithm>
#include <numeric>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

using Tokens = std::vector<std::int32_t>;

bool isSpacelessScriptScalar(unicode::Scalar c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x0E00 && c <= 0x0E7F);
}

std::optional<CFType> attributeValue(const AXUIElement& element, const char* attribute) {
    CFType value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != kAXErrorSuccess) return std::nullopt;
    return value;
}

}  // namespace

void PromptCoordinator::Context::adoptSections(P1S sections) {
    previousUserInputsTokens = std::move(sections.previousUserInputs);
    pasteboardTokens = std::move(sections.pasteboard);
    screenshotTokens = std::move(sections.screenshot);
    environmentContextTokens = std::move(sections.environmentContext);
    previousUserInputsHeadingLength = sections.previousUserInputsHeadingLength;
    previousUserInputExampleLengths = std::move(sections.previousUserInputExampleLengths);
    previousUserInputsFooterLength = sections.previousUserInputsFooterLength;
    phase1BudgetOutcomes = std::move(sections.budgetOutcomes);
}

std::optional<std::string> PromptCoordinator::domain(const std::optional<std::string>& fromURL,
                                                     const AXUIElement& element) {
    if (fromURL) {
        if (auto host = hostDomain(*fromURL); host && !host->empty()) return host;
    }
    auto window = attributeValue(element, NSAccessibilityWindowAttribute);
    const AXUIElement* windowElement = window ? window->getIf<AXUIElement>() : nullptr;
    if (!windowElement) return std::nullopt;
    auto document = attributeValue(*windowElement, NSAccessibilityDocumentAttribute);
    const std::string* text = document ? document->getIf<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return nonEmptyTrimmed(*text);
}

bool PromptCoordinator::isContentLine(std::string_view line) {
    if (line.find(' ') != std::string_view::npos) return true;
    int spaceless = 0;
    for (unicode::Scalar c : unicode::scalars(line)) {
        if (isSpacelessScriptScalar(c) && ++spaceless >= 2) return true;
    }
    return false;
}

std::string PromptCoordinator::normalizeContextText(std::string_view text) {
    return normalizeContextText(text, PromptTuning::shared().cleanContextTextLineByLine);
}

std::string PromptCoordinator::normalizeContextText(std::string_view text, bool lineByLine) {
    if (!lineByLine) return nonEmptyTrimmed(text).value_or("");
    std::string joined;
    joined.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto line = nonEmptyTrimmed(text.substr(start, end - start)); line && isContentLine(*line)) {
            if (!joined.empty()) joined += '\n';
            joined += *line;
        }
        start = end + 1;
    }
    // Kept lines are trimmed and non-empty, so the join needs no further trimming.
    return joined;
}

std::vector<std::vector<std::int32_t>> PromptCoordinator::selectPreviousUserInputs(
    std::int64_t budget, const std::vector<std::vector<std::int32_t>>& examples,
    TokenizerProtocol::HardTruncationMode mode, TokenizerProtocol& tokenizer) {
    if (budget < 1) return {};
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < examples.size(); ++i) {
        if (!examples[i].empty()) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return examples[a].size() < examples[b].size(); });

    std::vector<std::pair<std::size_t, Tokens>> taken;
    std::int64_t remaining = budget;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Tokens& example = examples[order[k]];
        const std::int64_t share = remaining / static_cast<std::int64_t>(order.size() - k);
        if (static_cast<std::int64_t>(example.size()) <= share) {
            taken.emplace_back(order[k], example);
            remaining -= static_cast<std::int64_t>(example.size());
            continue;
        }
        for (std::size_t j = k; j < order.size(); ++j) {
            Tokens cut = SectionTruncation::apply(examples[order[j]], share, SectionTruncation::hard(mode), tokenizer);
            if (cut.empty()) break;
            taken.emplace_back(order[j], std::move(cut));
        }
        break;
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Tokens> selected;
    selected.reserve(taken.size());
    for (auto& entry : taken) selected.push_back(std::move(entry.second));
    return selected;
}

std::vector<std::int32_t> PromptCoordinator::packPreviousUserInputs(
    std::int64_t budget, const std::vector<std::int32_t>& separator,
    const std::vector<std::vector<std::int32_t>>& examples, Locked<std::vector<std::int64_t>>& lengths,
    TokenizerProtocol& tokenizer) {
    const auto separatorCount = static_cast<std::int64_t>(separator.size());
    const std::int64_t reduced = budget - separatorCount * static_cast<std::int64_t>(examples.size());
    const auto selected =
        selectPreviousUserInputs(reduced, examples, TokenizerProtocol::HardTruncationMode::middle, tokenizer);
    if (selected.empty()) return {};
    Tokens packed;
    std::vector<std::int64_t> recorded;
    recorded.reserve(selected.size());
    for (const Tokens& example : selected) {
        packed.insert(packed.end(), example.begin(), example.end());
        packed.insert(packed.end(), separator.begin(), separator.end());
        recorded.push_back(static_cast<std::int64_t>(example.size()) + separatorCount);
    }
    lengths.withLock([&](std::vector<std::int64_t>& box) { box = std::move(recorded); });
    return packed;
}

}  // namespace quillet
