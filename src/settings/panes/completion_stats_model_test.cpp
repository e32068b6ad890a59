/*
 * Checks the statistics model against hand-computed figures for a fixed moment in a fixed zone.
 * Tests fill the per-day map through key and record, call the model with the fixture's `now`, and
 * reduce the bars to plain lists of values and day keys for comparison. The locale is part of the
 * input: several tests change it midway to see what follows it, such as week starts and
 * separators, and what must not, such as day and month bars. The last test goes through a real
 * file and a recording log.
 */
#include "settings/panes/completion_stats_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

using M = CompletionStatsModel;
using Stats = CompletionStats::DayRecord::Stats;

// Thursday 12 March 2026, 15:00 in Berlin.
class CompletionStatsModelTest : public sim::SimTest {
protected:
    // The zone comes first because the day key is turned into a date afterwards: midnight has to
    // be Berlin's for 15 hours later to be 15:00 there.
    void SetUp() override {
        sim.system().setTimeZone("Europe/Berlin");
        sim.system().setLocale("en_US");
        now = SharedDateFormatters::dayKey().date("2026-03-12")->addingTimeInterval(15 * 3600);
    }
    // The key of the day `daysAgo` before now, by the Gregorian day helper.
    std::string key(int daysAgo) const {
        return SharedDateFormatters::dayKey().string(*CalendarDays::adding(-daysAgo, now));
    }
    Date dayStart(const std::string& dayKey) const { return *SharedDateFormatters::dayKey().date(dayKey); }
    // The second half takes what the integer division leaves over, so odd counts survive the
    // split: 5 becomes 2 and 3. A reader that used only one half would give a wrong sum.
    static CompletionStats::DayRecord record(std::int64_t completions, std::int64_t words, std::int64_t characters) {
        CompletionStats::DayRecord r;
        // Split across both halves, which every reader sums.
        r.shortCompletions = Stats{completions / 2, words / 2, 0, characters / 2};
        r.longCompletions = Stats{completions - completions / 2, words - words / 2, 0, characters - characters / 2};
        return r;
    }
    std::vector<std::int64_t> values(const std::vector<StatsChartPoint>& points) const {
        std::vector<std::int64_t> out;
        for (const auto& p : points) out.push_back(p.value);
        return out;
    }
    // Turns each bar's date back into a day key, so bars can be compared by day whatever their
    // time of day.
    std::vector<std::string> keys(const std::vector<StatsChartPoint>& points) const {
        std::vector<std::string> out;
        for (const auto& p : points) out.push_back(SharedDateFormatters::dayKey().string(p.date));
        return out;
    }
    Date now;
};

TEST_F(CompletionStatsModelTest, EmptyStatisticsGiveNoBarsAndZeroFiguresInEverySelection) {
    const CompletionStats empty;
    for (const auto range : kAllStatsTimeRanges) {
        for (const auto metric : kAllStatsMetrics) {
            for (const auto grouping : kAllStatsGroupings) {
                EXPECT_TRUE(M::chartData(empty, range, metric, grouping, now).empty());
            }
            EXPECT_EQ(M::summaryFigures(empty, range, metric, now), StatsSummary{});
        }
    }
    EXPECT_EQ(M::formatTimeSaved(0), "\u22480 minutes");
}

