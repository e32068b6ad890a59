/*
 * Checks what a chart lays out in a simulated system set to New York time and US English: the y
 * marks, the bars' geometry, the x stride, the influence of the locale and, last, a chart inside a
 * hosting view. Most tests build marks with daily(), pass them to ChartLayout::make and compare
 * numbers and strings without drawing.
 */
#include "platform/swiftui/charts/chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/identifiers/date_formatter.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/charts/chart_calendar.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

class ChartTest : public sim::SimTest {
protected:
    // Unit starts and labels come from the current zone and locale, so the strings expected below
    // hold only with these two set first.
    void SetUp() override {
        sim.system().setTimeZone("America/New_York");
        sim.system().setLocale("en_US");
    }
    static Date day(const std::string& key) { return *SharedDateFormatters::dayKey().date(key); }
    // Values run 10, 20, 30 and so on, so seven marks end at 70. The dates lie 13 hours after the
    // key's date, which makes the layout find each unit's start itself, and they advance through
    // the calendar so that months keep their true lengths.
    static std::vector<BarMark> daily(const std::string& firstKey, int count, ChartCalendarUnit unit) {
        std::vector<BarMark> marks;
        Date d = day(firstKey).addingTimeInterval(13 * 3600);
        for (int i = 0; i < count; ++i) {
            marks.push_back(BarMark{"Date", d, unit, "Words", (i + 1) * 10, std::nullopt});
            d = *ChartCalendar::adding(unit, 1, d);
        }
        return marks;
    }
    static std::vector<std::string> labels(const std::vector<ChartLayout::Tick>& ticks) {
        std::vector<std::string> out;
        for (const auto& t : ticks) out.push_back(t.label);
        return out;
    }
};

// The cases sit at the changes of step: 5 is reached in five steps of 1, while 6 would take six
// and so moves to steps of 2.
TEST_F(ChartTest, AutomaticMarksStartAtZeroInStepsOfOneTwoOrFiveAtMostSix) {
    const std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> cases = {
        {0, {0}},
        {1, {0, 1}},
        {5, {0, 1, 2, 3, 4, 5}},
        {6, {0, 2, 4, 6}},
        {7, {0, 2, 4, 6, 8}},
        {11, {0, 5, 10, 15}},
        {99, {0, 20, 40, 60, 80, 100}},
        {101, {0, 50, 100, 150}},
        {12345, {0, 5000, 10000, 15000}},
    };
    for (const auto& [maximum, ticks] : cases) EXPECT_EQ(automaticChartTicks(maximum), ticks) << maximum;
    // The step here is 2 × 10^18. Four steps give 8 × 10^18, and a fifth would exceed the 64-bit
    // limit of about 9.22 × 10^18, so the last mark stays below the maximum.
    const auto huge = automaticChartTicks(INT64_MAX);
    EXPECT_LE(huge.size(), 6u);
    EXPECT_EQ(huge.back(), 8000000000000000000) << "the last mark that fits, without wrapping";
}

TEST_F(ChartTest, BarsSpanTheirUnitWithAGapAndStandByTheirValue) {
    // A week without a clock change: every day is as wide.
    ChartContent content{daily("2026-04-06", 7, ChartCalendarUnit::day), ChartXAxis{ChartCalendarUnit::day, 1, "MMMd"}};
    const ChartLayout layout = ChartLayout::make(content, CGSize{600, 300});
    ASSERT_EQ(layout.bars.size(), 7u);
    // The domain runs from the first day's start to the last day's end, so seven equal days share
    // the plot's whole width.
    const CGFloat unit = layout.plot.width() / 7;
    for (std::size_t i = 0; i < layout.bars.size(); ++i) {
        const auto& bar = layout.bars[i];
        EXPECT_LT(bar.rect.width(), unit);
        // The gap takes 0.12 of the unit, which leaves the bar 0.88 of it.
        EXPECT_GT(bar.rect.width(), unit * 0.8);
        EXPECT_NEAR(bar.rect.midX(), layout.plot.minX() + unit * (CGFloat(i) + 0.5), 0.5) << "centred in its day";
        EXPECT_NEAR(bar.rect.maxY(), layout.plot.maxY(), 1e-9) << "standing on the baseline";
    }
    // Bars scale to the top mark, not to the greatest value: 70 would take seven steps of 10, so
    // the step is 20 and the top is 80.
    EXPECT_NEAR(layout.bars[6].rect.height(), layout.plot.height() * 70 / 80, 1e-6) << "the marks reach 80";
    EXPECT_NEAR(layout.bars[6].rect.height(), layout.bars[0].rect.height() * 7, 1e-6);
    EXPECT_EQ(labels(layout.xTicks),
              (std::vector<std::string>{"Apr 6", "Apr 7", "Apr 8", "Apr 9", "Apr 10", "Apr 11", "Apr 12"}));
    EXPECT_EQ(labels(layout.yTicks), (std::vector<std::string>{"0", "20", "40", "60", "80"}));
    for (std::size_t i = 0; i < 7; ++i) {
        // Mark positions are rounded to whole points, hence the tolerance of 1.
        EXPECT_NEAR(layout.xTicks[i].position, layout.plot.minX() + unit * CGFloat(i), 1) << "at the day's start";
    }
}

