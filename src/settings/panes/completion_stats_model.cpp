/*
 * Turns saved per-day statistics into chart bars, summary figures and display texts. chartData and
 * summaryFigures both walk the range through forEachDay and read each record through metricValue,
 * so they agree on which days count and what a day is worth. The walk looks days up by their
 * formatted key, starting from today, instead of iterating over the stored map. The only state
 * kept between calls is the number formatter cache and the digest of the last file that failed to
 * decode, each behind its own mutex.
 */
#include "settings/panes/completion_stats_model.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "diagnostics/logging/log.h"
#include "foundation/identifiers/date_formatter.h"
#include "platform/swiftui/charts/chart_calendar.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"

namespace quillet {

namespace {

// Searches the list by comparing rawValue, so parsing accepts exactly the strings that rawValue
// writes, case included, and there is no second table to keep in step. Unknown text gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(const E (&all)[N], std::string_view raw) {
    for (const E e : all)
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

// Calls fn(date, record) for each day of the range that has a record, today first.
void forEachDay(const CompletionStats& stats, StatsTimeRange range, Date now,
                const std::function<void(Date, const CompletionStats::DayRecord&)>& fn) {
    // Spares up to 365 calendar steps and key lookups when nothing is stored.
    if (stats.perDay.empty()) return;
    const DateFormatter& keys = SharedDateFormatters::dayKey();
    const int n = dayCount(range);
    // Today is step 0, so a range of n days ends n - 1 days back: seven days are today and the six
    // before it.
    for (int i = 0; i < n; ++i) {
        // In the user's calendar, by the day field without wrapping; the key by the one
        // formatter that writes them.
        const auto day = ChartCalendar::adding(ChartCalendarUnit::day, -i, now);
        // A day the calendar can't produce is skipped, and the walk goes on with the next one.
        if (!day) continue;
        // Only keys spelled as the formatter writes them are found; an entry such as "2026-3-11"
        // is never visited.
        const auto it = stats.perDay.find(keys.string(*day));
        if (it != stats.perDay.end()) fn(*day, it->second);
    }
}

std::string digits(std::int64_t n) { return std::to_string(n); }

// Rounded to the nearest whole number, halves away from zero.
std::int64_t rounded(double v) { return std::int64_t(std::llround(v)); }

}  // namespace

std::string_view rawValue(StatsTimeRange range) {
    switch (range) {
        case StatsTimeRange::last7Days:
            return "Last 7 Days";
        case StatsTimeRange::last30Days:
            return "Last 30 Days";
        case StatsTimeRange::last90Days:
            return "Last 90 Days";
        // The last enumerator leaves the switch for the return below, so every path returns a
        // value. The other switches here follow the same pattern.
        case StatsTimeRange::allTime:
            break;
    }
    return "All Time";
}

std::string_view rawValue(StatsMetric metric) {
    switch (metric) {
        case StatsMetric::completions:
            return "Completions";
        case StatsMetric::words:
            return "Words";
        case StatsMetric::characters:
            break;
    }
    return "Characters";
}

std::string_view rawValue(StatsGrouping grouping) {
    switch (grouping) {
        case StatsGrouping::day:
            return "Day";
        case StatsGrouping::week:
            return "Week";
        case StatsGrouping::month:
            break;
    }
    return "Month";
}

std::optional<StatsTimeRange> statsTimeRange(std::string_view raw) { return fromRaw(kAllStatsTimeRanges, raw); }
std::optional<StatsMetric> statsMetric(std::string_view raw) { return fromRaw(kAllStatsMetrics, raw); }
std::optional<StatsGrouping> statsGrouping(std::string_view raw) { return fromRaw(kAllStatsGroupings, raw); }

int dayCount(StatsTimeRange range) {
    switch (range) {
        case StatsTimeRange::last7Days:
            return 7;
        case StatsTimeRange::last30Days:
            return 30;
        case StatsTimeRange::last90Days:
            return 90;
        case StatsTimeRange::allTime:
            break;
    }
    return 365;
}

std::string StatsChartPoint::id() const {
    // The shortest round-trip form of a double fits well within 40 characters.
    char buffer[40];
    // to_chars ignores the locale, which keeps ids stable when the user changes it. It writes no
    // terminating zero, so the string is built from the two pointers.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, date.timeIntervalSinceReferenceDate());
    return type + "-" + (error == std::errc() ? std::string(buffer, end) : std::string("0"));
}

std::int64_t CompletionStatsModel::metricValue(const CompletionStats::DayRecord& record, StatsMetric metric) {
    const auto total = record.total();
    switch (metric) {
        case StatsMetric::completions:
            return total.completionCount;
        case StatsMetric::words:
            return total.wordCountTotal;
        case StatsMetric::characters:
            break;
    }
    return total.characterCount;
}

std::vector<StatsChartPoint> CompletionStatsModel::chartData(const CompletionStats& stats, StatsTimeRange range,
                                                             StatsMetric metric, StatsGrouping grouping, Date now) {
    std::vector<StatsChartPoint> points;
    if (grouping == StatsGrouping::day) {
        forEachDay(stats, range, now, [&](Date day, const CompletionStats::DayRecord& record) {
            const std::int64_t v = metricValue(record, metric);
            // Negative values from damaged records get no bar either.
            if (v >= 1) points.push_back(StatsChartPoint{day, v});
        });
        // forEachDay delivers today first, while the chart runs from oldest to newest.
        std::reverse(points.begin(), points.end());
        return points;
    }
    const auto unit = grouping == StatsGrouping::week ? ChartCalendarUnit::weekOfYear : ChartCalendarUnit::month;
    // Keyed by the period's start in seconds, so the map itself yields the bars oldest first and
    // no reversal is needed. Days of one period meet under one key because they share the same
    // start.
    std::map<double, std::int64_t> sums;
    forEachDay(stats, range, now, [&](Date day, const CompletionStats::DayRecord& record) {
        const std::int64_t v = metricValue(record, metric);
        if (v < 1) return;
        // If the calendar gives no start, the day stands for itself, so its value still reaches
        // the chart.
        const Date start = ChartCalendar::startOf(unit, day).value_or(day);
        auto& sum = sums[start.timeIntervalSince1970];
        // Counts stop at the end of the range instead of wrapping.
        sum = CompletionStats::saturatingSum(sum, v);
    });
    for (const auto& [start, sum] : sums) points.push_back(StatsChartPoint{Date{start}, sum});
    return points;
}

StatsSummary CompletionStatsModel::summaryFigures(const CompletionStats& stats, StatsTimeRange range,
                                                  StatsMetric metric, Date now) {
    StatsSummary summary;
    std::int64_t activeDays = 0;
    // Both ends of the range: damaged counts may be negative too.
    const auto add = [](std::int64_t& to, std::int64_t v) { to = CompletionStats::saturatingSum(to, v); };
    forEachDay(stats, range, now, [&](Date, const CompletionStats::DayRecord& record) {
        const std::int64_t v = metricValue(record, metric);
        add(summary.total, v);
        // Added whatever the metric's value is: a day with words but no characters still counts
        // towards the words.
        add(summary.wordTotal, record.total().wordCountTotal);
        if (v >= 1) ++activeDays;
    });
    // Whole-number division that drops the fraction: 15 over 2 active days gives 7. The check for
    // zero active days prevents a division by zero.
    summary.dailyAverage = activeDays == 0 ? 0 : summary.total / activeDays;
    return summary;
}

std::string CompletionStatsModel::formatCount(std::int64_t count) {
    // One formatter per locale, kept: made on first use, like the day-key formatter.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::NumberFormat>> formatters;
    const std::string locale = Locale::current().identifier();
    // Held until the function returns, because the formatter is shared between threads and is used
    // below, not just looked up.
    std::lock_guard lock(mutex);
    auto& formatter = formatters[locale];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        formatter.reset(icu::NumberFormat::createInstance(icu::Locale(locale.c_str()), UNUM_DECIMAL, status));
        // The empty entry stays in the map, so this call falls back to plain digits and the next
        // one for the locale tries again.
        if (U_FAILURE(status)) formatter.reset();
    }
    if (!formatter) return digits(count);
    icu::UnicodeString text;
    formatter->format(static_cast<int64_t>(count), text);
    std::string out;
    text.toUTF8String(out);
    return out.empty() ? digits(count) : out;
}

