#include "completion/manager/session/shown_suggestion.h"

#include <string>
#include <utility>

namespace quillet {

void ShownSuggestion::clear() {
    previousDisplay_.reset();
    displayedAcceptSnapshot_.reset();
    previousCompletion_.reset();
    lastAnalyticsShownAutocorrectIdentity_.reset();
    previousCursorAttributes_.reset();
    canInsertCompletions_ = false;
}

void ShownSuggestion::clearDisplay() {
    previousDisplay_.reset();
    displayedAcceptSnapshot_.reset();
    lastAnalyticsShownAutocorrectIdentity_.reset();
}

bool ShownSuggestion::noteShownAutocorrect(const std::optional<ACS::ACR>& correction) {
    if (!correction) {
        lastAnalyticsShownAutocorrectIdentity_.reset();
        return false;
    }
    std::string identity = correction->originalWord;
    identity.push_back('\0');
    identity += correction->correctedWord;
    if (lastAnalyticsShownAutocorrectIdentity_ == identity) return false;
    lastAnalyticsShownAutocorrectIdentity_ = std::move(identity);
    return true;
}

void ShownSuggestion::releaseResults(bool keepAcceptRecords) {
    lastAnalyticsShownAutocorrectIdentity_.reset();
    if (keepAcceptRecords) return;
    previousCompletion_.reset();
    previousCursorAttributes_.reset();
    previousDisplay_.reset();
    displayedAcceptSnapshot_.reset();
}

}  // namespace quillet
