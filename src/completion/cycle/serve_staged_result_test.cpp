// Serving the staged result against the typed line, row by row of its outcomes, with the
// preload telemetry each row records.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;

// The result placed in the decode slot before the call. With anchorConfirmed false it plays the
// preload, whose outcomes are counted; with true the table expects neither a counter nor a preload
// record for it.
struct Staged {
    std::string line;
    std::vector<std::string> completions;
    bool anchorConfirmed = false;
};
struct Previous {
    std::string line;
    std::vector<std::string> completions;
};
struct InFlight {
    std::string line;
    bool anchorConfirmed = false;
};

// One row: the starting state, then what must hold afterwards. The expected fields default to
// nothing kept, nothing served and nothing recorded, so a row names only the effects it expects
// and the loop still checks that the others are absent.
struct Case {
    const char* name;
    // nullopt means there is no typed line, which differs from an empty one: with "ab" staged as a
    // preload, nullopt keeps it without a counter, while "" keeps it and counts as ahead.
    std::optional<std::string> typed;
    std::optional<Staged> staged;
    std::optional<Previous> previous = std::nullopt;
    std::optional<InFlight> inFlight = std::nullopt;
    // Text the insertion still has to type. An empty string starts an insertion that is already
    // finished, while nullopt starts none.
    std::optional<std::string> insertionRemaining = std::nullopt;
    // Expected.
    bool stagedKept = false;
    // nullopt expects that no result is shown at all, so a row whose previous result stays must
    // name that result's line.
    std::optional<std::string> previousLineAfter = std::nullopt;  // the line of previousCompletion
    std::vector<std::string> counters = {};                       // preload outcome counters added
    // Set only for a served preload. A served confirmed result leaves it empty but still sets
    // previousLineAfter.
    std::optional<std::string> servedKind = std::nullopt;         // "exact" or "prefix"
};

class ServeStagedResultTest : public ::testing::Test {
protected:
    // Builds a fresh manager, so nothing staged, shown or marked by an earlier row carries over,
    // then fills in just the parts of the state that the row gives. It does not use c.typed; the
    // test passes the typed line itself.
    void arrange(const Case& c) {
        manager_ = std::make_shared<CompletionManager>(ModelSpec{}, 4);
        if (c.staged) {
            CompletionManager::SR sr;
            sr.result = resultFor(c.staged->line, c.staged->completions);
            sr.anchorConfirmed = c.staged->anchorConfirmed;
            // 0.25 seconds, which a preload record reports as 250 ms. The age in that record is
            // counted from readyAt, so a test that wants an age moves the clock after arrange.
            sr.decodeDuration = 0.25;
            sr.readyAt = Date::now();
            sessionOf(*manager_).decode.stage(sr);
        }
        if (c.previous) sessionOf(*manager_).shown.serve(resultFor(c.previous->line, c.previous->completions));
        if (c.inFlight) {
            CompletionManager::InFlightDecode decode{
                UUID(), {}, {}, bytesOf(c.inFlight->line), c.inFlight->anchorConfirmed, idleTask(), nullptr};
            sessionOf(*manager_).decode.start(decode);
        }
        if (c.insertionRemaining) {
            sessionOf(*manager_).insertion.beginInsertion(
                CompletionManager::InsertionSession{IRC::SessionState::init(*c.insertionRemaining, {}), {}, {}});
        }
    }
    // A job needs a task handle. This one returns an empty outcome once the runtime runs, and its
    // body touches no manager state.
    static TaskHandle<CompletionManager::InFlightDecode::Outcome> idleTask() {
        return Task<CompletionManager::InFlightDecode::Outcome>::spawn(
            mainQueue(), [] { return CompletionManager::InFlightDecode::Outcome{}; });
    }
    // Makes the call and then drains the runtime, because telemetry is recorded by a task of its
    // own and could still be missing when a test reads the collector. The defaults describe a
    // result that was ready with no wait.
    void serve(const std::optional<std::string>& typed, double waitedMs = 0, bool wasReady = true) {
        manager_->serveStagedResult(typed ? std::optional<Bytes>(bytesOf(*typed)) : std::nullopt, waitedMs, wasReady);
        runtime_.runUntilIdle();
    }

