/*
 * Counts accepted completions under the current day, keeps the counts in a JSON file and reports
 * them as analytics events. A recorded completion goes through countsOf() into stats_, marks it
 * dirty and schedules a delayed save, then the day's milestone is checked. The counts, the dirty
 * flag and the save task are shared without a lock, so the work on them belongs on the main
 * thread. make() loads the file, saves at termination and, when the file was read, later reports
 * the finished days and the last 30 days. An unreadable file stays in place until a save moves it
 * aside.
 */
#include "telemetry/statistics/completion_stats_repository.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "foundation/text/spaced_word_count.h"
#include "foundation/text/unicode.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/time_zone.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "telemetry/statistics/completion_stats_keys.h"

namespace quillet {

namespace {

using Stats = CompletionStats::DayRecord::Stats;
using Attributes = CompletionStatsKeys::Attributes;

constexpr const char* kFileName = "completionStats.json";
// Today is one of them.
constexpr int kDaysInSummary = 30;
constexpr std::int64_t kHighestMilestone = 10000;

// No fallback: without an installed repository nothing is counted.
Installed<CompletionStatsRepository>& installed() {
    static Installed<CompletionStatsRepository> repository;
    return repository;
}

// The model attributes every statistics event carries.
void addModel(AnalyticsAttributes& attributes) {
    // Read when the event is built: the day records hold no model, so a day counted earlier is
    // reported with the model selected now.
    attributes.emplace(Attributes::modelKey, ModelRepository::shared().defaultModel().key());
    // The text keeps the attribute present when no adapter is selected.
    attributes.emplace(Attributes::adapter, ModelRepository::selectedAdapter().value_or("(nil)"));
}

// The four counts, once to a power of two and once by the analytics rounding.
void addCounts(AnalyticsAttributes& attributes, const Stats& counts) {
    using Repository = CompletionStatsRepository;
    attributes.emplace(Attributes::completionCountLog2, Repository::roundToPowerOfTwo(counts.completionCount));
    attributes.emplace(Attributes::wordCountLog2, Repository::roundToPowerOfTwo(counts.wordCountTotal));
    attributes.emplace(Attributes::wordCountAboveThresholdLog2,
                       Repository::roundToPowerOfTwo(counts.wordCountAboveLengthThreshold));
    attributes.emplace(Attributes::characterCountLog2, Repository::roundToPowerOfTwo(counts.characterCount));
    attributes.emplace(Attributes::completionCount, AnalyticsWrapper::roundedCount(counts.completionCount));
    attributes.emplace(Attributes::wordCount, AnalyticsWrapper::roundedCount(counts.wordCountTotal));
    attributes.emplace(Attributes::wordCountAboveThreshold,
                       AnalyticsWrapper::roundedCount(counts.wordCountAboveLengthThreshold));
    attributes.emplace(Attributes::characterCount, AnalyticsWrapper::roundedCount(counts.characterCount));
}

std::string setAsideName() {
    return "completionStats-unreadable-" + SharedDateFormatters::fileStamp().string(Date::now());
}

}  // namespace

// ---- Creation and the shared instance ---------------------------------------------------------

CompletionStatsRepository::CompletionStatsRepository(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {
    if (fileURL_.empty()) return;
    loaded_ = load();
    // Kept apart from loaded_, which goes on telling how loading went, while this flag is cleared
    // once the file has been moved aside.
    unreadableFileInPlace_ = loaded_ == Loaded::unreadable;
}

std::shared_ptr<CompletionStatsRepository> CompletionStatsRepository::make(std::filesystem::path fileURL) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Owned by a shared_ptr from the start, because scheduleSave() calls shared_from_this().
    auto repository = std::shared_ptr<CompletionStatsRepository>(new CompletionStatsRepository(std::move(fileURL)));
    // The repository holds its observer, so a strong reference in the observer's block would keep
    // both alive for good. The summary task holds a weak one too and does nothing if the
    // repository is gone.
    const std::weak_ptr<CompletionStatsRepository> weak = repository;
    // Delivered on the main thread that posts it and saved right there: the process ends soon
    // after the notification, before a task could run. Registered also on a first run, so that
    // its first minute of counts is not lost.
    repository->applicationWillTerminateObserver_ = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationWillTerminateNotification, nullptr, nullptr, [weak](const NSNotification&) {
            if (const auto self = weak.lock()) self->saveNow();
        });
    // Only what was read from the file is reported; without it there is nothing to summarise.
    if (repository->loaded_ == Loaded::yes) {
        (void)Task<void>::spawn(mainQueue(), [weak]() -> Task<void> {
            try {
                co_await sleepFor(kSummaryDelay);
            } catch (const std::exception& error) {
                Log::log(LogLevel::error,
                         [&] { return std::string("Failed to upload previous completion stats: ") + error.what(); });
                co_return;
            }
            // The daily records cover finished days only, the summary after them includes today so
            // far.
            if (const auto self = weak.lock()) self->uploadPendingDailyRecords();
            if (const auto self = weak.lock()) self->uploadLast30DaysSummary();
        });
    }
    return repository;
}

