// CompletionStats: the accepted completions counted per calendar day, and their file form
// (completionStats.json), which the statistics pane of the settings reads as well.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct CompletionStats {
    struct DayRecord {
        struct Stats {
            std::int64_t completionCount = 0;
            std::int64_t wordCountTotal = 0;
            std::int64_t wordCountAboveLengthThreshold = 0;
            std::int64_t characterCount = 0;

            // Field by field; a counter stops at the ends of the 64-bit range instead of wrapping.
            void add(const Stats& other);
            friend Stats operator+(Stats a, const Stats& b) {
                a.add(b);
                return a;
            }
            friend bool operator==(const Stats&, const Stats&) = default;
        };

        // The file's "short" and "long" (C++ keywords): which one a completion counts in is the
        // caller's choice; every reader sums both.
        Stats shortCompletions;
        Stats longCompletions;

        void add(const Stats& counts, bool isLong) { (isLong ? longCompletions : shortCompletions).add(counts); }
        Stats total() const { return shortCompletions + longCompletions; }
        friend bool operator==(const DayRecord&, const DayRecord&) = default;
    };

    // By day key (SharedDateFormatters::dayKey()); a key that does not parse is kept as it is.
    std::map<std::string, DayRecord> perDay;
    // The highest daily milestone reported on lastMilestoneDate, none before the first that day.
    std::optional<std::int64_t> lastMilestoneThreshold;
    std::optional<std::string> lastMilestoneDate;
    // The latest finished day whose records were reported, kept beside the counts it describes
    // so that it outlives the settings (the statistics pane ignores it).
    std::optional<std::string> lastUploadedDayKey;

    // Pretty-printed JSON with the members of every object sorted by name; the milestone
    // members and the last reported day only when they have a value.
    std::string encoded() const;
    // None when the text is no JSON object, or a required member is missing or not what it
    // should be (a negative count, or one beyond the signed 64-bit range, included). Other
    // members are ignored.
    static std::optional<CompletionStats> decoded(std::string_view json);

    // a + b, stopping at the ends of the 64-bit range instead of wrapping.
    static std::int64_t saturatingSum(std::int64_t a, std::int64_t b);

    friend bool operator==(const CompletionStats&, const CompletionStats&) = default;
};

}  // namespace quillet
