// ShownSuggestion: what the field session keeps of the suggestion it showed last: the result
// served, the display and what an accept of it takes, the caret snapshot it was made for,
// whether an accept is ours to take, the shown correction's identity and the episodes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "completion/acceptance/autocorrection_support.h"
#include "completion/cycle/suggestion_episode_tracker.h"
#include "completion/manager/completion_records.h"
#include "fieldcontext/cursor_attributes.h"

namespace quillet {

struct SessionPartsTestAccess;

class ShownSuggestion {
public:
    using Records = CompletionManagerRecords;

    // The hide: the suggestion and what its accept would read go, and no accept is ours. The
    // episodes stay: an episode spans the hides of a line typed into its suggestion.
    void clear();
    // The lighter hide of a typed key: the display and what its accept takes go; the result
    // served and its caret snapshot stay, so that the next cycle can serve it again.
    void clearDisplay();
    // The release of the model's resources, which hides nothing: the results go, except that
    // with keepAcceptRecords (a suggestion that can still be accepted) the records its accept
    // reads stay. The shown correction's identity goes either way.
    void releaseResults(bool keepAcceptRecords);
    // A display with correction (none: without one) is noted; true when a correction other than
    // the one shown last is shown, which its analytics event then counts once.
    bool noteShownAutocorrect(const std::optional<ACS::ACR>& correction);

    // The result a cycle served, and the caret snapshot it read.
    void serve(Records::CompletionResult result) { previousCompletion_ = std::move(result); }
    void noteCaret(std::optional<CursorAttributes> attributes) { previousCursorAttributes_ = std::move(attributes); }
    // A new field context: the result served for the one before is not served again.
    void forgetServedResult() { previousCompletion_.reset(); }
    // The word alternatives found for the result served (none served: nothing to note).
    void noteWordAlternatives(std::vector<std::string> words) {
        if (previousCompletion_) previousCompletion_->wordAlternatives = std::move(words);
    }
    // A display: true when it is the one shown already, which keeps the accept snapshot it had
    // (or takes this one, when it had none); else it replaces the display and its snapshot.
    bool noteDisplay(Records::PreviousDisplay display, Records::DisplayedAcceptSnapshot snapshot);
    // A displayed suggestion is ours to accept; an accept (or a word press) takes it, until a
    // display made after it.
    void allowAccept() { canInsertCompletions_ = true; }
    void withdrawAccept() { canInsertCompletions_ = false; }
    bool acceptAllowed() const { return canInsertCompletions_; }
    // What is on screen: a suggestion, and whether it shows a correction.
    bool showsSuggestion() const { return previousDisplay_.has_value(); }
    bool showsCorrection() const { return previousDisplay_ && previousDisplay_->autocorrect; }

    // The episodes. A display (the typed line followed by the suggestion, and the typed line)
    // continues the active episode (true) or starts one; an escape ends it.
    bool continuesEpisode(const std::string& fullLine, const std::string& typedLine) {
        return suggestionEpisodes_.observeDisplayedLine(fullLine, typedLine);
    }
    void endEpisode() { suggestionEpisodes_.activeEpisode.reset(); }
    // An accept in the active episode. A word accept of the displayed suggestion (acceptedLine:
    // the caret line it leaves) latches the episode when that line agrees with the one drawn; a
    // next word taken from an open session always does. True for the episode's first latch.
    void noteEpisodeAccept();
    bool noteWordAccept(const std::optional<std::string>& acceptedLine);
    bool latchEpisode();

    const std::optional<CursorAttributes>& caretSnapshot() const { return previousCursorAttributes_; }
    const std::optional<Records::CompletionResult>& servedResult() const { return previousCompletion_; }
    const std::optional<Records::PreviousDisplay>& shownDisplay() const { return previousDisplay_; }
    const std::optional<Records::DisplayedAcceptSnapshot>& acceptSnapshot() const { return displayedAcceptSnapshot_; }
    const std::optional<std::string>& lastAnalyticsShownAutocorrectIdentity() const {
        return lastAnalyticsShownAutocorrectIdentity_;
    }
    const SuggestionEpisodeTracker& suggestionEpisodes() const { return suggestionEpisodes_; }

    friend bool operator==(const ShownSuggestion&, const ShownSuggestion&) = default;

private:
    friend struct SessionPartsTestAccess;

    std::optional<CursorAttributes> previousCursorAttributes_;     // the last cycle's snapshot
    std::optional<Records::CompletionResult> previousCompletion_;  // the result served last
    std::optional<Records::PreviousDisplay> previousDisplay_;
    std::optional<Records::DisplayedAcceptSnapshot> displayedAcceptSnapshot_;  // what an accept takes
    bool canInsertCompletions_ = false;
    std::optional<std::string> lastAnalyticsShownAutocorrectIdentity_;
    SuggestionEpisodeTracker suggestionEpisodes_;
};

}  // namespace quillet
