/*
 * Exercises the completion counts from an accepted text to the saved file and the reported events,
 * with a time-controlled runtime, a folder in the simulated home and a recorder for analytics. A
 * typical test puts a file in place, makes a repository, records texts or moves the clock, and
 * then compares the counts in memory, the JSON read back, the log lines and the event names. Order
 * matters: the file and the stored mark have to be in place before the repository is made, and the
 * clock has to pass five seconds for the summary and sixty for the delayed save. A restart is
 * played by making another repository from the same file. Day keys are local dates, so the time
 * zone is part of each expectation that names a day.
 */
#include "telemetry/statistics/completion_stats_repository.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "completion/manager/keyboard_test_support.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/time_zone.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "telemetry/statistics/completion_stats_keys.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Stats = CompletionStats::DayRecord::Stats;
using DayRecord = CompletionStats::DayRecord;
using Attributes = CompletionStatsKeys::Attributes;
using testing::RecordingAnalyticsAdapter;

// 2025-01-06 10:00 in Berlin, where the manual runtime's wall clock starts.
constexpr double kStart = ManualRuntime::kInitialSecondsSince1970;
// Seconds in a day. Berlin changes no clocks between early December and early January, so adding
// whole days to kStart keeps the local time at 10:00 and moves the key by exactly that many dates.
constexpr double kDay = 86400;

// A text whose words all count under the length rule.
std::string wordsOf(int count) {
    // Four letters a word and single spaces between them give 5 * count - 1 characters: 24 for
    // five words, 99 for twenty. A count of 0 gives an empty text.
    std::string text;
    for (int i = 0; i < count; ++i) text += i == 0 ? "word" : " word";
    return text;
}

// Gives each test a stats folder, a recorder of events and the captured log. The file itself is
// not created here, so a test that writes none sees a first run, which sends no summary.
class CompletionStatsTest : public sim::SimTest {
protected:
    void SetUp() override {
        // Set before a repository is made, because the day keys expected below are Berlin dates.
        sim.system().setTimeZone("Europe/Berlin");
        folder = sim.home() / "stats";
        std::filesystem::create_directories(folder);
        file = folder / "completionStats.json";
    }
    void TearDown() override {
        // The upload mark, the selected adapter and the menu bar setting live outside the
        // repository. Left in place, a mark would keep finished days from being reported, and an
        // adapter would replace the "(nil)" that other tests expect.
        MainAppPreferences::sharedInstance().setString(std::nullopt, CompletionStatsKeys::lastUploadedDayKey);
        MainAppPreferences::sharedInstance().setString(std::nullopt, ModelPreferenceKeys::selectedAdapter);
        ModelRepository::showWordCountInMenuBarSetting().reset();
    }

    // Builds a new repository from whatever the file holds at that moment, so a second call in a
    // test stands for the next start of the program.
    std::shared_ptr<CompletionStatsRepository> make() { return CompletionStatsRepository::make(file); }

    // The stream is a temporary: it is flushed and closed at the end of the statement, so the text
    // is on disk before the next line runs. Binary mode keeps the bytes as given, which the
    // set-aside test compares.
    void writeFile(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    void writeStats(const CompletionStats& stats) const { writeFile(stats.encoded()); }
    std::string fileText() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Reads the disk afresh at each call, so a result taken before a save does not follow it.
    // Testing for existence first lets callers check for "nothing written yet" without reading.
    std::optional<CompletionStats> fileStats() const {
        if (!std::filesystem::exists(file)) return std::nullopt;
        return CompletionStats::decoded(fileText());
    }
    // Sorted because a directory iterator gives no fixed order. A set-aside file comes before
    // completionStats.json, since '-' sorts before '.'.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> eventNames() { return analytics.recorder().eventNames(); }
    void postWillTerminate() { NSNotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification); }
    // Runs the work that is ready after the clock has moved, so the test continues from a settled
    // state at the new time.
    void setWallClock(double secondsSince1970) {
        runtime.setWallClock(secondsSince1970);
        runtime.runUntilIdle();
    }

    std::filesystem::path folder;
    std::filesystem::path file;
    testing::RecordedAnalytics analytics;
    // Captured from info level up, because the tests count save attempts by their "Saving
    // completion stats..." lines.
    testing_support::LogLines log{LogLevel::info};
};

// ---- The file --------------------------------------------------------------------------------------

TEST_F(CompletionStatsTest, AFirstRunStartsEmptyAndWritesTheFileAMinuteAfterTheFirstRecording) {
    const auto stats = make();
    EXPECT_TRUE(stats->stats().perDay.empty());
    // Ten seconds is well past the five-second summary delay, so an event would have shown by now.
    runtime.advance(10s);
    EXPECT_TRUE(eventNames().empty()) << "no file, no summary";

    stats->recordAcceptedCompletion("hello", false);
    EXPECT_TRUE(stats->isDirty());
    EXPECT_TRUE(stats->hasPendingSave());
    // The four numbers are completions, words, words that pass the length rule, and characters:
    // "hello" adds 1, 1, 1 and 5.
    EXPECT_EQ(stats->todayRecord(), (DayRecord{.shortCompletions = {1, 1, 1, 5}, .longCompletions = {}}));
    EXPECT_EQ(stats->stats().lastMilestoneDate, "2025-01-06");
    // The milestone date is set by the first recording of the day even when no threshold is
    // reached, so a date without a threshold is a valid state.
    EXPECT_EQ(stats->stats().lastMilestoneThreshold, std::nullopt);
    EXPECT_TRUE(eventNames().empty()) << "no milestone yet";

    // Stops one second short of the sixty-second delay; the next second must bring the write.
    runtime.advance(59s);
    EXPECT_FALSE(std::filesystem::exists(file));
    runtime.advance(1s);
    const auto written = fileStats();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->perDay.size(), 1u);
    EXPECT_EQ(written->perDay.at("2025-01-06").shortCompletions, (Stats{1, 1, 1, 5}));
    EXPECT_EQ(written->lastMilestoneDate, "2025-01-06");
    // A threshold that is not set is left out of the JSON altogether.
    EXPECT_EQ(fileText().find("lastMilestoneThreshold"), std::string::npos);
    // Masked to the permission bits and compared for equality: the owner may read and write, and
    // group and others get nothing.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(stats->isDirty());
}