// The three results lead to different saves: after unreadable the first save has to move the file
// aside, after noFile it writes at once. Only yes starts the summary task in make().
CompletionStatsRepository::Loaded CompletionStatsRepository::load() {
    std::error_code error;
    const auto bytes = readFile(fileURL_, &error);
    if (!bytes) {
        // A file that is there but cannot be opened is as unreadable as one that does not decode.
        std::error_code existsError;
        return std::filesystem::exists(fileURL_, existsError) ? Loaded::unreadable : Loaded::noFile;
    }
    auto decoded =
        CompletionStats::decoded(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded) return Loaded::unreadable;
    // Assigned only after the whole file has decoded; otherwise the counts start empty.
    stats_ = std::move(*decoded);
    return Loaded::yes;
}

std::optional<std::filesystem::path> CompletionStatsRepository::defaultFileURL() {
    const std::string& identifier = Bundle::main().bundleIdentifier();
    // The identifier names the folder, so without one there is no default place for the file.
    if (identifier.empty()) return std::nullopt;
    const auto folders = FileManager::defaultManager().urls(SearchPathDirectory::applicationSupport);
    if (folders.empty()) return std::nullopt;
    const std::filesystem::path folder = folders.front() / identifier;
    // A folder that cannot be made shows as the first save's failure.
    (void)createDirectories(folder);
    return folder / kFileName;
}

std::shared_ptr<CompletionStatsRepository> CompletionStatsRepository::shared() { return installed().get(); }

std::shared_ptr<CompletionStatsRepository> CompletionStatsRepository::install(
    std::shared_ptr<CompletionStatsRepository> repository) {
    return installed().install(std::move(repository));
}

const DateFormatter& CompletionStatsRepository::dayKeyFormatter() { return SharedDateFormatters::dayKey(); }

// Reads the clock on each call, so two calls around midnight can give different keys.
std::string CompletionStatsRepository::todayKey() const { return dayKeyFormatter().string(Date::now()); }

// ---- Saving ---------------------------------------------------------------------------------------