std::string CompletionStatsModel::approximateRangeText(std::int64_t low, std::int64_t high, std::string_view unit) {
    std::string out = "\u2248" + digits(low);
    // A real range is always plural, even from 1: "1–2 minutes". Equal ends collapse into one
    // number, which is singular only for 1.
    if (low != high) return out + "\u2013" + digits(high) + " " + std::string(unit) + "s";
    out += " " + std::string(unit);
    if (low != 1) out += "s";
    return out;
}

std::string CompletionStatsModel::formatTimeSaved(std::int64_t words) {
    const double w = double(words);
    // The faster typing speed gives the low end, the slower one the high end: 1,000 words are 25
    // to 33 minutes.
    const std::int64_t lowMinutes = rounded(w / 40), highMinutes = rounded(w / 30);
    // The rounded high end picks the unit. 1,770 words give 59 and stay in minutes; 1,785 give
    // 59.5, which rounds to 60, so the text becomes "≈1 hour". The divisors below are the same
    // speeds per hour, 40 × 60 and 30 × 60.
    if (highMinutes < 60) return approximateRangeText(lowMinutes, highMinutes, "minute");
    return approximateRangeText(rounded(w / 2400), rounded(w / 1800), "hour");
}

std::optional<CompletionStats> CompletionStatsModel::load(const std::filesystem::path& file) {
    std::error_code error;
    const auto bytes = readFile(file, &error);
    // A file that can't be read returns here without a log entry; only content that fails to
    // decode is logged.
    if (!bytes) return std::nullopt;
    // A view into `bytes`, without a copy, so `bytes` has to outlive its use here and in the
    // digest below.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto decoded = CompletionStats::decoded(text);
    if (!decoded) {
        // Logged once for each content that fails, not at every reload of the same file.
        static std::mutex mutex;
        static std::optional<std::size_t> lastLogged;
        const std::size_t digest = std::hash<std::string_view>{}(text);
        std::lock_guard lock(mutex);
        // An unset optional differs from every digest, so the first failure is always logged.
        if (lastLogged != digest) {
            lastLogged = digest;
            const std::size_t length = bytes->size();
            // Captures the length alone, which keeps the user's statistics out of the message.
            Log::log(LogLevel::error, [length] {
                return "The completion statistics file could not be decoded (" + std::to_string(length) + " bytes)";
            });
        }
    }
    return decoded;
}

}  // namespace quillet