// Each text is well-formed JSON whose content does not fit: no "long" part, a count left out, a
// count given as text, and 9223372036854775808, one more than a signed 64-bit integer holds. A
// single bad entry makes the whole file unreadable, so no day is taken from it.
TEST_F(CompletionStatsTest, AnUnreadableFileStartsEmptyAndIsSetAsideAtTheFirstSave) {
    const std::string stats = R"("completionCount": 1, "wordCountTotal": 1, "wordCountAboveLengthThreshold": 1)";
    const std::string full = stats + R"(, "characterCount": 5)";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no long", R"({"perDay": {"2025-01-05": {"short": {)" + full + "}}}}"},
        {"no characterCount", R"({"perDay": {"2025-01-05": {"short": {)" + stats + R"(}, "long": {)" + full + "}}}}"},
        {"a count as text", R"({"perDay": {"2025-01-05": {"short": {)" + full + R"(}, "long": {)" + stats +
                                R"(, "characterCount": "5"}}}})"},
        {"2^63", R"({"perDay": {"2025-01-05": {"short": {)" + full + R"(}, "long": {)" + stats +
                     R"(, "characterCount": 9223372036854775808}}}})"},
    };
    // The set-aside name carries the local time, so each pass saves at its own hour: the first at
    // 11:00:00, the next at 12:00:00.
    int hour = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Events and folder are reset per case, so that the checks for no events and for exactly
        // two files concern this case alone.
        analytics.recorder().clear();
        writeFile(c.text);

        const auto repository = make();
        EXPECT_TRUE(repository->stats().perDay.empty());
        runtime.advance(10s);
        EXPECT_TRUE(eventNames().empty()) << "nothing was read, so nothing is summarised";
        EXPECT_EQ(fileText(), c.text) << "kept until something is written";

        repository->recordAcceptedCompletion("hello", false);
        setWallClock(kStart + (hour - 10) * 3600.0);  // 2025-01-06 at `hour` o'clock in Berlin
        repository->saveNow();
        // With hour at 11 this is completionStats-unreadable-2025-01-06-110000.json. The increment
        // happens here, after the clock was set from the same value, and prepares the next case.
        const std::string kept = "completionStats-unreadable-2025-01-06-" + std::to_string(hour++) + "0000.json";
        EXPECT_EQ(folderNames(), (std::vector<std::string>{kept, "completionStats.json"}));
        std::ifstream in(folder / kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
        const auto written = fileStats();
        ASSERT_TRUE(written);
        // The one day is today. 2025-01-05 from the unreadable file is not carried over; it
        // survives only in the file set aside.
        EXPECT_EQ(written->perDay.size(), 1u) << "counting started again from nothing";
        EXPECT_EQ(log.containing("kept it as " + kept).size(), 1u);

        // Once aside, the next save only writes.
        repository->recordAcceptedCompletion("again", false);
        // Two names in the folder after this save show that a good file is replaced in place and
        // not set aside as well.
        repository->saveNow();
        EXPECT_EQ(folderNames().size(), 2u);
        repository->saveNow();
    }
}

// ---- Saving ------------------------------------------------------------------------------------------

TEST_F(CompletionStatsTest, TenChangesWithinFiftySecondsGiveOneWriteAMinuteAfterTheFirst) {
    const auto stats = make();
    // The changes fall at 0, 5, ... 45 seconds and the loop ends at 50. If each change restarted
    // the wait, the write would come at 105 seconds; it has to come at 60.
    for (int i = 0; i < 10; ++i) {
        stats->recordAcceptedCompletion("word", i % 2 == 0);
        runtime.advance(5s);
    }
    runtime.advance(9s);  // 59 s after the first
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(log.containing("Saving completion stats...").empty());
    runtime.advance(1s);
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 1u);
    const auto written = fileStats();
    ASSERT_TRUE(written);
    // Five recordings went to the long statistics and five to the short ones, so the total shows
    // that the single write holds all ten.
    EXPECT_EQ(written->perDay.at("2025-01-06").total().completionCount, 10);
    // Five minutes cover several delays, so a save that kept rescheduling itself after a success
    // would show up as a second log line.
    runtime.advance(5min);
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 1u) << "nothing changed since";
}

TEST_F(CompletionStatsTest, SavingAtOnceTwiceWritesOnceAndTheWaitingSaveFindsNothing) {
    const auto stats = make();
    stats->recordAcceptedCompletion("hello", false);
    stats->saveNow();
    // The first call left nothing unsaved, so this one must return without writing or logging.
    stats->saveNow();
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 1u);
    // A save at once also ends the pending wait. If the handle stayed set, the next change would
    // take a save to be pending already and start none.
    EXPECT_FALSE(stats->hasPendingSave());
    EXPECT_EQ(fileStats()->perDay.size(), 1u);
    // Goes beyond the moment the cancelled save was due.
    runtime.advance(2min);
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 1u);

    // A change after the save starts a new wait.
    stats->recordAcceptedCompletion("world", false);
    EXPECT_TRUE(stats->hasPendingSave());
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 2u);
    EXPECT_EQ(fileStats()->perDay.at("2025-01-06").shortCompletions.completionCount, 2);
}