void CompletionStatsRepository::saveNow() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Lets the termination observer and a leftover delayed save call this freely: without changes
    // the file is not touched.
    if (!isDirty_) return;
    Log::log(LogLevel::info, "Saving completion stats...");
    // Dropped, not cancelled: a delayed save that is still waiting later finds nothing to write.
    saveTask_.reset();
    std::error_code error;
    if (unreadableFileInPlace_ && !setAsideUnreadableFile()) {
        // A file that could not be moved aside is not overwritten; the attempt counts as a failed
        // save and is repeated later.
        error = std::make_error_code(std::errc::file_exists);
    } else {
        // Mode 0600: only the user who owns the file can read or write it.
        error = atomicWrite(fileURL_, stats_.encoded(), 0600);
    }
    if (!error) {
        // Cleared only after a successful write, so that a failure leaves the counts marked for
        // the next attempt.
        isDirty_ = false;
        saveFailureLogged_ = false;
        return;
    }
    // The exchange sets the flag and returns its old value: of a series of failures only the first
    // is logged, until a save succeeds and clears the flag.
    if (!std::exchange(saveFailureLogged_, true)) {
        Log::log(LogLevel::info, [&] { return "Failed to save completion stats: " + error.message(); });
    }
    // The counts stay unsaved and the next attempt comes after the delay, without a new change.
    scheduleSave();
}

// Gathers changes: while a save is waiting, further changes join it, as the counts are encoded
// only when it runs. This relies on saveNow() dropping the task before it can schedule another.
void CompletionStatsRepository::scheduleSave() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (saveTask_) return;
    // Holds a strong reference, unlike the blocks in make(), so the repository lives at least
    // until the waiting save has run.
    saveTask_ = Task<void>::spawn(mainQueue(), [self = shared_from_this()]() -> Task<void> {
        try {
            co_await sleepFor(kSaveDelay);
        } catch (const std::exception&) {
            co_return;
        }
        self->saveNow();
    });
}

// Clears the way for a new file without losing the old one. True means that nothing unreadable is
// left at the path; false that the file may still be there and must not be overwritten.
bool CompletionStatsRepository::setAsideUnreadableFile() {
    const std::filesystem::path folder = fileURL_.parent_path();
    // Taken once, so that the candidates below share one time stamp and differ only in their
    // number.
    const std::string stem = setAsideName();
    SetAsideRequest request;
    request.file = fileURL_;
    request.candidate = [&](int attempt) -> std::optional<std::filesystem::path> {
        // Attempt 0 gives the plain stamped name, attempt 1 ends in "-2" and attempt 99 in "-100";
        // after that there is no further candidate.
        if (attempt >= 100) return std::nullopt;
        return folder / (attempt == 0 ? stem + ".json" : stem + "-" + std::to_string(attempt + 1) + ".json");
    };
    try {
        const SetAsideResult result = setAsideFile(request);
        // Later saves now write straight to the path.
        unreadableFileInPlace_ = false;
        // Nothing moved: the file went away meanwhile, and nothing is left to keep.
        if (!result.moved.empty()) {
            Log::log(LogLevel::info, [&] {
                return "Completion stats file was unreadable; kept it as " + result.location.filename().string();
            });
        }
        return true;
    } catch (const std::exception& error) {
        // Only read here: saveNow() sets the flag right after this returns, so the reason is
        // logged once and not at every retry.
        if (!saveFailureLogged_) {
            Log::log(LogLevel::info, [&] {
                return std::string("Could not set the unreadable completion stats file aside: ") + error.what();
            });
        }
        return false;
    }
}

// Every change to stats_ after loading has to be followed by this, or saveNow() takes the counts
// for saved.
void CompletionStatsRepository::markChanged() {
    isDirty_ = true;
    scheduleSave();
}

// ---- Recording and queries --------------------------------------------------------------------------

