/*
 * Drives the tracker through scripted sequences of displays and accepts and checks, after each
 * display, both the continue-or-new answer and the full line kept in the active episode. The steps
 * of one case share one tracker, so an expectation depends on the steps before it. An accept is no
 * tracker call: the tests set the flags on the active episode themselves, so a display has to come
 * first. A second test follows those flags through a continued and then a replaced episode.
 */
#include "completion/cycle/suggestion_episode_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

// One step of a sequence: a display (full line, typed line) with whether it continues the
// episode and the drawn line it leaves, or an accept.
struct Step {
    enum Kind { display, accept } kind = display;
    std::string fullLine;
    std::string typedLine;
    // Read for displays only; accept() fills it and the lines with placeholders.
    bool continues = false;
    std::string drawnAfter;
};

Step show(std::string full, std::string typed, bool continues, std::string drawnAfter) {
    return {Step::display, std::move(full), std::move(typed), continues, std::move(drawnAfter)};
}
Step accept() { return {Step::accept, {}, {}, false, {}}; }

TEST(SuggestionEpisodeTrackerTest, EpisodeSequences) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first display starts an episode", {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks")}},
        {"typing through the suggestion leaves the full line and continues",
         {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks"),
          show("Dear Ann, thanks", "Dear Ann, th", true, "Dear Ann, thanks")}},
        {"a suggestion extended by the model continues and keeps the longer line",
         {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks"),
          show("Dear Ann, thanks for", "Dear Ann, th", true, "Dear Ann, thanks for"),
          show("Dear Ann, thanks", "Dear Ann, tha", true, "Dear Ann, thanks for")}},
        {"a shortened display continues without shortening the drawn line",
         {show("Dear Ann, thanks for", "Dear Ann,", false, "Dear Ann, thanks for"),
          show("Dear Ann, thanks", "Dear Ann,", true, "Dear Ann, thanks for")}},
        {"an unrelated display starts a new episode",
         {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks"),
          show("Dear Ann, sorry", "Dear Ann,", false, "Dear Ann, sorry")}},
        {"after a whole accept the next display is new even when it extends the line",
         {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks"), accept(),
          show("Dear Ann, thanks for", "Dear Ann, thanks", false, "Dear Ann, thanks for")}},
        {"after a partial accept the rest of the line still continues",
         {show("Dear Ann, thanks for", "Dear Ann,", false, "Dear Ann, thanks for"), accept(),
          show("Dear Ann, thanks for", "Dear Ann, thanks", true, "Dear Ann, thanks for")}},
        {"without an accept, typing to the end of the line continues",
         {show("Dear Ann, thanks", "Dear Ann,", false, "Dear Ann, thanks"),
          show("Dear Ann, thanks a lot", "Dear Ann, thanks", true, "Dear Ann, thanks a lot")}},
    };
    for (const Case& c : cases) {
        SuggestionEpisodeTracker tracker;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.kind == Step::accept) {
                // The optional is dereferenced unchecked, so a case must open with a display, as
                // those above do.
                tracker.activeEpisode->hadAccept = true;
                tracker.activeEpisode->didLatch = true;
                continue;
            }
            EXPECT_EQ(tracker.observeDisplayedLine(step.fullLine, step.typedLine), step.continues)
                << c.name << ", step " << i;
            // Stops the whole test when no episode is active, because the next line dereferences
            // it.
            ASSERT_TRUE(tracker.activeEpisode) << c.name;
            // The drawn line can differ from the line just shown: after "Dear Ann, thanks for", a
            // display of "Dear Ann, thanks" continues but leaves the longer line in place.
            EXPECT_EQ(tracker.activeEpisode->drawnFullLine, step.drawnAfter) << c.name << ", step " << i;
        }
    }
}

TEST(SuggestionEpisodeTrackerTest, ContinuingKeepsTheFlagsAndANewEpisodeClearsThem) {
    SuggestionEpisodeTracker tracker;
    tracker.observeDisplayedLine("Hello world is", "Hello");
    tracker.activeEpisode->hadAccept = true;
    tracker.activeEpisode->didLatch = true;
    // The typed "Hello world" has not reached the end of the drawn "Hello world is", so the accept
    // was partial and the longer line extends the same episode.
    EXPECT_TRUE(tracker.observeDisplayedLine("Hello world is here", "Hello world"));
    EXPECT_TRUE(tracker.activeEpisode->hadAccept);
    EXPECT_TRUE(tracker.activeEpisode->didLatch);
    // Neither line is a prefix of the other, and "Hello" does not reach the end of the drawn line,
    // so the mismatch alone starts the new episode.
    EXPECT_FALSE(tracker.observeDisplayedLine("Hello there", "Hello"));
    EXPECT_FALSE(tracker.activeEpisode->hadAccept);
    EXPECT_FALSE(tracker.activeEpisode->didLatch);
}

}  // namespace
}  // namespace quillet