    // Members are destroyed in reverse order, so the manager goes first, then the recording, and
    // the runtime goes last.
    ManualRuntime runtime_;
    ScopedRecordingLatencyTelemetry recording_;
    std::shared_ptr<CompletionManager> manager_;
};

TEST_F(ServeStagedResultTest, EachOutcomeRowByRow) {
    const std::string p = std::string(PreloadOutcome::kCounterPrefix);
    // In the stale rows the previous result reaches "abcdef". Staged "abcde" is shorter and
    // "abcdef" only equal, so both lose; "abcdefg" is longer and continues it, so it wins;
    // "abcdxyz" is longer but departs from it after "abcd", so it loses. Typed "abx" no longer
    // follows "abcdef", so there the staged "abx" is served. A result that loses this way still
    // leaves the slot and adds no counter.
    const std::vector<Case> cases = {
        // Slot empty.
        {.name = "preload running for the typed line",
         .typed = "ab",
         .staged = std::nullopt,
         .inFlight = InFlight{"ab", false},
         .counters = {p + "notReady"}},
        {.name = "preload running for a shorter line",
         .typed = "abc",
         .staged = std::nullopt,
         .inFlight = InFlight{"ab", false},
         .counters = {p + "notReady"}},
        {.name = "preload running for a longer line", .typed = "a", .staged = std::nullopt, .inFlight = InFlight{"ab"}},
        {.name = "confirmed job running", .typed = "ab", .staged = std::nullopt, .inFlight = InFlight{"ab", true}},
        {.name = "no typed line", .typed = std::nullopt, .staged = std::nullopt, .inFlight = InFlight{"ab"}},
        {.name = "nothing at all", .typed = "ab", .staged = std::nullopt},
        // An insertion still typing holds everything back, even a match.
        {.name = "insertion with text left, preload",
         .typed = "ab",
         .staged = Staged{"ab", {"c"}, false},
         .insertionRemaining = "cd",
         .stagedKept = true},
        {.name = "insertion with text left, confirmed",
         .typed = "ab",
         .staged = Staged{"ab", {"c"}, true},
         .insertionRemaining = "cd",
         .stagedKept = true},
        {.name = "insertion finished",
         .typed = "ab",
         .staged = Staged{"ab", {"c"}, true},
         .insertionRemaining = "",
         .previousLineAfter = "ab"},
        // No typed line.
        {.name = "no typed line, preload",
         .typed = std::nullopt,
         .staged = Staged{"ab", {"c"}, false},
         .stagedKept = true},
        {.name = "no typed line, confirmed with a suggestion",
         .typed = std::nullopt,
         .staged = Staged{"ab", {"c"}, true},
         .previousLineAfter = "ab"},
        {.name = "no typed line, confirmed without suggestions",
         .typed = std::nullopt,
         .staged = Staged{"ab", {}, true}},
        // Behind the staged line.
        {.name = "ahead, preload",
         .typed = "a",
         .staged = Staged{"ab", {"c", "d"}, false},
         .stagedKept = true,
         .counters = {p + "ahead"}},
        {.name = "ahead, confirmed", .typed = "a", .staged = Staged{"ab", {"c"}, true}, .stagedKept = true},
        {.name = "empty typed line behind",
         .typed = "",
         .staged = Staged{"ab", {"c"}, false},
         .stagedKept = true,
         .counters = {p + "ahead"}},
        // Diverged.
        {.name = "typed text left the staged line",
         .typed = "ac",
         .staged = Staged{"ab", {"c", "d"}, false},
         .counters = {p + "divergedAhead"}},
        {.name = "typed past the line, following no suggestion",
         .typed = "abz",
         .staged = Staged{"ab", {"c", "d"}, false},
         .counters = {p + "divergedPast"}},
        {.name = "diverged, confirmed records nothing", .typed = "ac", .staged = Staged{"ab", {"c"}, true}},
        {.name = "no suggestion at all, preload",
         .typed = "ab",
         .staged = Staged{"ab", {}, false},
         .counters = {p + "divergedPast"}},
        // Bytes, not characters: another normalisation of the same text diverges.
        {.name = "normalisation differs",
         .typed = "cafe\u0301",
         .staged = Staged{"caf\u00E9", {"s"}, false},
         .counters = {p + "divergedAhead"}},
        // Served.
        {.name = "exact",
         .typed = "ab",
         .staged = Staged{"ab", {"c", "d"}, false},
         .previousLineAfter = "ab",
         .servedKind = "exact"},
        {.name = "prefix, second suggestion",
         .typed = "abd",
         .staged = Staged{"ab", {"c", "de"}, false},
         .previousLineAfter = "ab",
         .servedKind = "prefix"},
        {.name = "typed to the end of the first suggestion",
         .typed = "abcd",
         .staged = Staged{"ab", {"cd"}, false},
         .previousLineAfter = "ab",
         .servedKind = "prefix"},
        {.name = "empty lines and an empty suggestion",
         .typed = "",
         .staged = Staged{"", {""}, false},
         .previousLineAfter = "",
         .servedKind = "exact"},
        {.name = "a suggestion without tokens only on the exact line",
         .typed = "abx",
         .staged = Staged{"ab", {"", "x"}, false},
         .previousLineAfter = "ab",
         .servedKind = "prefix"},
        {.name = "confirmed records nothing",
         .typed = "ab",
         .staged = Staged{"ab", {"c"}, true},
         .previousLineAfter = "ab"},
        // Stale: an older, shorter staged line against a previous completion further along.
        {.name = "stale",
         .typed = "abcd",
         .staged = Staged{"ab", {"cde"}, false},
         .previous = Previous{"abc", {"def"}},
         .previousLineAfter = "abc"},
        {.name = "stale unless it reaches strictly further",
         .typed = "abcd",
         .staged = Staged{"ab", {"cdefg"}, false},
         .previous = Previous{"abc", {"def"}},
         .previousLineAfter = "ab",
         .servedKind = "prefix"},
        {.name = "reaching as far is not further",
         .typed = "abcd",
         .staged = Staged{"ab", {"cdef"}, false},
         .previous = Previous{"abc", {"def"}},
         .previousLineAfter = "abc"},
        {.name = "further but not continuing the previous suggestion",
         .typed = "abcd",
         .staged = Staged{"ab", {"cdxyz"}, false},
         .previous = Previous{"abc", {"def"}},
         .previousLineAfter = "abc"},
        {.name = "previous line no longer followed",
         .typed = "abx",
         .staged = Staged{"ab", {"x"}, false},
         .previous = Previous{"abc", {"def"}},
         .previousLineAfter = "ab",
         .servedKind = "prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The collector lives as long as the fixture, while arrange replaces only the manager.
        // Without this, counters from one row would show up in the next.
        recording_.collector->clear();
        arrange(c);
        serve(c.typed);
        EXPECT_EQ(sessionOf(*manager_).decode.staged().has_value(), c.stagedKept);
        if (c.previousLineAfter) {
            // ASSERT leaves the whole test body, so a missing result is not read on the next line,
            // and the rows after a failing one are not run.
            ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
            EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->userInputLastLine, bytesOf(*c.previousLineAfter));
        } else {
            EXPECT_FALSE(sessionOf(*manager_).shown.servedResult());
        }
        // Compares the full list, so a row without counters fails if one is added. Serving a
        // preload adds none either: it is reported through the preload record below.
        EXPECT_EQ(testing::preloadCounters(*recording_.collector), c.counters);
        // The record and the cycleServePath mark go together: a served preload has exactly one
        // record and the mark, and in the other rows, served confirmed results included, both must
        // be absent.
        if (c.servedKind) {
            ASSERT_EQ(recording_.collector->calls().preloads.size(), 1u);
            EXPECT_EQ(recording_.collector->calls().preloads[0].kind, *c.servedKind);
            EXPECT_TRUE(sessionOf(*manager_).marks.cycleServePath());
        } else {
            EXPECT_TRUE(recording_.collector->calls().preloads.empty());
            EXPECT_FALSE(sessionOf(*manager_).marks.cycleServePath());
        }
    }
}

