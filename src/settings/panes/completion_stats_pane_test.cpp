/*
 * Tests the pane in a hosted view under a simulated clock, time zone and locale. The tests write a
 * statistics file, install a repository where one is needed, show the pane, and then read texts,
 * bars and ticks through the inspector. The order matters: the file is written before the
 * repository is made from it, and the run loop must become idle before a load or a picker choice
 * can be seen.
 */
#include "settings/panes/completion_stats_pane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/system_log.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_notifications.h"
#include "support/view_inspector.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

using Stats = CompletionStats::DayRecord::Stats;

class CompletionStatsPaneTest : public sim::SimTest {
protected:
    void SetUp() override {
        // Zone and locale are fixed because the expected texts depend on them: day keys and month
        // labels on the calendar day, and figures such as 12,345 on the locale's grouping.
        sim.system().setTimeZone("Europe/Berlin");
        sim.system().setLocale("en_US");
        // Thursday 12 March 2026, 15:00.
        runtime.setWallClock(SharedDateFormatters::dayKey().date("2026-03-12")->addingTimeInterval(15 * 3600));
        file = *CompletionStatsRepository::defaultFileURL();
    }
    // Counts back in calendar days from the simulated now: with the clock of SetUp, key(0) is
    // 2026-03-12 and key(29) is 2026-02-11, the oldest day of a 30 day range.
    std::string key(int daysAgo) const {
        return SharedDateFormatters::dayKey().string(*CalendarDays::adding(-daysAgo, Date::now()));
    }
    // Puts everything into the short completions, with five characters to a word, so words(100) is
    // one completion, 100 words and 500 characters.
    static CompletionStats::DayRecord words(std::int64_t count, std::int64_t completions = 1) {
        CompletionStats::DayRecord r;
        r.shortCompletions = Stats{completions, count, 0, count * 5};
        return r;
    }
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the next step reads it.
    void write(const CompletionStats& stats) const { std::ofstream(file, std::ios::binary) << stats.encoded(); }
    // The repository is made from the file as it is at this moment, so a test that expects the
    // file's day among the live counts must call write first. The scope member holds the
    // installation for the rest of the test.
    void installRepository() {
        repository = CompletionStatsRepository::make(file);
        scope.emplace(&CompletionStatsRepository::install, repository);
    }
    std::shared_ptr<NSHostingView> show() {
        auto h = std::make_shared<NSHostingView>(AnyView(CompletionStatsPane{testing::settingsServices()}));
        h->setFrame(CGRect(0, 0, 760, 1400));
        h->update();
        // The first update makes the pane appear, which only queues the load. Running until idle
        // lets the load finish and the pane redraw with its result.
        runtime.runUntilIdle();
        return h;
    }
    std::filesystem::path file;
    std::shared_ptr<CompletionStatsRepository> repository;
    std::optional<ScopedInstall<std::shared_ptr<CompletionStatsRepository>>> scope;
};

TEST_F(CompletionStatsPaneTest, ABrandNewInstallationShowsItsEmptyTexts) {
    installRepository();
    auto h = show();
    ViewInspector inspector(*h);
    for (const char* text : {"No completions recorded today", "No data available for the selected time range", "Total",
                             "Daily Average (Active Days)", "\u22480 minutes"}) {
        EXPECT_NO_THROW(inspector.find(text)) << text;
    }
    // The empty text takes the chart's place, so no chart may exist at all, not even one without
    // bars.
    EXPECT_EQ(inspector.findAll("Chart").size(), 0u);
}

TEST_F(CompletionStatsPaneTest, TheFileChartsThirtyDaysOfWordsAndTheFiguresUseTheLocalesGrouping) {
    CompletionStats stats;
    stats.perDay[key(0)] = words(12000);
    stats.perDay[key(10)] = words(345);
    // Within the range but with zero words: it gets no bar and does not count as an active day.
    // Two days remain, so the total is 12000 + 345 = 12345 and the average 12345 / 2, shown as
    // 6,172.
    stats.perDay[key(29)] = words(0);
    stats.perDay[key(31)] = words(99999);  // outside the 30 days
    write(stats);
    installRepository();
    // Adds three words to the live counts without saving, so today reads 12003 while today's bar,
    // taken from the file, stays at 12000.
    repository->recordAcceptedCompletion("one two three", false);
    auto h = show();
    ViewInspector inspector(*h);
    const auto& chart = inspector.chart();
    ASSERT_EQ(chart.bars.size(), 2u);
    EXPECT_EQ(chart.bars[0].value, 345) << "oldest first";
    EXPECT_EQ(chart.bars[1].value, 12000);
    EXPECT_NO_THROW(inspector.find("12,345"));
    EXPECT_NO_THROW(inspector.find("6,172")) << "the average over the two days with words";
    EXPECT_NO_THROW(inspector.find("\u22485\u20137 hours"));
    // Today's counts are the repository's live ones, in plain digits: the file's day and the
    // completion just recorded.
    EXPECT_NO_THROW(inspector.find("12003"));
    EXPECT_NO_THROW(inspector.find("2")) << "completions today";
}

