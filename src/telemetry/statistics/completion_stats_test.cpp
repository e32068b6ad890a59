/*
 * Pins down the JSON form of CompletionStats and the arithmetic of its counters. encoded() has to
 * give exact, sorted text, and decoded() has to turn that text back into an equal value, or give
 * std::nullopt for damaged input rather than a partly filled result. The tests have only sample()
 * in common, which builds a fresh value on each call, so they can run in any order. The last test
 * leaves JSON aside and checks add() and total().
 */
#include "telemetry/statistics/completion_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace quillet {
namespace {

using Stats = CompletionStats::DayRecord::Stats;

// One day, short and long in use, and the milestone of that day.
CompletionStats sample() {
    CompletionStats stats;
    // The braces fill Stats by position: completionCount, wordCountTotal,
    // wordCountAboveLengthThreshold, characterCount. So {3, 4, 2, 20} means 3 completions, 4
    // words, 2 of them above the threshold, 20 characters.
    stats.perDay["2025-01-06"] = {.shortCompletions = {3, 4, 2, 20}, .longCompletions = {1, 7, 6, 41}};
    stats.perDay["2025-01-05"] = {.shortCompletions = {1, 1, 1, 5}, .longCompletions = {}};
    stats.lastMilestoneThreshold = 20;
    stats.lastMilestoneDate = "2025-01-06";
    return stats;
}

TEST(CompletionStatsFileTest, WritesSortedPrettyPrintedJson) {
    CompletionStats stats;
    // The later day goes in first, yet the expected text starts with 2024-12-31: order comes from
    // the key, and year-first dates sort as text in calendar order.
    stats.perDay["2025-01-06"] = {.shortCompletions = {1, 1, 1, 5}, .longCompletions = {}};
    stats.perDay["2024-12-31"] = {.shortCompletions = {}, .longCompletions = {2, 9, 8, 50}};
    stats.lastMilestoneDate = "2025-01-06";
    // The match is byte for byte, final newline included. The unset threshold leaves no member
    // behind, while all-zero statistics are written in full because decoded() refuses a day that
    // lacks them.
    EXPECT_EQ(stats.encoded(), R"({
  "lastMilestoneDate": "2025-01-06",
  "perDay": {
    "2024-12-31": {
      "long": {
        "characterCount": 50,
        "completionCount": 2,
        "wordCountAboveLengthThreshold": 8,
        "wordCountTotal": 9
      },
      "short": {
        "characterCount": 0,
        "completionCount": 0,
        "wordCountAboveLengthThreshold": 0,
        "wordCountTotal": 0
      }
    },
    "2025-01-06": {
      "long": {
        "characterCount": 0,
        "completionCount": 0,
        "wordCountAboveLengthThreshold": 0,
        "wordCountTotal": 0
      },
      "short": {
        "characterCount": 5,
        "completionCount": 1,
        "wordCountAboveLengthThreshold": 1,
        "wordCountTotal": 1
      }
    }
  }
}
)");
}

TEST(CompletionStatsFileTest, ReadsBackWhatItWrites) {
    const CompletionStats stats = sample();
    EXPECT_EQ(CompletionStats::decoded(stats.encoded()), stats);
    const CompletionStats empty;
    EXPECT_EQ(CompletionStats::decoded(empty.encoded()), empty);
    // An empty perDay is still written, since decoded() rejects text without it.
    EXPECT_EQ(empty.encoded(), "{\n  \"perDay\": {}\n}\n");
}

TEST(CompletionStatsFileTest, TheMilestoneMembersAreOptionalAndUnknownOnesIgnored) {
    const auto stats = CompletionStats::decoded(R"({"perDay": {"2025-01-06": {
        "short": {"completionCount": 1, "wordCountTotal": 2, "wordCountAboveLengthThreshold": 3,
                  "characterCount": 4, "extra": "x"},
        "long": {"completionCount": 0, "wordCountTotal": 0, "wordCountAboveLengthThreshold": 0,
                 "characterCount": 0}, "note": [1, 2]}},
        "version": 7, "lastMilestoneThreshold": null})");
    // Stops the test here on a failed decode, as the lines below dereference the optional.
    ASSERT_TRUE(stats);
    // An explicit null counts the same as an absent member.
    EXPECT_EQ(stats->lastMilestoneThreshold, std::nullopt);
    EXPECT_EQ(stats->lastMilestoneDate, std::nullopt);
    // The count above the threshold (3) exceeds the total (2) and is still accepted: decoding
    // checks each number by itself, not one against another.
    EXPECT_EQ(stats->perDay.at("2025-01-06").shortCompletions, (Stats{1, 2, 3, 4}));
    EXPECT_EQ(stats->encoded().find("lastMilestone"), std::string::npos);
}