TEST_F(ServeStagedResultTest, AServedPreloadRecordsItsTimesAndPromotion) {
    arrange({.name = "", .typed = "ab", .staged = Staged{"ab", {"c"}, false}});
    manager_->latestUpdateCycleToken = 7;
    // Puts a verdict in the memo so that the last check means something: without it the lookup
    // would come back empty whether or not serving clears the memo.
    manager_->correctionMemo.record(ACS::Clean{}, ACS::CMM::Key{bytesOf("a"), "b", ""});
    // Moves the clock between staging and serving, and this difference becomes ageMs. The 12.5 ms
    // wait is just an argument and does not advance the clock.
    runtime_.advance(std::chrono::milliseconds(40));
    serve("ab", 12.5, false);
    const auto preloads = recording_.collector->calls().preloads;
    ASSERT_EQ(preloads.size(), 1u);
    const auto& served = preloads[0];
    EXPECT_EQ(served.waitedMs, 12.5);
    EXPECT_FALSE(served.wasReady);
    EXPECT_EQ(served.decodeMs, 250);
    EXPECT_NEAR(served.ageMs, 40, 0.01);
    ASSERT_TRUE(sessionOf(*manager_).marks.cycleServePath());
    EXPECT_EQ(sessionOf(*manager_).marks.cycleServePath()->first, 7u);
    EXPECT_EQ(sessionOf(*manager_).marks.cycleServePath()->second,
              LatencyTelemetryCycleServePath::preloadPromoted(true));
    EXPECT_FALSE(manager_->correctionMemo.verdict(ACS::CMM::Key{bytesOf("a"), "b", ""})) << "the memo is emptied";
}