TEST_F(CompletionStatsModelTest, DaysWithoutAValueHaveNoBarAndDoNotCountAsActive) {
    CompletionStats stats;
    stats.perDay[key(5)] = record(10, 40, 200);
    stats.perDay[key(3)] = record(0, 0, 0);             // all zero
    stats.perDay[key(1)] = record(5, 12, 0);            // words but no characters
    stats.perDay["2026-3-11"] = record(100, 100, 100);  // a key the formatter does not write
    stats.perDay[key(7)] = record(1000, 1000, 1000);    // one day before the week
    const auto r = StatsTimeRange::last7Days;

    const auto completions = M::chartData(stats, r, StatsMetric::completions, StatsGrouping::day, now);
    // Of the five entries, only days 5 and 1 count: day 3 is zero, one key is never looked up, and
    // day 7 is outside a range that ends six days back.
    EXPECT_EQ(values(completions), (std::vector<std::int64_t>{10, 5})) << "oldest first";
    EXPECT_EQ(keys(completions), (std::vector<std::string>{key(5), key(1)}));
    EXPECT_EQ(completions[0].date, *CalendarDays::adding(-5, now)) << "a day's bar keeps the time of day of now";
    // 10 + 5 = 15 over two active days is 7.5, truncated to 7, and the words are 40 + 12 = 52.
    // Counting the zero day as active would give an average of 5.
    EXPECT_EQ(M::summaryFigures(stats, r, StatsMetric::completions, now), (StatsSummary{15, 7, 52}));

    EXPECT_EQ(values(M::chartData(stats, r, StatsMetric::characters, StatsGrouping::day, now)),
              std::vector<std::int64_t>{200});
    EXPECT_EQ(M::summaryFigures(stats, r, StatsMetric::characters, now), (StatsSummary{200, 200, 52}))
        << "the words-only day is not active for characters, yet its words count";
}

// Figures built from damaged counts stop at the ends of the range in both directions.
TEST_F(CompletionStatsModelTest, TheSumsStopAtBothEndsOfTheRange) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const auto r = StatsTimeRange::last7Days;
    CompletionStats high;
    // Completions add the maximum twice and words add 1 to it; a wrapping sum would turn negative
    // in both. The values sit in different halves, so each day's own total is still in range and
    // it is the sum over days that overflows.
    high.perDay[key(1)].shortCompletions = Stats{most, most, 0, 0};
    high.perDay[key(2)].longCompletions = Stats{most, 1, 0, 0};
    const StatsSummary highSummary = M::summaryFigures(high, r, StatsMetric::completions, now);
    EXPECT_EQ(highSummary.total, most);
    EXPECT_EQ(highSummary.wordTotal, most);
    CompletionStats low;
    low.perDay[key(1)].shortCompletions = Stats{least, least, 0, 0};
    // One step below the minimum, the mirror image of the case above.
    low.perDay[key(2)].shortCompletions = Stats{-1, -1, 0, 0};
    const StatsSummary lowSummary = M::summaryFigures(low, r, StatsMetric::completions, now);
    EXPECT_EQ(lowSummary.total, least);
    EXPECT_EQ(lowSummary.wordTotal, least);
}

TEST_F(CompletionStatsModelTest, AllTimeIsTheLast365Days) {
    CompletionStats stats;
    stats.perDay[key(0)] = record(1, 1, 1);
    // Counting today as the first day, day 364 is the 365th and last inside the range, and day 365
    // is the first outside. The powers of two make the sum name its days: 3 is 1 + 2.
    stats.perDay[key(364)] = record(2, 2, 2);
    stats.perDay[key(365)] = record(4, 4, 4);
    stats.perDay[key(800)] = record(8, 8, 8);
    EXPECT_EQ(M::summaryFigures(stats, StatsTimeRange::allTime, StatsMetric::words, now).total, 3);
    EXPECT_EQ(M::summaryFigures(stats, StatsTimeRange::last90Days, StatsMetric::words, now).total, 1);
}

