#include "completion/cycle/suggestion_episode_tracker.h"

namespace quillet {

bool SuggestionEpisodeTracker::observeDisplayedLine(const std::string& fullLine, const std::string& typedLine) {
    const auto startEpisode = [&] {
        activeEpisode = Episode{fullLine, false, false};
        return false;
    };
    if (!activeEpisode) return startEpisode();
    Episode& episode = *activeEpisode;
    // Typed or accepted up to the end of the drawn line: whatever shows next is a new suggestion,
    // even one that extends the old line.
    if (episode.hadAccept && typedLine.starts_with(episode.drawnFullLine)) return startEpisode();
    if (fullLine.starts_with(episode.drawnFullLine)) {
        episode.drawnFullLine = fullLine;
        return true;
    }
    // A shortened form of the drawn line keeps the longer one.
    if (episode.drawnFullLine.starts_with(fullLine)) return true;
    return startEpisode();
}

}  // namespace quillet