// Follows one run of failures. The attempts at 60 and 120 seconds fail, the one at 180 succeeds
// once the folder is back, and a failure after that counts as a new run with its own log line.
TEST_F(CompletionStatsTest, AFailedWriteKeepsTheCountsUnsavedAndTriesAgainAfterTheDelay) {
    const auto stats = make();
    // Removed after the repository was made. The write does not create the folder, so each attempt
    // fails until the test puts it back.
    std::filesystem::remove_all(folder);  // the folder could not be made
    stats->recordAcceptedCompletion("hello", false);
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Failed to save completion stats: ").size(), 1u);
    EXPECT_TRUE(stats->isDirty());
    // The failed attempt has to start the next wait itself, since no further recording arrives to
    // do it.
    EXPECT_TRUE(stats->hasPendingSave());
    runtime.advance(60s);
    EXPECT_EQ(log.containing("Saving completion stats...").size(), 2u) << "tried again without a new change";
    // Two attempts but one failure line: a run of failures is logged at its start only.
    EXPECT_EQ(log.containing("Failed to save completion stats: ").size(), 1u) << "logged once";

    std::filesystem::create_directories(folder);
    runtime.advance(60s);
    ASSERT_TRUE(fileStats());
    EXPECT_EQ(fileStats()->perDay.at("2025-01-06").shortCompletions, (Stats{1, 1, 1, 5}));
    // Only the successful write clears the unsaved state; the counts stayed in memory through both
    // failures.
    EXPECT_FALSE(stats->isDirty());
    EXPECT_FALSE(stats->hasPendingSave());

    // A later failure is logged again.
    std::filesystem::remove_all(folder);
    stats->recordAcceptedCompletion("again", false);
    // The success in between ended the earlier run, so this failure raises the count of log lines
    // from one to two.
    stats->saveNow();
    EXPECT_EQ(log.containing("Failed to save completion stats: ").size(), 2u);
}

TEST_F(CompletionStatsTest, WillTerminateSavesAtOnceAlsoOnAFirstRun) {
    for (const bool firstRun : {true, false}) {
        SCOPED_TRACE(firstRun ? "no file yet" : "a file");
        std::filesystem::remove(file);
        // An empty set of statistics still makes a file that loads, which is the other way into
        // the repository besides having no file.
        if (!firstRun) writeStats({});
        const auto stats = make();
        stats->recordAcceptedCompletion("hello", false);
        // The notification's handler itself writes: nothing runs between it and the end.
        postWillTerminate();
        const auto written = fileStats();
        ASSERT_TRUE(written);
        EXPECT_EQ(written->perDay.at("2025-01-06").shortCompletions.completionCount, 1);
        EXPECT_FALSE(stats->isDirty());
        // Runs out the summary and any other wait of this repository before the next pass removes
        // the file and starts again.
        runtime.advance(2min);
    }
}

TEST_F(CompletionStatsTest, TimeAsleepCountsTowardsTheSaveAndTheSummary) {
    // The file has to exist, even without days, because the summary is started only when one was
    // loaded.
    writeStats({});
    const auto stats = make();
    stats->recordAcceptedCompletion("hello", false);
    // One sleep of 61 seconds spans both the sixty-second save and the five-second summary. No
    // awake time is advanced, so both depend on the sleep being counted.
    runtime.simulateSleep(61s);
    EXPECT_TRUE(fileStats() && fileStats()->perDay.size() == 1);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"CompletionStats.Last30Days"}));
}

// ---- Recording -------------------------------------------------------------------------------------------

TEST_F(CompletionStatsTest, AnAcceptedTextCountsItsWordsLongerWordsAndCharacters) {
    // Columns are the text, its words, the words that pass the length rule, and its characters.
    // Spaces count as characters but make no words: " world" is one word and six characters. In
    // "ing the" both three-letter words pass the rule, while the two letters of "ab " do not.
    const struct {
        const char* text;
        std::int64_t words;
        std::int64_t aboveThreshold;
        std::int64_t characters;
    } cases[] = {
        {"ing the", 2, 2, 7},
        {"ly fine", 2, 1, 7},
        {"s", 1, 0, 1},
        {"hello", 1, 1, 5},
        {" world", 1, 1, 6},
        {"", 0, 0, 0},
        {"ab ", 1, 0, 3},
        {"\u4F60\u597D\u4E16\u754C", 1, 1, 4},                           // no spaces: one word of four characters
        {"\U0001F44D\U0001F3FD ok", 2, 1, 4},                            // a thumb with its skin tone is one character
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", 2, 1, 8},  // a family is one character
        {"line\r\nnext", 2, 2, 9},                                       // CR LF is one character
        {"a\r\n", 1, 0, 2},
        {"the\u00A0end", 2, 2, 7},  // a no-break space separates too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompletionStatsRepository::countsOf(c.text), (Stats{1, c.words, c.aboveThreshold, c.characters}))
            << c.text;
    }
    const auto stats = make();
    stats->recordAcceptedCompletion("ing the", true);
    // An empty text still counts as an accepted completion, so the short statistics become 1, 0,
    // 0, 0 instead of staying untouched.
    stats->recordAcceptedCompletion("", false);
    EXPECT_EQ(stats->todayRecord(), (DayRecord{.shortCompletions = {1, 0, 0, 0}, .longCompletions = {1, 2, 2, 7}}));
}

TEST_F(CompletionStatsTest, RecordingsEitherSideOfLocalMidnightGoToTheirOwnDays) {
    const auto stats = make();
    // 23:59:59 and 00:00:01 in Berlin are both 2025-01-06 in UTC.
    const double midnight = kStart + 14 * 3600;
    // The clock starts at 10:00, so local midnight is 14 hours on. One second either side must
    // give two different keys.
    setWallClock(midnight - 1);
    stats->recordAcceptedCompletion("late", false);
    setWallClock(midnight + 1);
    stats->recordAcceptedCompletion("early bird", false);
    EXPECT_EQ(stats->stats().perDay.at("2025-01-06").shortCompletions, (Stats{1, 1, 1, 4}));
    EXPECT_EQ(stats->stats().perDay.at("2025-01-07").shortCompletions, (Stats{1, 2, 2, 10}));
    // Today's record is looked up by the current date, so after midnight it holds the second
    // recording only.
    EXPECT_EQ(stats->todayRecord()->shortCompletions.completionCount, 1);
    // The milestone date moves with the first recording of the new day, although neither day
    // reached a threshold.
    EXPECT_EQ(stats->stats().lastMilestoneDate, "2025-01-07");
}