TEST_F(ChartTest, TheStrideMarksEveryNthUnitAndMonthsAreLabelledWithTheYear) {
    const ChartLayout thirty = ChartLayout::make(
        {daily("2026-02-11", 30, ChartCalendarUnit::day), ChartXAxis{ChartCalendarUnit::day, 3, "MMMd"}}, {600, 300});
    // Marks fall 0, 3, 6 and up to 27 days after the first. The one at 30 would stand at the
    // domain's end, which is excluded.
    ASSERT_EQ(thirty.xTicks.size(), 10u);
    EXPECT_EQ(thirty.xTicks[0].label, "Feb 11");
    EXPECT_EQ(thirty.xTicks[1].label, "Feb 14");
    // Six strides of 3 are 18 days, and February 2026 has 28.
    EXPECT_EQ(thirty.xTicks[6].label, "Mar 1") << "across the month's end";

    const ChartLayout months = ChartLayout::make(
        {daily("2025-12-01", 4, ChartCalendarUnit::month), ChartXAxis{ChartCalendarUnit::month, 1, "MMMy"}},
        {600, 300});
    EXPECT_EQ(labels(months.xTicks), (std::vector<std::string>{"Dec 2025", "Jan 2026", "Feb 2026", "Mar 2026"}));
    // Months are as long as they are: February's bar is narrower than January's.
    EXPECT_LT(months.bars[2].rect.width(), months.bars[1].rect.width());
}

TEST_F(ChartTest, LabelsFollowTheUsersCalendarAndDigits) {
    const ChartContent content{daily("2026-03-06", 2, ChartCalendarUnit::day),
                               ChartXAxis{ChartCalendarUnit::day, 1, "MMMy"}};
    const ChartLayout english = ChartLayout::make(content, {400, 200});
    sim.system().setLocale("th_TH@calendar=buddhist");
    const ChartLayout thai = ChartLayout::make(content, {400, 200});
    // The Buddhist calendar counts 543 years more: 2026 + 543 = 2569.
    EXPECT_NE(thai.xTicks[0].label.find("2569"), std::string::npos) << thai.xTicks[0].label << ": the Buddhist year";
    sim.system().setLocale("ar_EG");
    const ChartLayout arabic = ChartLayout::make(content, {400, 200});
    EXPECT_EQ(arabic.yTicks.back().label, "\u0662\u0660") << "20 in Arabic-Indic digits";
    // The locale may change only the text; bars, dates and mark values have to match the English
    // layout.
    for (const auto* other : {&thai, &arabic}) {
        ASSERT_EQ(other->bars.size(), english.bars.size());
        for (std::size_t i = 0; i < english.bars.size(); ++i) EXPECT_EQ(other->bars[i].value, english.bars[i].value);
        EXPECT_EQ(other->xTickDates, english.xTickDates);
        EXPECT_EQ(other->yTickValues, english.yTickValues);
    }
}

TEST_F(ChartTest, AHostedChartTakesItsFrameAndTheInspectorReadsIt) {
    auto h = std::make_shared<NSHostingView>(VStack(
        HorizontalAlignment::leading, 0,
        {Chart(daily("2026-03-10", 3, ChartCalendarUnit::day), ChartXAxis{}).frame(std::nullopt, 300), Spacer()}));
    h->setFrame(CGRect(0, 0, 500, 400));
    h->update();
    ViewInspector inspector(*h);
    const auto& chart = inspector.chart();
    EXPECT_EQ(chart.bars.size(), 3u);
    // Only the height is fixed by the frame, so the chart takes the host's full width of 500, and
    // the Spacer fills the remaining 100 of the height.
    EXPECT_EQ(inspector.findAll("Chart").front()->view->frame().size, (CGSize{500, 300}));
    EXPECT_NE(inspector.dump().find("bars 3 x \"Mar 10\" \"Mar 11\" \"Mar 12\""), std::string::npos)
        << inspector.dump();
}

}  // namespace
}  // namespace quillet
