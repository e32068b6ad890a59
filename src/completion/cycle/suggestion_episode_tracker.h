// SuggestionEpisodeTracker: the suggestion episode in progress, from its first display through
// the displays that continue it to an accept or a hide.
#pragma once

#include <optional>
#include <string>

namespace quillet {

struct SuggestionEpisodeTracker {
    struct Episode {
        std::string drawnFullLine;  // the caret line with the whole suggestion as drawn
        bool hadAccept = false;
        bool didLatch = false;  // the accepted line agreed with the drawn one
    };
    std::optional<Episode> activeEpisode;

    // A displayed line: true when it continues the active episode. In this least form any
    // display continues an active episode and one without an active episode starts it.
    bool observeDisplayedLine(const std::string& drawnLine) {
        if (activeEpisode) return true;
        activeEpisode = Episode{drawnLine, false, false};
        return false;
    }
};

}  // namespace quillet