TEST_F(CompletionStatsTest, TheStatusItemsWordCountIsRefreshedAtEachRecordingWhileShown) {
    const auto stats = make();
    auto& models = ModelRepository::shared();
    // The counter belongs to the shared model repository and may already have moved, so the test
    // compares differences. Short and long recordings each add one refresh.
    const int before = models.statusItemButtonUpdateCount();
    stats->recordAcceptedCompletion("one", false);
    stats->recordAcceptedCompletion("two", true);
    EXPECT_EQ(models.statusItemButtonUpdateCount(), before + 2);
    // Hiding the word count stops the refresh but not the counting. TearDown resets the setting.
    ModelRepository::showWordCountInMenuBarSetting().setValue(false);
    stats->recordAcceptedCompletion("three", false);
    EXPECT_EQ(models.statusItemButtonUpdateCount(), before + 2);
}

// Each case feeds recordings of so many words and lists the thresholds they must report. With 45,
// 215 and 39 words the totals are 45, 260 and 299: the first reports 20, the second jumps straight
// to 200 without 50 or 100, and the third reports nothing.
TEST_F(CompletionStatsTest, EachDailyMilestoneIsReportedOnceAtTheHighestThresholdReached) {
    const struct {
        const char* name;
        std::vector<int> wordsPerRecording;
        std::vector<std::int64_t> reported;  // the thresholds, in order
    } cases[] = {
        {"19 then 20", {19, 1}, {20}},
        {"49 after 20, then 50", {20, 29, 1}, {20, 50}},
        {"45 to 260 reports 200 only", {45, 215, 39}, {20, 200}},
        {"past 10000 once", {10001, 5, 100}, {10000}},
        {"100 then 300 and 301", {100, 200, 1}, {100, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the file each case starts at zero words. The clock does not move inside the
        // loop, so no delayed save puts one back.
        std::filesystem::remove(file);
        analytics.recorder().clear();
        const auto stats = make();
        for (const int words : c.wordsPerRecording) stats->recordAcceptedCompletion(wordsOf(words), false);
        std::vector<std::int64_t> reported;
        // With no file loaded there are no summary events, so a milestone is the only event
        // allowed here.
        for (const auto& event : analytics.recorder().events()) {
            EXPECT_EQ(event.name, "CompletionStats.DailyMilestone");
            reported.push_back(*event.attributes->at(std::string(Attributes::threshold)).integer());
        }
        EXPECT_EQ(reported, c.reported);
        // The last threshold reported is also the one remembered, which is what keeps later
        // recordings of the day from repeating it.
        EXPECT_EQ(stats->stats().lastMilestoneThreshold, c.reported.back());
    }

    // The event's attributes, none rounded.
    const auto last = analytics.recorder().events().back();
    // The recorder still holds the last case, 100 then 200 then 1 word. Its last event was sent at
    // exactly 300 words; the 301st word added none.
    EXPECT_EQ(last.attributes->size(), 5u);
    EXPECT_EQ(last.attributes->at(std::string(Attributes::milestoneCount)), AnalyticsValue(std::int64_t{300}));
    EXPECT_EQ(last.attributes->at(std::string(Attributes::day)), AnalyticsValue("2025-01-06"));
    EXPECT_EQ(last.attributes->at(std::string(Attributes::adapter)), AnalyticsValue("(nil)"));
    EXPECT_EQ(last.attributes->at(std::string(Attributes::modelKey)),
              AnalyticsValue(ModelRepository::shared().defaultModel().key()));
}

// The host's zone changes while the program runs (TZ here): the next recording notices it and
// counts into the new zone's day.
TEST_F(CompletionStatsTest, AZoneChangedWhileRunningMovesTheDayOfTheNextRecording) {
    const char* earlier = std::getenv("TZ");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::optional<std::string> kept = earlier ? std::optional<std::string>(earlier) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    (void)TimeZone::followHostZoneChange();
    // 2025-01-06 22:00 in Berlin, already 2025-01-07 06:00 in Tokyo.
    setWallClock(kStart + 12 * 3600);
    const auto stats = make();
    stats->recordAcceptedCompletion("berlin", false);
    // Only the environment changes here. The test does not announce the new zone, so the recording
    // on the next line has to find it out before it picks a day.
    setenv("TZ", "Asia/Tokyo", 1);
    stats->recordAcceptedCompletion("tokyo", false);
    // These are EXPECT checks rather than ASSERT, so a failure still reaches the lines that
    // restore the zone.
    EXPECT_EQ(TimeZone::current().identifier(), "Asia/Tokyo");
    EXPECT_TRUE(stats->stats().perDay.contains("2025-01-06"));
    EXPECT_TRUE(stats->stats().perDay.contains("2025-01-07")) << "the new zone's day";
    // An unset TZ and an empty one are different states, so a variable that was not there before
    // is removed instead of being set to nothing.
    if (kept)
        setenv("TZ", kept->c_str(), 1);
    else
        unsetenv("TZ");
    (void)TimeZone::followHostZoneChange();
    sim.system().setTimeZone("Europe/Berlin");
}

TEST_F(CompletionStatsTest, TheMilestoneStateSurvivesARestartAndStartsAgainTheNextDay) {
    // Today already has 55 words and 50 as its reported threshold. One more word makes 56 and must
    // stay silent; 44 more make 100, which is the next threshold.
    CompletionStats stored;
    stored.perDay["2025-01-06"] = {.shortCompletions = {3, 55, 55, 300}, .longCompletions = {}};
    stored.lastMilestoneThreshold = 50;
    stored.lastMilestoneDate = "2025-01-06";
    writeStats(stored);
    const auto stats = make();
    runtime.advance(10s);
    // Drops the 30-day summary that the loaded file produced, so that only milestones are counted
    // from here on.
    analytics.recorder().clear();
    stats->recordAcceptedCompletion("word", false);
    EXPECT_TRUE(analytics.recorder().events().empty()) << "50 was reported before the restart";
    stats->recordAcceptedCompletion(wordsOf(44), false);
    ASSERT_EQ(analytics.recorder().events().size(), 1u);
    EXPECT_EQ(analytics.recorder().events()[0].attributes->at(std::string(Attributes::threshold)),
              AnalyticsValue(std::int64_t{100}));

    // The stored threshold of 100 belongs to the day before. If it were still compared, the 20
    // words of the new day would report nothing.
    setWallClock(kStart + kDay);
    stats->recordAcceptedCompletion(wordsOf(20), false);
    EXPECT_EQ(analytics.recorder().events().size(), 2u) << "a new day starts from nothing";
    EXPECT_EQ(stats->stats().lastMilestoneDate, "2025-01-07");
    EXPECT_EQ(stats->stats().lastMilestoneThreshold, 20);
}

TEST(CompletionStatsMilestones, TheThresholdsAre20And50And100ThenEveryHundredTo10000) {
    // The pairs sit on both sides of the steps: 19 and 20, 49 and 50, 99 and 100, 199 and 200.
    // 9999 still gives 9900, anything beyond 10000 stays at 10000, and a negative count has no
    // milestone.
    const std::pair<std::int64_t, std::optional<std::int64_t>> cases[] = {
        {0, std::nullopt}, {19, std::nullopt}, {20, 20},        {49, 20},           {50, 50},
        {99, 50},          {100, 100},         {199, 100},      {200, 200},         {299, 200},
        {9999, 9900},      {10000, 10000},     {123456, 10000}, {-5, std::nullopt},
    };
    for (const auto& [count, threshold] : cases) {
        EXPECT_EQ(CompletionStatsRepository::milestoneReached(count), threshold) << count;
    }
}

// ---- Queries ------------------------------------------------------------------------------------------

TEST_F(CompletionStatsTest, TheLast30DaysAreTodayAndThe29DaysBefore) {
    CompletionStats stored;
    // Builds the keys with the repository's own formatter, so they match the ones it looks up; a
    // negative argument gives earlier days.
    const auto key = [](double days) {
        return CompletionStatsRepository::dayKeyFormatter().string(Date{kStart + days * kDay});
    };
    // Today and 2024-12-08, 29 days back, are the two ends of the window. 2024-12-07 lies just
    // outside, and its 40 words must not appear in any total.
    stored.perDay[key(0)] = {.shortCompletions = {1, 10, 1, 1}, .longCompletions = {}};
    stored.perDay[key(-29)] = {.shortCompletions = {}, .longCompletions = {2, 20, 2, 2}};
    stored.perDay[key(-30)] = {.shortCompletions = {4, 40, 4, 4}, .longCompletions = {}};
    // The same date as today in another notation. Its 80 words must not be counted, because days
    // are found by their exact key.
    stored.perDay["6 janv. 2025"] = {.shortCompletions = {8, 80, 8, 8},
                                     .longCompletions = {}};  // another formatter's key
    writeStats(stored);
    const auto stats = make();
    const auto last30 = stats->last30DaysStats();
    EXPECT_EQ(last30.aggregated, (DayRecord{.shortCompletions = {1, 10, 1, 1}, .longCompletions = {2, 20, 2, 2}}));
    EXPECT_EQ(last30.activeDayCount, 2);
    // Today comes first although its key sorts last in the file.
    EXPECT_EQ(last30.perDayWordTotals, (std::vector<std::int64_t>{10, 20}));
}

TEST_F(CompletionStatsTest, AverageAndMedianAreOverActiveDays) {
    CompletionStats stored;
    const std::int64_t words[] = {10, 0, 40, 40, 200};
    for (int day = 0; day < 5; ++day) {
        const auto key = CompletionStatsRepository::dayKeyFormatter().string(Date{kStart - day * kDay});
        // Splits each day's words between short and long, 10 as 5 and 5, so the results are right
        // only if both halves are added. Each day also has two completions.
        stored.perDay[key] = {.shortCompletions = {1, words[day] / 2, 0, 0},
                              .longCompletions = {1, words[day] - words[day] / 2, 0, 0}};
    }
    writeStats(stored);
    const auto last30 = make()->last30DaysStats();
    EXPECT_EQ(last30.activeDayCount, 4);
    EXPECT_EQ(last30.perDayWordTotals, (std::vector<std::int64_t>{10, 40, 40, 200}));
    // Five days with two completions each make 10. The day without words is left out of the active
    // days but not out of the sums.
    EXPECT_EQ(last30.aggregated.total().completionCount, 10) << "the day without words still counts its completions";
    // The middle pair of 10, 40, 40, 200 is 40 and 40. The average below is 290 / 4 = 72.5, cut to
    // 72.
    EXPECT_EQ(last30.medianDailyWords(), 40);
    EXPECT_EQ(last30.averageDailyWords(), 72);

    // An even number of days takes the mean of the middle two, cut to a whole number: 3 and 4 give
    // 3. The unsorted 9, 1, 5, 2 shows that the median sorts for itself, giving (2 + 5) / 2 = 3.
    const std::pair<std::vector<std::int64_t>, std::int64_t> medians[] = {
        {{3, 4}, 3}, {{7}, 7}, {{}, 0}, {{9, 1, 5, 2}, 3}};
    for (const auto& [totals, median] : medians) {
        CompletionStatsRepository::Last30DaysStats s;
        s.perDayWordTotals = totals;
        s.activeDayCount = static_cast<std::int64_t>(totals.size());
        EXPECT_EQ(s.medianDailyWords(), median);
    }
    // No active days must give 0 and not a division by zero.
    EXPECT_EQ(CompletionStatsRepository::Last30DaysStats{}.averageDailyWords(), 0);
    EXPECT_EQ(make()->todayRecord()->total().wordCountTotal, 10);
    std::filesystem::remove(file);
    // A day without a record is reported as none, not as a record of zeros.
    EXPECT_EQ(make()->todayRecord(), std::nullopt);
}

// ---- Summary events ------------------------------------------------------------------------------------

TEST(CompletionStatsRounding, PowersOfTwoKeepTheSignAndRoundTiesAway) {
    // The exponent is rounded, not the number: log2(5) is about 2.32, giving 4, while log2(6) is
    // about 2.58, giving 8. Negative numbers round by their size, so -12 gives -16, and 0 is
    // handled apart because it has no logarithm.
    const std::pair<std::int64_t, double> cases[] = {{0, 0.0},     {1, 1.0},       {2, 2.0},   {3, 4.0},
                                                     {5, 4.0},     {6, 8.0},       {11, 8.0},  {12, 16.0},
                                                     {195, 256.0}, {2500, 2048.0}, {-3, -4.0}, {-12, -16.0}};
    for (const auto& [n, rounded] : cases) EXPECT_EQ(CompletionStatsRepository::roundToPowerOfTwo(n), rounded) << n;
}

TEST_F(CompletionStatsTest, FinishedDaysAreReportedOnceOldestFirstThenTheLast30Days) {
    CompletionStats stored;
    const auto key = [](double days) {
        return CompletionStatsRepository::dayKeyFormatter().string(Date{kStart + days * kDay});
    };
    // Entered out of date order, so the order of the events cannot come from the order here.
    // Today's record must be left out of the daily reports, as the day is not finished, yet be
    // part of the 30-day summary.
    stored.perDay[key(-1)] = {.shortCompletions = {195, 2500, 3, 11}, .longCompletions = {}};
    stored.perDay[key(-10)] = {.shortCompletions = {1, 1, 1, 1}, .longCompletions = {}};
    stored.perDay[key(-3)] = {.shortCompletions = {}, .longCompletions = {2, 2, 2, 2}};
    stored.perDay[key(0)] = {.shortCompletions = {5, 5, 5, 5}, .longCompletions = {}};
    writeStats(stored);

    const auto stats = make();
    // Stops a tenth of a second before the five-second delay ends.
    runtime.advance(4900ms);
    EXPECT_TRUE(eventNames().empty());
    runtime.advance(100ms);
    std::vector<std::string> expected;
    for (const char* suffix : {"Short", "Long", "Total", "Short", "Long", "Total", "Short", "Long", "Total"})
        expected.push_back(std::string("CompletionStats.DailyRecord.") + suffix);
    expected.push_back("CompletionStats.Last30Days");
    ASSERT_EQ(eventNames(), expected);
    const auto events = analytics.recorder().events();
    const auto dayOf = [&](std::size_t i) { return *events[i].attributes->at(std::string(Attributes::day)).text(); };
    // Each day sends three events, so its Short event is at index 0, 3 or 6, and the summary
    // follows at 9.
    EXPECT_EQ((std::vector<std::string>{dayOf(0), dayOf(3), dayOf(6)}),
              (std::vector<std::string>{"2024-12-27", "2025-01-03", "2025-01-05"}));
    // The mark is the newest finished day reported, not today; otherwise today's record would
    // never be sent once the day is over.
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedString(CompletionStatsKeys::lastUploadedDayKey), "2025-01-05");

    // Yesterday's short statistics, both roundings; its empty long ones are sent all the same.
    const AnalyticsAttributes yesterdayShort{
        {std::string(Attributes::day), "2025-01-05"},
        {std::string(Attributes::completionCountLog2), 256.0},
        {std::string(Attributes::wordCountLog2), 2048.0},
        {std::string(Attributes::wordCountAboveThresholdLog2), 4.0},
        {std::string(Attributes::characterCountLog2), 8.0},
        {std::string(Attributes::completionCount), std::int64_t{200}},
        {std::string(Attributes::wordCount), std::int64_t{3000}},
        {std::string(Attributes::wordCountAboveThreshold), std::int64_t{0}},
        {std::string(Attributes::characterCount), std::int64_t{10}},
        {std::string(Attributes::modelKey), ModelRepository::shared().defaultModel().key()},
        {std::string(Attributes::adapter), "(nil)"},
    };
    // Each count goes out in two roundings: 195 completions as 256 and 200, 2500 words as 2048 and
    // 3000, 3 longer words as 4 and 0, and 11 characters as 8 and 10.
    EXPECT_EQ(events[6].attributes, yesterdayShort);
    EXPECT_EQ(events[7].attributes->at(std::string(Attributes::wordCountLog2)), AnalyticsValue(0.0));
    EXPECT_EQ(events[7].attributes->at(std::string(Attributes::wordCount)), AnalyticsValue(std::int64_t{0}));

    // The 30 days: today, yesterday and three days ago; ten days ago too.
    const AnalyticsAttributes& summary = *events[9].attributes;
    EXPECT_EQ(summary.size(), 21u);
    const auto at = [&](std::string_view name) { return summary.at(std::string(name)); };
    // The remarks at the line ends are the values before rounding. Completions are 195 + 1 + 2 + 5
    // = 203 and words 2500 + 1 + 2 + 5 = 2508; the median comes from 1, 2, 5, 2500.
    EXPECT_EQ(at(Attributes::completionCount), AnalyticsValue(std::int64_t{200}));  // 203
    EXPECT_EQ(at(Attributes::completionCountLog2), AnalyticsValue(256.0));
    EXPECT_EQ(at(Attributes::wordCount), AnalyticsValue(std::int64_t{3000}));  // 2508
    EXPECT_EQ(at(Attributes::activeDays), AnalyticsValue(std::int64_t{4}));
    EXPECT_EQ(at(Attributes::averageDailyWords), AnalyticsValue(std::int64_t{600}));  // 2508 / 4 = 627
    EXPECT_EQ(at(Attributes::medianDailyWords), AnalyticsValue(std::int64_t{0}));     // (2 + 5) / 2 = 3
    EXPECT_EQ(at(Attributes::shortWordCount), AnalyticsValue(std::int64_t{3000}));    // 2506
    EXPECT_EQ(at(Attributes::longWordCount), AnalyticsValue(std::int64_t{0}));        // 2
    EXPECT_EQ(at(Attributes::longCompletionCount), AnalyticsValue(std::int64_t{0}));

    // A second start on the same day: the summary only.
    analytics.recorder().clear();
    // The mark left by the first start covers all finished days, so only the summary, which has no
    // such mark, is sent again.
    const auto again = make();
    runtime.advance(5s);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"CompletionStats.Last30Days"}));

    // The first start of the next day reports the day that then ended, and nothing older.
    analytics.recorder().clear();
    setWallClock(kStart + kDay);
    const auto nextDay = make();
    runtime.advance(5s);
    // Three events for the one day that has ended since, plus the summary.
    ASSERT_EQ(eventNames().size(), 4u);
    EXPECT_EQ(*analytics.recorder().events()[0].attributes->at(std::string(Attributes::day)).text(), "2025-01-06");
}