TEST_F(CompletionStatsModelTest, WeeksStartOnTheLocalesFirstWeekdayAndCountOnlyDaysInTheRange) {
    // Friday 6 to Thursday 12 March, one bit each, so every sum names its days.
    CompletionStats stats;
    // i = 0 is six days ago, Friday, with the value 1; i = 6 is today, Thursday, with 64.
    for (int i = 0; i < 7; ++i) stats.perDay[key(6 - i)] = record(std::int64_t(1) << i, 0, 0);
    // This Thursday belongs to the earlier week in all three locales, so 1000 would show up in the
    // first bar if a week were filled up beyond the range.
    stats.perDay[key(7)] = record(1000, 0, 0);  // Thursday 5 March, outside the range
    struct Case {
        const char* locale;
        std::vector<std::string> starts;
        std::vector<std::int64_t> sums;
    };
    // With Sunday first, Friday and Saturday close the week of 1 March with 1 + 2 = 3. With Monday
    // first, Sunday joins them and makes it 7. The remaining days go to the second bar.
    const std::vector<Case> cases = {
        {"en_US", {"2026-03-01", "2026-03-08"}, {1 + 2, 4 + 8 + 16 + 32 + 64}},  // Sunday
        {"de_DE", {"2026-03-02", "2026-03-09"}, {1 + 2 + 4, 8 + 16 + 32 + 64}},  // Monday
        {"ar_EG", {"2026-03-07", "2026-03-07"}, {}},                             // Saturday: see below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Only the locale changes between cases; the stored records and their keys stay the same.
        sim.system().setLocale(c.locale);
        const auto points =
            M::chartData(stats, StatsTimeRange::last7Days, StatsMetric::completions, StatsGrouping::week, now);
        // Empty sums mark the locale whose expectations are written out in this branch.
        if (c.sums.empty()) {
            // The Friday before a Saturday start is the only day of the earlier week.
            EXPECT_EQ(values(points), (std::vector<std::int64_t>{1, 2 + 4 + 8 + 16 + 32 + 64}));
            EXPECT_EQ(keys(points), (std::vector<std::string>{"2026-02-28", "2026-03-07"}));
            continue;
        }
        EXPECT_EQ(values(points), c.sums);
        EXPECT_EQ(keys(points), c.starts);
        // Grouped bars sit at midnight, unlike single-day bars, which keep the time of `now`.
        for (const auto& p : points) EXPECT_EQ(p.date, CalendarDays::startOfDay(p.date)) << "at the day's start";
    }
}

TEST_F(CompletionStatsModelTest, MonthsBucketAtTheirFirstDayAndLeaveTheFiguresAlone) {
    CompletionStats stats;
    // Records run past the range, up to day 117, so the months must leave out days 90 and later.
    // Each has one completion, which makes the sum of the bars a count of the days included.
    for (int i = 0; i < 120; i += 3) stats.perDay[key(i)] = record(1, i, i);
    const auto r = StatsTimeRange::last90Days;
    const auto months = M::chartData(stats, r, StatsMetric::completions, StatsGrouping::month, now);
    // 90 days back from 12 March reach 13 December: December to March.
    EXPECT_EQ(keys(months), (std::vector<std::string>{"2025-12-01", "2026-01-01", "2026-02-01", "2026-03-01"}));
    std::int64_t sum = 0;
    for (const auto& p : months) sum += p.value;
    EXPECT_EQ(sum, 30) << "the days 0, 3, … 87";
    for (const auto grouping : kAllStatsGroupings) {
        EXPECT_EQ(M::summaryFigures(stats, r, StatsMetric::completions, now).total, 30) << rawValue(grouping);
    }
}

TEST_F(CompletionStatsModelTest, TheSameFileChartsAlikeUnderOtherCalendarsAndDigits) {
    CompletionStats stats;
    // 45 even days from 0 to 88. Words are i * 3, so today's record has none and 44 bars remain.
    for (int i = 0; i < 90; i += 2) stats.perDay[key(i)] = record(i + 1, i * 3, i * 7);
    const auto chart = [&](StatsGrouping grouping) {
        return M::chartData(stats, StatsTimeRange::last90Days, StatsMetric::words, grouping, now);
    };
    // Both charts are taken under en_US first and serve as the reference for the locales below.
    const auto days = chart(StatsGrouping::day);
    const auto months = chart(StatsGrouping::month);
    ASSERT_EQ(days.size(), 44u) << "day 0 has no words";
    // A Buddhist year or Arabic digits in a lookup key would miss the stored records and leave the
    // chart empty. Weeks are not compared, since their start does depend on the locale.
    for (const char* locale : {"th_TH@calendar=buddhist", "ar_EG"}) {
        SCOPED_TRACE(locale);
        sim.system().setLocale(locale);
        EXPECT_EQ(chart(StatsGrouping::day), days);
        EXPECT_EQ(chart(StatsGrouping::month), months);
    }
}

