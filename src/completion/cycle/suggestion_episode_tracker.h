// SuggestionEpisodeTracker: the suggestion episode in progress, from its first display through
// the displays that continue it (typed through, extended or shortened) to the display after an
// accept has reached the end of the drawn line. Acceptance is counted per episode, not per
// redraw.
#pragma once

#include <optional>
#include <string>

namespace quillet {

struct SuggestionEpisodeTracker {
    struct Episode {
        std::string drawnFullLine;  // the caret line with the whole suggestion as drawn
        bool hadAccept = false;
        bool didLatch = false;  // the episode's one latching accept has been counted
        friend bool operator==(const Episode&, const Episode&) = default;
    };
    std::optional<Episode> activeEpisode;

    // A displayed line (the typed line followed by the suggestion) and the typed line: true when
    // the display continues the active episode, false when it starts a new one.
    bool observeDisplayedLine(const std::string& fullLine, const std::string& typedLine);
    friend bool operator==(const SuggestionEpisodeTracker&, const SuggestionEpisodeTracker&) = default;
};

}  // namespace quillet
