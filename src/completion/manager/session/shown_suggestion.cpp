#include "completion/manager/session/shown_suggestion.h"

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

void ShownSuggestion::releaseResults(bool keepAcceptRecords) {
    lastAnalyticsShownAutocorrectIdentity_.reset();
    if (keepAcceptRecords) return;
    previousCompletion_.reset();
    previousCursorAttributes_.reset();
    previousDisplay_.reset();
    displayedAcceptSnapshot_.reset();
}

}  // namespace quillet