// The settings can be lost (a damaged file set aside) while the statistics survive: the last
// reported day is kept beside them too, so a finished day is still reported once.
TEST_F(CompletionStatsTest, AFinishedDayIsReportedOnceAlsoWhenTheSettingsWereLost) {
    CompletionStats stored;
    stored.perDay["2025-01-03"] = {.shortCompletions = {1, 1, 1, 1}, .longCompletions = {}};
    stored.perDay["2025-01-05"] = {.shortCompletions = {2, 2, 2, 2}, .longCompletions = {}};
    writeStats(stored);
    {
        // The block ends this repository before the next start, so what follows knows only what
        // the file and the preferences kept.
        const auto stats = make();
        runtime.advance(5s);
        // Two finished days with three events each, and the summary.
        ASSERT_EQ(eventNames().size(), 7u);
        // The mark reaches the file with the quit's save, without a recording.
        postWillTerminate();
    }
    // Nothing was recorded in this run, so setting the mark must itself count as an unsaved
    // change; otherwise the save at termination would have nothing to write.
    EXPECT_NE(fileText().find("\"lastUploadedDayKey\": \"2025-01-05\""), std::string::npos) << fileText();
    EXPECT_EQ(fileStats()->perDay, stored.perDay) << "readers see the same days";

    // Drops the mark in the preferences and leaves the one in the file as the only proof that both
    // days were reported.
    MainAppPreferences::sharedInstance().setString(std::nullopt, CompletionStatsKeys::lastUploadedDayKey);
    analytics.recorder().clear();
    const auto again = make();
    runtime.advance(5s);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"CompletionStats.Last30Days"}));

    // The next day's start reports the day that ended then, and stores the mark in both places.
    analytics.recorder().clear();
    // No recording made this day, so the file is rewritten by hand with it and with the mark a
    // running program would have left.
    stored.perDay["2025-01-06"] = {.shortCompletions = {3, 3, 3, 3}, .longCompletions = {}};
    stored.lastUploadedDayKey = "2025-01-05";
    writeStats(stored);
    setWallClock(kStart + kDay);
    const auto nextDay = make();
    runtime.advance(5s);
    ASSERT_EQ(eventNames().size(), 4u);
    EXPECT_EQ(*analytics.recorder().events()[0].attributes->at(std::string(Attributes::day)).text(), "2025-01-06");
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedString(CompletionStatsKeys::lastUploadedDayKey), "2025-01-06");
    EXPECT_EQ(nextDay->stats().lastUploadedDayKey, "2025-01-06");
}

