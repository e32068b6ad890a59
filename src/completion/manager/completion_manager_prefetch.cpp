// The completion manager's side of the forced activation: the general-information block and
// the prefetch's description.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "foundation/text/truncation.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "history/history_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/runtime.h"
#include "preferences/preference_observer.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

namespace {

// The shortened form of the window title, domain and typing context lines.
constexpr int kContextLineLength = 100;

bool canonicallyEqual(const std::string& a, const std::string& b) {
    return a == b || unicode::normalized(a, unicode::NormalizationForm::nfc) ==
                         unicode::normalized(b, unicode::NormalizationForm::nfc);
}

}  // namespace

std::vector<std::int32_t> CompletionManager::environmentContextDescription(
    Date date, const PromptCoordinator::Context::AppProperties& app, bool omitPersonalLines,
    std::optional<std::int64_t> maxTokens, TokenizerProtocol& tokenizer, const PromptTemplates& templates) {
    std::vector<std::string> lines{PromptCoordinator::dateLine(date)};
    if (!omitPersonalLines) {
        lines.push_back(templates.context.osLanguagesString);
        if (app.osUsername) lines.push_back("My name: " + *app.osUsername);
    }
    if (app.name) lines.push_back("Active app: " + *app.name);
    if (app.windowTitle && !(app.name && canonicallyEqual(*app.windowTitle, *app.name)) &&
        !(app.typingContext && canonicallyEqual(*app.windowTitle, *app.typingContext))) {
        lines.push_back("Window title: " + truncated(*app.windowTitle, kContextLineLength, TruncatePosition::middle));
    }
    if (const std::optional<std::string> host = app.domain();
        host && !(app.typingContext && canonicallyEqual(*app.typingContext, *host))) {
        lines.push_back("Domain: " + truncated(*host, kContextLineLength, TruncatePosition::middle));
    }
    if (app.typingContext) {
        lines.push_back("Context in which I am typing (e.g. domain/contact/channel/document): " +
                        truncated(*app.typingContext, kContextLineLength, TruncatePosition::middle));
    }
    std::string text = templates.wrapping.generalInfo.before;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    text += templates.wrapping.generalInfo.after;
    std::vector<std::int32_t> tokens = tokenizer.tokenize(text, false, false);
    if (maxTokens && *maxTokens >= 0 && static_cast<std::int64_t>(tokens.size()) > *maxTokens)
        tokens.resize(static_cast<std::size_t>(*maxTokens));
    return tokens;
}

std::int64_t CompletionManager::previousInputTokenBudget(std::int64_t strengthRawValue) {
    const double budget = std::round(static_cast<double>(strengthRawValue) / 50.0 * 600.0 + 200.0);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(budget), 200, 800);
}

PromptCoordinator::Context::P1S CompletionManager::buildContextExtras(
    const std::vector<std::string>& previousUserInputs, const std::vector<std::int32_t>& pasteboardTokens,
    const std::vector<std::int32_t>& screenshotTokens, const std::vector<std::int32_t>& environmentTokens,
    const std::vector<std::int32_t>& environmentHeadingTokens, TokenizerProtocol& tokenizer,
    const PromptTemplates& templates, std::int64_t maxScreenshotTokens) {
    const PromptTuning& tuning = PromptTuning::shared();
    const auto wrapping = [&](const std::string& text) { return tokenizer.tokenize(text, false, true); };
    const std::vector<std::int32_t> heading = wrapping(templates.wrapping.previousUserInputs.before);
    const std::vector<std::int32_t> footer = wrapping(templates.wrapping.previousUserInputs.after);
    const std::vector<std::int32_t> separator = tokenizer.tokenize(tuning.previousUserInputSeparator, false, false);

    // Earlier inputs come back from field to field: all but the last line of a long one is
    // served from the tokenizer's cache after the first time.
    std::vector<std::vector<std::int32_t>> examples;
    std::int64_t requested = 0;
    for (const std::string& input : previousUserInputs) {
        examples.push_back(tokenizer.tokenizeCachingHead(input, false, false));
        requested += static_cast<std::int64_t>(examples.back().size() + separator.size());
    }
    const std::int64_t previousInputBudget = previousInputTokenBudget(HistorySettings::strength().rawValue());
    const auto lengths = std::make_shared<Locked<std::vector<std::int64_t>>>();

    std::vector<PSD> sections;
    sections.push_back(PSD{PSID::previousUserInputs,
                           SectionContent::custom(requested,
                                                  [&, lengths](std::int64_t granted) {
                                                      return PromptCoordinator::packPreviousUserInputs(
                                                          granted, separator, examples, *lengths, tokenizer);
                                                  }),
                           heading, footer, previousInputBudget, 1, SectionTruncation::prefix()});
    sections.push_back(PSD{PSID::pasteboard, SectionContent::tokens(pasteboardTokens),
                           wrapping(templates.wrapping.pasteboard.before),
                           wrapping(templates.wrapping.pasteboard.after), tuning.pasteboardTokenBudget, 1,
                           SectionTruncation::hard(TokenizerProtocol::HardTruncationMode::tail)});
    sections.push_back(PSD{PSID::screenshot, SectionContent::tokens(screenshotTokens),
                           wrapping(templates.wrapping.screenshot.before),
                           wrapping(templates.wrapping.screenshot.after), maxScreenshotTokens, 1,
                           SectionTruncation::hard(TokenizerProtocol::HardTruncationMode::head)});
    sections.push_back(PSD{PSID::environmentContext,
                           SectionContent::tokens(environmentTokens),
                           environmentHeadingTokens,
                           {},
                           tuning.environmentContextTokenBudget,
                           1,
                           SectionTruncation::hard(TokenizerProtocol::HardTruncationMode::head)});
    // The pasteboard's maximum is not part of the total.
    const std::int64_t total = maxScreenshotTokens + tuning.environmentContextTokenBudget + previousInputBudget;
    PAO outcome = PAO::assemble(std::move(sections), tokenizer, total, 0);

    PromptCoordinator::Context::P1S result;
    result.previousUserInputs = PAO::sectionTokens(PSID::previousUserInputs, outcome.sections);
    result.pasteboard = PAO::sectionTokens(PSID::pasteboard, outcome.sections);
    result.screenshot = PAO::sectionTokens(PSID::screenshot, outcome.sections);
    result.environmentContext = PAO::sectionTokens(PSID::environmentContext, outcome.sections);
    if (!result.previousUserInputs.empty()) {
        result.previousUserInputsHeadingLength = static_cast<std::int64_t>(heading.size());
        result.previousUserInputExampleLengths = lengths->value();
        result.previousUserInputsFooterLength = static_cast<std::int64_t>(footer.size());
    }
    result.budgetOutcomes = std::move(outcome.budgetOutcomes);
    return result;
}

std::string CompletionManager::prefetchStateDescription(std::span<const std::int32_t> /*tokens*/,
                                                        bool /*generationManagerGiven*/,
                                                        const std::vector<std::string>& /*previousUserInputs*/,
                                                        const std::optional<std::vector<PCH>>& /*chunkMap*/) {
    // The signpost's format carries none of the counts.
    return {};
}

}  // namespace quillet