TEST_F(ServeStagedResultTest, AgeIsNeverNegativeOnAClockSetBack) {
    arrange({.name = "", .typed = "ab", .staged = Staged{"ab", {"c"}, false}});
    // The wall clock goes back an hour after the result was staged, so the plain difference would
    // be about -3,600,000 ms; the record must show 0 instead.
    runtime_.setWallClock(ManualRuntime::kInitialSecondsSince1970 - 3600);
    serve("ab");
    ASSERT_EQ(recording_.collector->calls().preloads.size(), 1u);
    EXPECT_EQ(recording_.collector->calls().preloads[0].ageMs, 0);
}

// Two calls on one manager with no arrange between them. "a" is behind "ab", so the result stays
// and counts as ahead; "abc" is "ab" plus the whole suggestion "c", so the same result is then
// served as a prefix match.
TEST_F(ServeStagedResultTest, AResultKeptAheadIsServedOnceTheTypingCatchesUp) {
    arrange({.name = "", .typed = "a", .staged = Staged{"ab", {"c"}, false}});
    serve("a");
    EXPECT_TRUE(sessionOf(*manager_).decode.staged());
    serve("abc");
    EXPECT_FALSE(sessionOf(*manager_).decode.staged());
    ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
    EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->completions.size(), 1u);
    const std::string p = std::string(PreloadOutcome::kCounterPrefix);
    // Only the first call counts; the serve adds a record, not a second counter.
    EXPECT_EQ(testing::preloadCounters(*recording_.collector), (std::vector<std::string>{p + "ahead"}));
    ASSERT_EQ(recording_.collector->calls().preloads.size(), 1u);
    EXPECT_EQ(recording_.collector->calls().preloads[0].kind, "prefix");
}

TEST_F(ServeStagedResultTest, WithoutACollectorNothingIsRecordedAndServingStillWorks) {
    ScopedInstall<std::shared_ptr<LatencyTelemetryCollector>> none{&LatencyTelemetryCollector::install, nullptr};
    arrange({.name = "", .typed = "ab", .staged = Staged{"ab", {"c"}, false}});
    const std::size_t before = runtime_.pendingJobs();
    // Calls the manager directly, because serve would drain the runtime and a record task would be
    // gone before it could be counted. The result must also be in place at once, before the
    // runtime runs.
    manager_->serveStagedResult(bytesOf("ab"), 0, true);
    EXPECT_EQ(runtime_.pendingJobs(), before) << "no record task is started";
    EXPECT_TRUE(sessionOf(*manager_).shown.servedResult());
    runtime_.runUntilIdle();
    EXPECT_TRUE(recording_.collector->calls().preloads.empty());
}

}  // namespace
}  // namespace quillet