TEST_F(CompletionStatsTest, KeysThatDoNotParseAreNeverReportedAndAnUnparsableMarkIsTheDistantPast) {
    CompletionStats stored;
    stored.perDay["2025-01-04"] = {.shortCompletions = {1, 1, 1, 1}, .longCompletions = {}};
    // A date written in Arabic-Indic digits, and below it one with a letter after it. Neither is a
    // day key, so neither may be reported.
    stored.perDay["\u0662\u0660\u0662\u0665-\u0660\u0661-\u0660\u0663"] = {.shortCompletions = {7, 7, 7, 7},
                                                                           .longCompletions = {}};
    stored.perDay["2568-01-02x"] = {.shortCompletions = {7, 7, 7, 7}, .longCompletions = {}};
    writeStats(stored);
    // A mark that cannot be read as a day must not block reporting: it counts as earlier than any
    // day, so 2025-01-04 is sent and a proper mark takes its place.
    MainAppPreferences::sharedInstance().setString("January 2025", CompletionStatsKeys::lastUploadedDayKey);
    const auto stats = make();
    runtime.advance(5s);
    ASSERT_EQ(eventNames().size(), 4u);
    EXPECT_EQ(*analytics.recorder().events()[0].attributes->at(std::string(Attributes::day)).text(), "2025-01-04");
    EXPECT_EQ(MainAppPreferences::sharedInstance().storedString(CompletionStatsKeys::lastUploadedDayKey), "2025-01-04");
    stats->recordAcceptedCompletion("hello", false);
    stats->saveNow();
    // The three stored keys and today's. A save writes back keys it cannot interpret instead of
    // dropping them.
    EXPECT_EQ(fileStats()->perDay.size(), 4u) << "the odd keys stay in the file";
}