TEST_F(CompletionStatsPaneTest, ThePickersRechartWithoutReadingAgainAndTheStrideFollowsTheBars) {
    CompletionStats stats;
    // Day i has 10 + i words, so the 90 days add up to 900 + 4005 = 4905, and a day lost or
    // counted twice would change the sum.
    for (int i = 0; i < 90; ++i) stats.perDay[key(i)] = words(10 + i);
    write(stats);
    installRepository();
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_EQ(inspector.chart().bars.size(), 30u);
    // 30 bars give a stride of 30 / 8 = 3 in whole numbers, and so 10 ticks.
    EXPECT_EQ(inspector.chart().xTicks.size(), 10u) << "30 bars mark every third day";

    std::filesystem::remove(file);  // what follows must not need the file
    inspector.picker("Time Range").selectTitle("Last 90 Days");
    runtime.runUntilIdle();
    inspector.picker("Group By").selectTitle("Month");
    runtime.runUntilIdle();
    const auto& months = inspector.chart();
    // The 90 days run from 13 December to 12 March and touch four months.
    EXPECT_LE(months.bars.size(), 4u);
    EXPECT_EQ(months.xTicks.front().label, "Dec 2025");
    std::int64_t sum = 0;
    for (const auto& bar : months.bars) sum += bar.value;
    EXPECT_EQ(sum, 90 * 10 + 89 * 90 / 2);
    EXPECT_NO_THROW(inspector.find("4,905"));

    inspector.picker("Time Range").selectTitle("Last 7 Days");
    inspector.picker("Group By").selectTitle("Day");
    runtime.runUntilIdle();
    // Seven points are raised to the minimum of eight, which makes the stride 1.
    EXPECT_EQ(inspector.chart().xTicks.size(), 7u) << "7 bars mark every day";
}

TEST_F(CompletionStatsPaneTest, TheFileIsReadAgainWhenTheWindowBecomesKeyAndABadFileKeepsWhatWasShown) {
    CompletionStats stats;
    stats.perDay[key(1)] = words(100);
    write(stats);
    installRepository();
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("\u22483 minutes"));

    stats.perDay[key(2)] = words(900);
    write(stats);
    // The file now holds 1000 words, but an update alone redraws from the state, so the estimate
    // for 100 words must remain.
    h->update();
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("\u22483 minutes")) << "a pass does not read the file";
    // The notification triggers a new load, after which the estimate covers 100 + 900 words.
    NSNotificationCenter::defaultCenter().post(kSettingsWindowDidBecomeKey);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("\u224825\u201333 minutes")) << inspector.dump();

    auto log = std::make_shared<RecordingLogSink>();
    // The log is installed just before the bad file is written, so the single entry expected below
    // belongs to that one failed read.
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, log};
    std::ofstream(file, std::ios::binary) << "not json";
    NSNotificationCenter::defaultCenter().post(kSettingsWindowDidBecomeKey);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find("\u224825\u201333 minutes")) << "kept";
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries()[0].type, OSLogType::error);
}

TEST_F(CompletionStatsPaneTest, WithoutTheRepositoryTheFileIsNotRead) {
    CompletionStats stats;
    stats.perDay[key(1)] = words(100);
    write(stats);
    // No repository is installed, so startLoad returns before its task is made and the valid file
    // with 100 words stays unread. Today's activity falls back to its empty text for the same
    // reason.
    auto h = show();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("No data available for the selected time range"));
    EXPECT_NO_THROW(inspector.find("No completions recorded today"));
}

TEST_F(CompletionStatsPaneTest, AScriptedWeekOfAcceptedCompletionsChartsItsDailyWords) {
    // Monday to Sunday, 10:00 each day: day d accepts d + 1 completions of three words.
    const Date monday = SharedDateFormatters::dayKey().date("2026-03-02")->addingTimeInterval(10 * 3600);
    runtime.setWallClock(monday);
    installRepository();
    for (int day = 0; day < 7; ++day) {
        // The clock moves before the completions are recorded, so that they count for that day. It
        // ends on Sunday at 10:00, which makes Monday to Sunday the last seven days and Sunday the
        // pane's today.
        runtime.setWallClock(*CalendarDays::adding(day, monday));
        for (int i = 0; i <= day; ++i) repository->recordAcceptedCompletion("one two three", i % 2 == 1);
    }
    // Needed because the chart reads the file and not the live counts.
    repository->saveNow();
    auto h = show();
    ViewInspector inspector(*h);
    inspector.picker("Time Range").selectTitle("Last 7 Days");
    runtime.runUntilIdle();
    const auto& chart = inspector.chart();
    ASSERT_EQ(chart.bars.size(), 7u) << inspector.dump();
    for (std::size_t d = 0; d < 7; ++d) {
        EXPECT_EQ(chart.bars[d].value, std::int64_t(3 * (d + 1))) << d;
        EXPECT_EQ(SharedDateFormatters::dayKey().string(chart.xTickDates[d]),
                  SharedDateFormatters::dayKey().string(*CalendarDays::adding(int(d), monday)));
    }
    EXPECT_EQ(chart.xTicks.front().label, "Mar 2");
    // 3 * (1 + 2 + ... + 7) = 84, and Sunday alone has 7 * 3 = 21. Completions recorded with
    // either value of the second argument are part of both sums.
    EXPECT_NO_THROW(inspector.find("84")) << "the week's words";
    EXPECT_NO_THROW(inspector.find("21")) << "Sunday's live words in Today's Activity";
}

}  // namespace
}  // namespace quillet
