/*
 * Builds the statistics pane from two sources that can differ: today's counts come from the live
 * repository, while the chart and figures come from a state copy of the saved file. startLoad
 * fills that copy on the main queue, and setting it leads to another pass of body. Each pass
 * recomputes points and figures from the state alone, so a picker change needs no file access.
 * Without a repository nothing is loaded and the pane shows its empty texts.
 */
#include "settings/panes/completion_stats_pane.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/swiftui/charts/chart.h"
#include "platform/swiftui/notification_publisher.h"
#include "platform/swiftui/typed_picker.h"
#include "settings/kit/settings_rows.h"
#include "settings/settings_window_notifications.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

namespace {

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// Taking the array by reference keeps its length, which would be lost if it decayed to a pointer.
// The raw value becomes the visible title and the array order becomes the menu order, so changing
// either changes what the user sees.
template <class E, std::size_t N>
std::vector<TaggedPickerOption<E>> optionsOf(const E (&all)[N]) {
    std::vector<TaggedPickerOption<E>> out;
    for (const E e : all) out.push_back({std::string(rawValue(e)), e});
    return out;
}

// The label is drawn as a separate text above the picker and also handed to the picker, whose own
// copy is hidden. Choosing an option writes through the binding into the state, which is how a
// choice reaches the chart.
template <class E>
AnyView pickerColumn(const std::string& label, const State<E>& state, std::vector<TaggedPickerOption<E>> options,
                     CGFloat width) {
    return VStack(HorizontalAlignment::leading, 8,
                  {Text::verbatim(label).font(Font::headline().withWeight(NSFont::Weight::medium())),
                   Picker(label, state.binding(), std::move(options))
                       .labelsHidden()
                       .frame(width, std::nullopt, Alignment::leading())});
}

// The background has square corners; the 8 point rounding comes from the clip that follows, so the
// clip must stay after the background. It cuts the content to the same shape.
AnyView card(AnyView content) {
    return content.padding()
        .background(RoundedRectangle{0}.fill(Color(*NSColor::system("controlBackground"))))
        .clipShape(RoundedRectangle{8});
}

AnyView todayCell(const std::string& title, std::int64_t value) {
    return VStack(HorizontalAlignment::leading, 2,
                  {Text::verbatim(title).font(Font::system(11)).foregroundStyle(ForegroundStyle::secondary()),
                   // Plain digits, as "%lld" writes them.
                   Text::verbatim(std::to_string(value)).font(Font::system(16, NSFont::Weight::medium()))});
}

// Takes finished text, unlike todayCell, because the three figures are formatted differently: two
// as grouped counts and one as a span of time.
AnyView figureCell(const std::string& title, const std::string& value) {
    return VStack(HorizontalAlignment::leading, 4,
                  {Text::verbatim(title).font(Font::system(11)).foregroundStyle(ForegroundStyle::secondary()),
                   Text::verbatim(value).font(Font::system(20, NSFont::Weight::semibold()))});
}

AnyView todaysActivity(const SettingsServices& services) {
    const auto repository = services.completionStats();
    // A missing repository and a day without a record both end as an empty optional, so the two
    // cases share one text. The record is read on each pass and does not wait for startLoad.
    const auto today = repository ? repository->todayRecord() : std::nullopt;
    if (!today) {
        return Text::verbatim("No completions recorded today")
            .font(Font::system(12))
            .foregroundStyle(ForegroundStyle::secondary());
    }
    const auto total = today->total();
    return HStack(VerticalAlignment::center, 40,
                  {todayCell("Completions", total.completionCount), todayCell("Words", total.wordCountTotal),
                   todayCell("Characters", total.characterCount)});
}

ChartCalendarUnit unitOf(StatsGrouping grouping) {
    switch (grouping) {
        case StatsGrouping::day:
            return ChartCalendarUnit::day;
        case StatsGrouping::week:
            return ChartCalendarUnit::weekOfYear;
        // Leaves the switch for the return below, which also gives the function a result for a
        // value outside the enumeration.
        case StatsGrouping::month:
            break;
    }
    return ChartCalendarUnit::month;
}

AnyView chartArea(const std::vector<StatsChartPoint>& points, StatsMetric metric, StatsGrouping grouping) {
    // The text stretches to the whole area it is given, so it sits in the middle of the 300 point
    // slot that body reserves and the layout keeps its height when data arrives.
    if (points.empty()) {
        return Text::verbatim("No data available for the selected time range")
            .font(Font::system(13))
            .foregroundStyle(ForegroundStyle::secondary())
            .frame(FrameLimits{.maxWidth = kInfinity, .maxHeight = kInfinity});
    }
    const NSColor fill = NSColor::system("systemBlue")->withAlphaComponent(0.7);
    std::vector<BarMark> marks;
    for (const auto& p : points) {
        // One bar for each point, in the order chartData returned them. The unit must match the
        // one given to the axis below, or bars and ticks would follow different steps.
        marks.push_back(BarMark{"Date", p.date, unitOf(grouping), std::string(rawValue(metric)), p.value, fill});
    }
    // Up to 15 bars mark every unit, 16 to 23 every second, and so on.
    const int stride = int(std::max<std::size_t>(points.size(), 8) / 8);
    return Chart(std::move(marks),
                 ChartXAxis{unitOf(grouping), stride, grouping == StatsGrouping::month ? "MMMy" : "MMMd", true});
}

}  // namespace

