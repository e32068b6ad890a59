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

bool ShownSuggestion::noteDisplay(Records::PreviousDisplay display, Records::DisplayedAcceptSnapshot snapshot) {
    if (previousDisplay_ && *previousDisplay_ == display) {
        if (!displayedAcceptSnapshot_) displayedAcceptSnapshot_ = std::move(snapshot);
        return true;
    }
    previousDisplay_ = std::move(display);
    displayedAcceptSnapshot_ = std::move(snapshot);
    return false;
}

void ShownSuggestion::noteEpisodeAccept() {
    if (auto& episode = suggestionEpisodes_.activeEpisode) episode->hadAccept = true;
}

bool ShownSuggestion::noteWordAccept(const std::optional<std::string>& acceptedLine) {
    auto& episode = suggestionEpisodes_.activeEpisode;
    if (!episode) return false;
    episode->hadAccept = true;
    if (!acceptedLine) return false;
    const bool agrees =
        episode->drawnFullLine.starts_with(*acceptedLine) || acceptedLine->starts_with(episode->drawnFullLine);
    if (!agrees) return false;
    return !std::exchange(episode->didLatch, true);
}

bool ShownSuggestion::latchEpisode() {
    auto& episode = suggestionEpisodes_.activeEpisode;
    if (!episode) return false;
    episode->hadAccept = true;
    return !std::exchange(episode->didLatch, true);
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