CompletionStatsRepository::DayRecord::Stats CompletionStatsRepository::countsOf(std::string_view text) {
    Stats counts;
    counts.completionCount = 1;
    counts.wordCountTotal = spacedWordCount(text);
    counts.characterCount = static_cast<std::int64_t>(unicode::graphemeCount(text));
    // The first word counts only when it is longer than two characters; the words after it
    // count whatever their length.
    std::size_t firstWhitespace = text.size();
    // Steps by grapheme, so that a character of several bytes is classified whole; the offsets
    // stay byte offsets, as substr() needs them.
    for (std::size_t offset = 0; offset < text.size(); offset = unicode::nextGraphemeBoundary(text, offset)) {
        if (unicode::isWhitespaceCharacter(unicode::graphemeAt(text, offset))) {
            firstWhitespace = offset;
            break;
        }
    }
    if (firstWhitespace == text.size()) {
        // The text is a single word: "of" gives 0 and "the" gives 1. Empty text ends here as well,
        // with 0 words above the threshold but still one completion.
        counts.wordCountAboveLengthThreshold = counts.characterCount > 2 ? 1 : 0;
        return counts;
    }
    const std::string_view firstWord = text.substr(0, firstWhitespace);
    // "Hi there all" gives 0 for "Hi" and 2 for the rest. With leading whitespace the first word
    // is empty and the length test applies to none: " a" gives 1, where "a" gives 0.
    counts.wordCountAboveLengthThreshold =
        (unicode::graphemeCount(firstWord) > 2 ? 1 : 0) + spacedWordCount(text.substr(firstWhitespace));
    return counts;
}

void CompletionStatsRepository::recordAcceptedCompletion(std::string_view text, bool isLong) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The day is the one where the person is now: a zone changed while the program runs counts.
    (void)TimeZone::followHostZoneChange();
    // The subscript creates the day's record at its first completion, which is why a day without a
    // record has had none.
    stats_.perDay[todayKey()].add(countsOf(text), isLong);
    markChanged();
    if (ModelRepository::showWordCountInMenuBarSetting().value()) ModelRepository::shared().updateStatusItemButton();
    // Comes after the counting, so that the completion just recorded can itself reach the
    // milestone.
    checkDailyMilestone();
}

// The highest milestone at or below the count: 19 gives none, 20 gives 20, 75 gives 50, 150 gives
// 100, 257 gives 200 and 12345 gives 10000.
std::optional<std::int64_t> CompletionStatsRepository::milestoneReached(std::int64_t milestoneCount) {
    if (milestoneCount >= kHighestMilestone) return kHighestMilestone;
    if (milestoneCount >= 200) return milestoneCount / 100 * 100;
    // From high to low, since the first threshold that fits is returned.
    for (const std::int64_t threshold : {100, 50, 20}) {
        if (milestoneCount >= threshold) return threshold;
    }
    return std::nullopt;
}

void CompletionStatsRepository::checkDailyMilestone() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::string today = todayKey();
    const auto found = stats_.perDay.find(today);
    // Midnight passed since the recording: nothing of today to check.
    if (found == stats_.perDay.end()) return;
    // Short and long completions together, and only the words that passed the length rule of
    // countsOf().
    const std::int64_t count = found->second.total().wordCountAboveLengthThreshold;
    // The first check of a new day forgets the previous day's milestone, even when today's count
    // is still below the lowest one. Otherwise yesterday's 500 would suppress today's 20.
    if (stats_.lastMilestoneDate != today) {
        stats_.lastMilestoneThreshold.reset();
        stats_.lastMilestoneDate = today;
        markChanged();
    }
    const auto threshold = milestoneReached(count);
    // Each threshold is reported at most once and skipped ones are not made up for: a jump from 15
    // to 120 words reports 100 alone. The reported value is saved with the counts, so a restart on
    // the same day continues from it.
    if (!threshold || stats_.lastMilestoneThreshold.value_or(0) >= *threshold) return;
    logDailyMilestone(*threshold, count);
    stats_.lastMilestoneThreshold = *threshold;
    markChanged();
}

// Returns a copy, which later recordings do not change; none means that no completion is recorded
// under today's key.
std::optional<CompletionStatsRepository::DayRecord> CompletionStatsRepository::todayRecord() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto found = stats_.perDay.find(todayKey());
    if (found == stats_.perDay.end()) return std::nullopt;
    return found->second;
}

