// The statistics pane's data side: the time range, metric and grouping it offers, the bars of
// its chart and its three figures, computed from the saved per-day statistics in the user's
// calendar (their locale's calendar and first weekday, in the current zone), and the texts of
// those figures. Everything but the file read is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "telemetry/statistics/completion_stats.h"

namespace quillet {

enum class StatsTimeRange { last7Days, last30Days, last90Days, allTime };
enum class StatsMetric { completions, words, characters };
enum class StatsGrouping { day, week, month };

inline constexpr StatsTimeRange kAllStatsTimeRanges[] = {StatsTimeRange::last7Days, StatsTimeRange::last30Days,
                                                         StatsTimeRange::last90Days, StatsTimeRange::allTime};
inline constexpr StatsMetric kAllStatsMetrics[] = {StatsMetric::completions, StatsMetric::words,
                                                   StatsMetric::characters};
inline constexpr StatsGrouping kAllStatsGroupings[] = {StatsGrouping::day, StatsGrouping::week, StatsGrouping::month};

// The raw value, which is also the text shown.
std::string_view rawValue(StatsTimeRange range);
std::string_view rawValue(StatsMetric metric);
std::string_view rawValue(StatsGrouping grouping);
std::optional<StatsTimeRange> statsTimeRange(std::string_view raw);
std::optional<StatsMetric> statsMetric(std::string_view raw);
std::optional<StatsGrouping> statsGrouping(std::string_view raw);
// "All Time" is the last 365 days.
int dayCount(StatsTimeRange range);

// One bar: the day, or the start of the week or month, and the metric's sum.
struct StatsChartPoint {
    Date date;
    std::int64_t value = 0;
    std::string type = "Total";
    // The type, "-" and the date's seconds since the reference date, shortest round-trip form.
    std::string id() const;
    friend bool operator==(const StatsChartPoint&, const StatsChartPoint&) = default;
};

struct StatsSummary {
    std::int64_t total = 0;
    // Over the days on which the metric was not zero.
    std::int64_t dailyAverage = 0;
    // The words, whatever the metric.
    std::int64_t wordTotal = 0;
    friend bool operator==(const StatsSummary&, const StatsSummary&) = default;
};

struct CompletionStatsModel {
    // Both halves of the day summed.
    static std::int64_t metricValue(const CompletionStats::DayRecord& record, StatsMetric metric);
    // Oldest first; days and periods whose value is 0 have no bar.
    static std::vector<StatsChartPoint> chartData(const CompletionStats& stats, StatsTimeRange range,
                                                  StatsMetric metric, StatsGrouping grouping, Date now);
    static StatsSummary summaryFigures(const CompletionStats& stats, StatsTimeRange range, StatsMetric metric,
                                       Date now);

    // The count with the grouping separators of the user's locale.
    static std::string formatCount(std::int64_t count);
    // The typing time the words stand for at 30 to 40 words a minute: "≈25–33 minutes",
    // "≈1 hour".
    static std::string formatTimeSaved(std::int64_t words);
    static std::string approximateRangeText(std::int64_t low, std::int64_t high, std::string_view unit);

    // The statistics in the file; none when it is missing, unreadable or does not decode (the
    // last logged at error level, once per file content).
    static std::optional<CompletionStats> load(const std::filesystem::path& file);
};

}  // namespace quillet
