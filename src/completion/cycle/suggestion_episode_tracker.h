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
};

}  // namespace quillet