TEST_F(CompletionStatsModelTest, TimeSavedRoundsHalvesAwayFromZeroAndSwitchesToHoursAtAnHour) {
    // Worked by hand: 20 words are 0.5 and 0.67 minutes, both rounding to 1. 60 words are 1.5 and
    // 2, both giving 2. 3,000 words are 1.25 and 1.67 hours, hence 1 to 2. 12,000 words are 5 and
    // 6.67, hence 5 to 7.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "\u22480 minutes"},
        {20, "\u22481 minute"},
        {60, "\u22482 minutes"},
        {100, "\u22483 minutes"},
        {1000, "\u224825\u201333 minutes"},
        {1770, "\u224844\u201359 minutes"},
        {1785, "\u22481 hour"},
        {3000, "\u22481\u20132 hours"},
        {3600, "\u22482 hours"},
        {12000, "\u22485\u20137 hours"},
    };
    for (const auto& [words, text] : cases) EXPECT_EQ(M::formatTimeSaved(words), text) << words;
    EXPECT_EQ(M::approximateRangeText(1, 2, "minute"), "\u22481\u20132 minutes") << "plural even from 1";
}

TEST_F(CompletionStatsModelTest, CountsUseTheLocalesGrouping) {
    // Returning to en_US after de_DE shows that formatters are kept per locale: the last case must
    // get commas again.
    const std::vector<std::tuple<const char*, std::int64_t, std::string>> cases = {
        {"en_US", 12345, "12,345"},
        {"en_US", 999, "999"},
        {"de_DE", 1234567, "1.234.567"},
        {"en_US", -4200, "-4,200"},
    };
    for (const auto& [locale, n, text] : cases) {
        sim.system().setLocale(locale);
        EXPECT_EQ(M::formatCount(n), text) << locale;
    }
}

TEST_F(CompletionStatsModelTest, PointIdentitiesAreTheTypeAndTheShortestReferenceSeconds) {
    EXPECT_EQ((StatsChartPoint{Date::fromTimeIntervalSinceReferenceDate(0), 1}).id(), "Total-0");
    // A whole number of seconds appears without a decimal point or exponent.
    EXPECT_EQ((StatsChartPoint{Date::fromTimeIntervalSinceReferenceDate(794966400), 1}).id(), "Total-794966400");
    // The first hyphen is the separator, the second the minus sign.
    EXPECT_EQ((StatsChartPoint{Date::fromTimeIntervalSinceReferenceDate(-1.5), 1}).id(), "Total--1.5");
}

TEST_F(CompletionStatsModelTest, TheFileLoadsWhenItDecodesAndAFileThatDoesNotIsLoggedOnce) {
    // Kept in a shared pointer of the test's own, so its entries can be read after the model has
    // logged through it.
    auto log = std::make_shared<RecordingLogSink>();
    ScopedInstall<std::shared_ptr<SystemLogSink>> scope{&SystemLog::install, log};
    const auto file = sim.home() / "completionStats.json";
    // The missing file must not log an error either, as the count of one at the end covers this
    // call too.
    EXPECT_FALSE(M::load(file)) << "missing";
    CompletionStats stats;
    stats.perDay[key(0)] = record(3, 4, 5);
    // The temporary stream closes at the end of the statement, which flushes the file before load
    // reads it.
    std::ofstream(file) << stats.encoded();
    EXPECT_EQ(M::load(file), stats);
    // Opening for output truncates, so this cut-off JSON replaces the valid content.
    std::ofstream(file) << "{\"perDay\": 12";
    EXPECT_FALSE(M::load(file));
    EXPECT_FALSE(M::load(file));
    const auto errors = [&] {
        int n = 0;
        // Counts error entries only, so messages at other levels don't disturb the result.
        for (const auto& e : log->entries()) n += e.type == OSLogType::error ? 1 : 0;
        return n;
    };
    EXPECT_EQ(errors(), 1) << "the same content again is not logged again";
    // "perDay" is part of the broken file's text, so finding it in the last message would mean
    // that content had been copied into the log.
    EXPECT_TRUE(log->entries().empty() || log->entries().back().message.find("perDay") == std::string::npos)
        << "the file's content stays out of the log";
}

}  // namespace
}  // namespace quillet