TEST_F(CompletionStatsTest, TheAdapterIsTheSelectedOneOrNil) {
    // The adapter is read at each upload, not when the repository is made, so changing it between
    // two calls changes the second event. No file exists, so these direct calls are the only
    // source of events.
    MainAppPreferences::sharedInstance().setString("legal-writing", ModelPreferenceKeys::selectedAdapter);
    const auto stats = make();
    stats->uploadLast30DaysSummary();
    MainAppPreferences::sharedInstance().setString(std::nullopt, ModelPreferenceKeys::selectedAdapter);
    stats->uploadLast30DaysSummary();
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].attributes->at(std::string(Attributes::adapter)), AnalyticsValue("legal-writing"));
    EXPECT_EQ(events[1].attributes->at(std::string(Attributes::adapter)), AnalyticsValue("(nil)"));
    EXPECT_TRUE(events[0].flags.isEmpty());
}

TEST_F(CompletionStatsTest, UnderAThaiOrAnArabicLocaleTheKeysStayIsoDatesAndAreReported) {
    // The ICU default locale is process-wide, so it is kept here and put back after the loop.
    const icu::Locale saved = icu::Locale::getDefault();
    // A formatter that followed these locales would write the year 2568 of the Buddhist calendar
    // for Thailand, or Arabic-Indic digits for Egypt, and the day would then not be found or
    // reported.
    for (const char* locale : {"th_TH", "ar_EG"}) {
        SCOPED_TRACE(locale);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        sim.system().setLocale(locale);
        std::filesystem::remove(file);
        // The first pass leaves 2025-01-06 as the mark and the clock a day ahead. Without this
        // reset the second pass would treat its day as already reported.
        MainAppPreferences::sharedInstance().setString(std::nullopt, CompletionStatsKeys::lastUploadedDayKey);
        setWallClock(kStart);
        analytics.recorder().clear();

        const auto first = make();
        first->recordAcceptedCompletion("hello", false);
        first->saveNow();
        EXPECT_EQ(fileStats()->perDay.begin()->first, "2025-01-06");
        setWallClock(kStart + kDay);
        const auto second = make();
        runtime.advance(5s);
        ASSERT_EQ(eventNames().size(), 4u);
        // Index 2 is the day's Total event and index 3 the summary. The summary counts one active
        // day, since nothing has been recorded yet on the new date.
        EXPECT_EQ(*analytics.recorder().events()[2].attributes->at(std::string(Attributes::day)).text(), "2025-01-06");
        EXPECT_EQ(analytics.recorder().events()[3].attributes->at(std::string(Attributes::activeDays)),
                  AnalyticsValue(std::int64_t{1}));
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved, status);
}