void CompletionStatsPane::startLoad(const SettingsServices& services, const State<CompletionStats>& stats) {
    // The repository serves here only as a sign that statistics are kept; the data itself is read
    // from the default file. Counts that are recorded but not yet saved therefore show in today's
    // activity and not in the chart.
    if (!services.completionStats()) return;
    (void)Task<void>::spawn(mainQueue(), [stats]() -> Task<void> {
        // Runs as a main queue task, after the caller has returned. The task holds its own copy of
        // the state handle and nothing of the services, whose reference may have ended by then.
        // Without a file location, or with a failed load, the state is not set.
        if (const auto file = CompletionStatsRepository::defaultFileURL()) {
            if (auto loaded = CompletionStatsModel::load(*file)) stats.set(std::move(*loaded));
        }
        co_return;
    });
}

AnyView CompletionStatsPane::body(ViewContext& ctx) const {
    const auto stats = ctx.state<CompletionStats>("stats", CompletionStats{});
    const auto range = ctx.state<StatsTimeRange>("timeRange", StatsTimeRange::last30Days);
    const auto metric = ctx.state<StatsMetric>("metric", StatsMetric::words);
    const auto grouping = ctx.state<StatsGrouping>("grouping", StatsGrouping::day);

    // Taken once, so that points and figures cover the same range even if midnight passes during
    // the pass.
    const Date now = Date::now();
    const auto points = CompletionStatsModel::chartData(stats.get(), range.get(), metric.get(), grouping.get(), now);
    // Grouping is not passed on, so switching from days to months redraws the bars and leaves the
    // figures alone. The time saved is worked out from wordTotal, whichever metric is chosen.
    const auto figures = CompletionStatsModel::summaryFigures(stats.get(), range.get(), metric.get(), now);

    AnyView controls =
        card(VStack(HorizontalAlignment::center, 16,
                    {HStack(VerticalAlignment::center, 40,
                            {pickerColumn("Time Range", range, optionsOf(kAllStatsTimeRanges), 140),
                             pickerColumn("Group By", grouping, optionsOf(kAllStatsGroupings), 100),
                             pickerColumn("Metric", metric, optionsOf(kAllStatsMetrics), 120), Spacer()})}));
    AnyView summary = card(HStack(
        VerticalAlignment::center, 40,
        {figureCell("Total", CompletionStatsModel::formatCount(figures.total)),
         figureCell("Daily Average (Active Days)", CompletionStatsModel::formatCount(figures.dailyAverage)),
         figureCell("Estimated Time Saved", CompletionStatsModel::formatTimeSaved(figures.wordTotal)), Spacer()}));
    AnyView statistics =
        VStack(HorizontalAlignment::leading, 16,
               {controls,
                chartArea(points, metric.get(), grouping.get()).frame(std::nullopt, 300).padding(Edge::vertical, 8),
                summary})
            .padding(Edge::vertical, 8);

    // Both closures copy the services handle and the state instead of capturing this pane, so they
    // do not depend on how long the pane value lives. Appearing and the window becoming key use
    // the same startLoad, so a repeated load simply replaces the state.
    return AnyView(
               SettingsContainer{{AnyView(SettingsGroup{"Today's Activity", EmptyView(), {todaysActivity(*services)}}),
                                  AnyView(SettingsGroup{"Completion Statistics", EmptyView(), {statistics}})}})
        .onAppear([shared = services, stats] { startLoad(*shared, stats); })
        .onReceive(NotificationCenter::publisher(std::string(kSettingsWindowDidBecomeKey)),
                   [shared = services, stats](const NSNotification&) { startLoad(*shared, stats); });
}

}  // namespace quillet