TEST(CompletionStatsFileTest, TheLastReportedDayIsAnOptionalMemberOfItsOwn) {
    CompletionStats stats = sample();
    EXPECT_EQ(stats.encoded().find("lastUploadedDayKey"), std::string::npos);
    stats.lastUploadedDayKey = "2025-01-05";
    EXPECT_NE(stats.encoded().find("\"lastUploadedDayKey\": \"2025-01-05\""), std::string::npos);
    EXPECT_EQ(CompletionStats::decoded(stats.encoded()), stats);
    // Optional means it may be absent, not that it may have another type: a number here rejects
    // the whole text.
    EXPECT_EQ(CompletionStats::decoded(R"({"perDay": {}, "lastUploadedDayKey": 5})"), std::nullopt);
}

TEST(CompletionStatsFileTest, AMissingOrMistypedMemberMakesTheWholeFileUnreadable) {
    const std::string longStats =
        R"("long": {"completionCount": 0, "wordCountTotal": 0, "wordCountAboveLengthThreshold": 0, "characterCount": 0})";
    // A day whose short statistics hold `completionCount` and the rest of `shortTail`.
    const auto file = [&](const std::string& completionCount, const std::string& shortTail = R"(, "characterCount": 4)",
                          const std::string& longPart = "") {
        // completionCount is pasted in raw, so a case can supply a string, a fraction or a
        // Boolean. An empty longPart selects the valid longStats.
        return R"({"perDay": {"2025-01-06": {"short": {"completionCount": )" + completionCount +
               R"(, "wordCountTotal": 2, "wordCountAboveLengthThreshold": 1)" + shortTail + "}, " +
               (longPart.empty() ? longStats : longPart) + "}}}";
    };
    // The unaltered template must decode, otherwise the refusals below could come from the
    // template and not from the one thing each case changes.
    ASSERT_TRUE(CompletionStats::decoded(file("1")));
    // 2^63 - 1 is the largest accepted count; the "2^63" case below is one more and is refused.
    ASSERT_TRUE(CompletionStats::decoded(file("9223372036854775807")));
    // Several cases would yield a plausible figure under a careless conversion: 2^64 cut to 64
    // bits is 0, and 1.5 truncated is 1.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no long", R"({"perDay": {"2025-01-06": {"short": {"completionCount": 1, "wordCountTotal": 2,
                        "wordCountAboveLengthThreshold": 1, "characterCount": 4}}}})"},
        {"no characterCount", file("1", "")},
        {"a count as text", file("\"1\"")},
        {"2^63", file("9223372036854775808")},
        {"beyond 64 bits", file("18446744073709551616")},
        {"a fraction", file("1.5")},
        // A count never goes below 0: a negative one is damage, not a figure to show.
        {"a negative count", file("-1")},
        {"the lowest count", file("-9223372036854775808")},
        {"a negative threshold", R"({"perDay": {}, "lastMilestoneThreshold": -20})"},
        {"a Boolean", file("true")},
        {"long not an object", file("1", R"(, "characterCount": 4)", R"("long": [])")},
        {"no perDay", R"({"lastMilestoneDate": "2025-01-06"})"},
        {"perDay a list", R"({"perDay": []})"},
        {"a threshold as text", R"({"perDay": {}, "lastMilestoneThreshold": "20"})"},
        {"a date as a number", R"({"perDay": {}, "lastMilestoneDate": 20250106})"},
        {"not an object", "[]"},
        {"cut short", sample().encoded().substr(0, 120)},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CompletionStats::decoded(c.text), std::nullopt) << c.name;
}

TEST(CompletionStatsFileTest, CountersStopAtTheEndsOfTheRange) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Signed overflow is undefined in C++, so add() has to stop at the limit: max - 1 plus 1
    // reaches max, while max plus 1 stays there.
    Stats stats{max - 1, 5, max, 0};
    stats.add({1, 1, 1, 1});
    EXPECT_EQ(stats, (Stats{max, 6, max, 1}));
    stats.add({5, 0, 0, 0});
    EXPECT_EQ(stats.completionCount, max);
    CompletionStats::DayRecord record;
    // The flag picks the target: true adds to longCompletions, false to shortCompletions.
    record.add({1, 2, 3, 4}, true);
    record.add({1, 1, 0, 1}, false);
    EXPECT_EQ(record.longCompletions, (Stats{1, 2, 3, 4}));
    // total() sums the two field by field: 1+1, 2+1, 3+0, 4+1.
    EXPECT_EQ(record.total(), (Stats{2, 3, 3, 5}));
}

}  // namespace
}  // namespace quillet