// ---- A session -------------------------------------------------------------------------------------

// Accepts across local midnight and a restart: the file holds each day under its ISO key, and the
// events come as daily milestones, then at the next start the finished day and the 30 days.
TEST_F(CompletionStatsTest, ASessionAcrossMidnightAndARestart) {
    const double midnight = kStart + 14 * 3600;
    {
        const auto stats = make();
        // Installed so that the recordings below go through shared(), the way the running program
        // reaches the repository.
        CompletionStatsRepository::install(stats);
        setWallClock(midnight - 120);
        // An odd i counts as long, so each kind gets two texts of five words: 2 completions, 10
        // words and 48 characters. Together that is 20 words, which reports the first milestone.
        for (int i = 0; i < 4; ++i) CompletionStatsRepository::shared()->recordAcceptedCompletion(wordsOf(5), i % 2);
        setWallClock(midnight + 30);
        CompletionStatsRepository::shared()->recordAcceptedCompletion("ok then", false);
        runtime.advance(30s);
        // With the two words of "ok then" the new day reaches 22, which reports 20 again because
        // the day has changed.
        CompletionStatsRepository::shared()->recordAcceptedCompletion(wordsOf(20), true);
        postWillTerminate();  // the quit
        // Gives up the installed reference, so the repository ends with this block and the restart
        // below reads everything from the file.
        CompletionStatsRepository::install(nullptr);
    }
    const auto written = fileStats();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->perDay.at("2025-01-06"),
              (DayRecord{.shortCompletions = {2, 10, 10, 48}, .longCompletions = {2, 10, 10, 48}}));
    EXPECT_EQ(written->perDay.at("2025-01-07"),
              (DayRecord{.shortCompletions = {1, 2, 1, 7}, .longCompletions = {1, 20, 20, 99}}));
    EXPECT_EQ(written->lastMilestoneDate, "2025-01-07");
    EXPECT_EQ(written->lastMilestoneThreshold, 20);

    // An hour on it is still 2025-01-07, so only 2025-01-06 counts as finished at the restart.
    runtime.advance(1h);
    const auto restarted = make();
    runtime.advance(5s);
    // The two milestones come from the first run, one for each day. The restart adds the three
    // events of the finished day and the summary, and reports no milestone again.
    EXPECT_EQ(eventNames(),
              (std::vector<std::string>{"CompletionStats.DailyMilestone", "CompletionStats.DailyMilestone",
                                        "CompletionStats.DailyRecord.Short", "CompletionStats.DailyRecord.Long",
                                        "CompletionStats.DailyRecord.Total", "CompletionStats.Last30Days"}));
    const auto events = analytics.recorder().events();
    EXPECT_EQ(events[0].attributes->at(std::string(Attributes::day)), AnalyticsValue("2025-01-06"));
    EXPECT_EQ(events[1].attributes->at(std::string(Attributes::day)), AnalyticsValue("2025-01-07"));
    EXPECT_EQ(events[4].attributes->at(std::string(Attributes::wordCount)), AnalyticsValue(std::int64_t{20}));
    EXPECT_EQ(events[5].attributes->at(std::string(Attributes::activeDays)), AnalyticsValue(std::int64_t{2}));
    // Today's two completions were made before the restart, so finding them here shows they were
    // loaded from the file.
    EXPECT_EQ(restarted->todayRecord()->total().completionCount, 2);
}

}  // namespace
}  // namespace quillet