CompletionStatsRepository::Last30DaysStats CompletionStatsRepository::last30DaysStats() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    Last30DaysStats result;
    // Read once, so that all offsets count back from the same day even if midnight passes during
    // the loop.
    const Date now = Date::now();
    // Offsets 0 to -29: today and the 29 days before it, newest first.
    for (int offset = 0; offset > -kDaysInSummary; --offset) {
        const auto day = CalendarDays::adding(offset, now);
        if (!day) continue;
        const auto found = stats_.perDay.find(dayKeyFormatter().string(*day));
        if (found == stats_.perDay.end()) continue;
        const DayRecord& record = found->second;
        result.aggregated.shortCompletions.add(record.shortCompletions);
        result.aggregated.longCompletions.add(record.longCompletions);
        const std::int64_t words = record.total().wordCountTotal;
        // A day whose completions held no whole word still adds to the sums above, but is not
        // active and does not pull down the average or the median.
        if (words >= 1) {
            ++result.activeDayCount;
            result.perDayWordTotals.push_back(words);
        }
    }
    return result;
}

std::int64_t CompletionStatsRepository::Last30DaysStats::averageDailyWords() const {
    // Without an active day there is nothing to divide by.
    if (activeDayCount < 1) return 0;
    // Whole words, rounded down: 151 words on 2 active days give 75.
    return aggregated.total().wordCountTotal / activeDayCount;
}

std::int64_t CompletionStatsRepository::Last30DaysStats::medianDailyWords() const {
    if (perDayWordTotals.empty()) return 0;
    // Sorted in a copy, as the method is const and the totals keep their order by day.
    std::vector<std::int64_t> sorted = perDayWordTotals;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) return sorted[n / 2];
    // Halved before adding: two counts near the 64-bit maximum must not overflow.
    const std::int64_t a = sorted[n / 2 - 1];
    const std::int64_t b = sorted[n / 2];
    // The last term restores what the two halvings cut off: 3 and 5 give 1 + 2 + 1 = 4, while 3
    // and 4 give 1 + 2 + 0 = 3, rounded down.
    return a / 2 + b / 2 + (a % 2 + b % 2) / 2;
}

// ---- Summary events -------------------------------------------------------------------------------------

void CompletionStatsRepository::uploadPendingDailyRecords() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const DateFormatter& formatter = dayKeyFormatter();
    // Today is still being counted, so it has to wait until it is over.
    const Date startOfToday = CalendarDays::startOfDay(Date::now());
    auto& preferences = MainAppPreferences::sharedInstance();
    // The mark is kept in the settings and in the file beside the days it describes; the later
    // of the two counts, so that losing either reports no day twice.
    const auto markOf = [&](const std::optional<std::string>& key) {
        // A missing mark, or one that is no day key, becomes the distant past, so that every
        // finished day is pending.
        return (key ? formatter.date(*key) : std::nullopt).value_or(Date::distantPast());
    };
    const Date cutOff = std::max(markOf(preferences.storedString(CompletionStatsKeys::lastUploadedDayKey)),
                                 markOf(stats_.lastUploadedDayKey));

    // The pointers refer to keys inside perDay. They hold because a map does not move its nodes
    // and nothing is removed before the last use.
    std::vector<std::pair<Date, const std::string*>> pending;
    for (const auto& [key, record] : stats_.perDay) {
        const auto day = formatter.date(key);
        // Both ends are exclusive: with the mark on the 3rd and today the 6th, the 4th and 5th are
        // reported. Keys that do not parse as a day are passed over.
        if (day && *day > cutOff && *day < startOfToday) pending.emplace_back(*day, &key);
    }
    if (pending.empty()) return;
    // By date, so that events go out oldest first and the last entry is the new mark.
    std::sort(pending.begin(), pending.end());
    for (const auto& [day, key] : pending) {
        const DayRecord& record = stats_.perDay.at(*key);
        // Three events per day, also when one of the lengths has only zeros.
        logDailyRecord(day, record.shortCompletions, "Short");
        logDailyRecord(day, record.longCompletions, "Long");
        logDailyRecord(day, record.total(), "Total");
    }
    const std::string latest = *pending.back().second;
    // The mark moves only after the events are logged: a process that ends in between reports
    // these days again instead of skipping them.
    preferences.setString(latest, CompletionStatsKeys::lastUploadedDayKey);
    stats_.lastUploadedDayKey = latest;
    // Gets the new mark into the file even if no completion follows.
    markChanged();
}

