// Autocorrection at accept: one more chance for the word before the caret, decided by the
// model's probes, and the edit an applied correction makes in place of the suggestion.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/task.h"

namespace quillet {
namespace {

// The analytics event of a correction applied at accept; its attributes carry no words.
constexpr std::string_view kAutocorrectAppliedEvent = "CompletionAccept.autocorrectApplied";

}  // namespace

Task<CompletionManager::Correction> CompletionManager::autocorrectionForAccept(std::string text,
                                                                               AcceptReading reading) {
    const CursorAttributes& attributes = reading.attributes;
    const Bytes typed(attributes.textUpToCursorSanitizedLastLine.begin(),
                      attributes.textUpToCursorSanitizedLastLine.end());
    // The mid-word probe with the chosen text after the caret, else the previous-word probe;
    // both revalidated against the line read before the probes.
    Correction correction = co_await resolveAutocorrect(attributes.textUpToCursorSanitized, typed, std::move(text),
                                                        std::nullopt, reading.context, attributes);
    correction = ACS::ACR::revalidated(correction, typed);
    if (AutocorrectSettings::autocorrectLogging().value()) {
        Log::log(LogLevel::info, correction ? "Accept autocorrect: a correction applies" : "Accept autocorrect: none");
    }
    co_return correction;
}

std::size_t CompletionManager::correctionSharedStart(std::string_view originalWord, std::string_view correctedWord) {
    std::size_t shared = 0;
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < originalWord.size() && b < correctedWord.size()) {
        const std::size_t nextA = unicode::nextGraphemeBoundary(originalWord, a);
        const std::size_t nextB = unicode::nextGraphemeBoundary(correctedWord, b);
        if (!IRC::charactersEqual(originalWord.substr(a, nextA - a), correctedWord.substr(b, nextB - b))) break;
        ++shared;
        a = nextA;
        b = nextB;
    }
    return shared;
}

CompletionManager::AcceptCorrectionEdit CompletionManager::correctionEdit(const ACS::ACR& correction, bool addSpace) {
    const std::size_t shared = correctionSharedStart(correction.originalWord, correction.correctedWord);
    const std::string_view prefix = correction.correctedPrefix;
    std::string text(prefix.substr(unicode::graphemePrefixLength(prefix, shared)));
    if (correction.predictedTrailingSpace && addSpace && !text.ends_with(' ')) text.push_back(' ');
    const std::int64_t deletes =
        std::max<std::int64_t>(0, correction.backspaceCount - static_cast<std::int64_t>(shared));
    return {std::move(text), deletes};
}

void CompletionManager::reportAppliedCorrection(const ACS::ACR& correction) {
    AnalyticsWrapper::logEvent(kAutocorrectAppliedEvent, correction.analyticsProperties(), AnalyticsWrapper::Flags(),
                               AnalyticsWrapper::SF(1.0));
    recordAutocorrectAcceptedTelemetry();
}

}  // namespace quillet