// Has no mark of its own, so it is sent at each start whose file could be read, with zeros when
// the 30 days are empty.
void CompletionStatsRepository::uploadLast30DaysSummary() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const Last30DaysStats last30 = last30DaysStats();
    const Stats& shortCounts = last30.aggregated.shortCompletions;
    const Stats& longCounts = last30.aggregated.longCompletions;
    AnalyticsAttributes attributes;
    // The totals go out in both roundings, the split by length below only in the count rounding.
    addCounts(attributes, last30.aggregated.total());
    attributes.emplace(Attributes::activeDays, last30.activeDayCount);
    attributes.emplace(Attributes::averageDailyWords, AnalyticsWrapper::roundedCount(last30.averageDailyWords()));
    attributes.emplace(Attributes::medianDailyWords, AnalyticsWrapper::roundedCount(last30.medianDailyWords()));
    attributes.emplace(Attributes::shortCompletionCount, AnalyticsWrapper::roundedCount(shortCounts.completionCount));
    attributes.emplace(Attributes::shortWordCount, AnalyticsWrapper::roundedCount(shortCounts.wordCountTotal));
    attributes.emplace(Attributes::shortWordCountAboveThreshold,
                       AnalyticsWrapper::roundedCount(shortCounts.wordCountAboveLengthThreshold));
    attributes.emplace(Attributes::shortCharacterCount, AnalyticsWrapper::roundedCount(shortCounts.characterCount));
    attributes.emplace(Attributes::longCompletionCount, AnalyticsWrapper::roundedCount(longCounts.completionCount));
    attributes.emplace(Attributes::longWordCount, AnalyticsWrapper::roundedCount(longCounts.wordCountTotal));
    attributes.emplace(Attributes::longWordCountAboveThreshold,
                       AnalyticsWrapper::roundedCount(longCounts.wordCountAboveLengthThreshold));
    attributes.emplace(Attributes::longCharacterCount, AnalyticsWrapper::roundedCount(longCounts.characterCount));
    addModel(attributes);
    AnalyticsWrapper::logEvent("CompletionStats.Last30Days", attributes);
}

// The suffix becomes part of the event's name, as in "CompletionStats.DailyRecord.Short", so the
// three events of a day differ by name and not by an attribute.
void CompletionStatsRepository::logDailyRecord(Date day, const DayRecord::Stats& counts,
                                               std::string_view suffix) const {
    AnalyticsAttributes attributes;
    attributes.emplace(Attributes::day, dayKeyFormatter().string(day));
    addCounts(attributes, counts);
    addModel(attributes);
    AnalyticsWrapper::logEvent(std::string("CompletionStats.DailyRecord.").append(suffix), attributes);
}

// Sends the milestone and the count that reached it, for example 200 and 257; neither is rounded
// here.
void CompletionStatsRepository::logDailyMilestone(std::int64_t threshold, std::int64_t milestoneCount) const {
    AnalyticsAttributes attributes;
    attributes.emplace(Attributes::threshold, threshold);
    attributes.emplace(Attributes::milestoneCount, milestoneCount);
    attributes.emplace(Attributes::day, todayKey());
    addModel(attributes);
    AnalyticsWrapper::logEvent("CompletionStats.DailyMilestone", attributes);
}

// Counts above 2^53 can lose their lowest digits in the conversion to double, which matters little
// to a value rounded this coarsely.
double CompletionStatsRepository::roundToPowerOfTwo(std::int64_t n) {
    return AnalyticsWrapper::roundNumberToLogScale(static_cast<double>(n));
}

}  // namespace quillet
