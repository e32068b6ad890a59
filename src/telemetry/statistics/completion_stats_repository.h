// CompletionStatsRepository: the daily counts of accepted completions, kept in memory and in
// completionStats.json. Recording touches memory only; the file is written a minute after the
// first change, at once when asked (the status menu, the quit) and at termination. The past
// days and the last 30 are reported a few seconds after the repository is made from its file,
// and each daily milestone when it is reached. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/observer_list.h"
#include "platform/concurrency/task.h"
#include "telemetry/statistics/completion_stats.h"

namespace quillet {

class DateFormatter;

class CompletionStatsRepository : public std::enable_shared_from_this<CompletionStatsRepository> {
public:
    using DayRecord = CompletionStats::DayRecord;

    // The 30 calendar days that end today.
    struct Last30DaysStats {
        DayRecord aggregated;
        // Days with at least one word.
        std::int64_t activeDayCount = 0;
        // The words of each active day, today first.
        std::vector<std::int64_t> perDayWordTotals;

        // Whole words; 0 without active days.
        std::int64_t averageDailyWords() const;
        std::int64_t medianDailyWords() const;
    };

    // The file's delayed save and the summary's wait, on the continuous clock (time asleep
    // counts).
    static constexpr Duration kSaveDelay = std::chrono::seconds(60);
    static constexpr Duration kSummaryDelay = std::chrono::seconds(5);

    // Loads the file (an unreadable one is kept to be set aside at the first save), registers
    // the flush at termination and, when the file loaded, starts the summary upload.
    static std::shared_ptr<CompletionStatsRepository> make(std::filesystem::path fileURL);
    virtual ~CompletionStatsRepository() = default;
    CompletionStatsRepository(const CompletionStatsRepository&) = delete;
    CompletionStatsRepository& operator=(const CompletionStatsRepository&) = delete;

    // completionStats.json in the program's folder under Application Support (created here);
    // none without a bundle identifier or that folder. Read afresh at each call: the folder
    // follows QUILLET_HOME.
    static std::optional<std::filesystem::path> defaultFileURL();

    // What start-up installed; none without a file location, and in tests that install none.
    static std::shared_ptr<CompletionStatsRepository> shared();
    // Returns the one it replaces, for ScopedInstall.
    static std::shared_ptr<CompletionStatsRepository> install(std::shared_ptr<CompletionStatsRepository> repository);

    // SharedDateFormatters::dayKey(): every key is written and read with it.
    static const DateFormatter& dayKeyFormatter();

    // One accepted completion, counted into today's long or short statistics; refreshes the
    // status item's word count when shown, and reports a new daily milestone.
    virtual void recordAcceptedCompletion(std::string_view text, bool isLong);
    // The counts one accepted text adds (one completion).
    static DayRecord::Stats countsOf(std::string_view text);
    // Reports the highest daily milestone today's count has newly reached, if any.
    void checkDailyMilestone();

    std::optional<DayRecord> todayRecord() const;
    Last30DaysStats last30DaysStats() const;

    // Writes the statistics when they have unsaved changes. A failed write keeps them unsaved
    // and tries again after the delay.
    void saveNow();
    // Makes sure a delayed save is pending; a pending one is not postponed.
    void scheduleSave();

    // "CompletionStats.DailyRecord.*" for each finished day not yet reported, oldest first.
    void uploadPendingDailyRecords();
    // "CompletionStats.Last30Days".
    void uploadLast30DaysSummary();
    void logDailyRecord(Date day, const DayRecord::Stats& counts, std::string_view suffix) const;
    void logDailyMilestone(std::int64_t threshold, std::int64_t milestoneCount) const;
    // 2 to the nearest whole power of log2(n) (ties away from zero), keeping the sign; 0 for 0.
    static double roundToPowerOfTwo(std::int64_t n);
    // The highest daily milestone (20, 50, 100, then every hundred to 10000) that the count
    // reaches; none below 20.
    static std::optional<std::int64_t> milestoneReached(std::int64_t milestoneCount);

    const std::filesystem::path& fileURL() const { return fileURL_; }
    const CompletionStats& stats() const { return stats_; }
    bool isDirty() const { return isDirty_; }
    bool hasPendingSave() const { return saveTask_.has_value(); }

protected:
    // Loads the file only; make() adds the registration and the summary, which need the shared
    // pointer. A subclass (a test's recorder) that never reads a file passes an empty path.
    explicit CompletionStatsRepository(std::filesystem::path fileURL);

private:
    enum class Loaded { yes, noFile, unreadable };
    Loaded load();
    // Moves the unreadable file out of the way; false when it is still there.
    bool setAsideUnreadableFile();
    std::string todayKey() const;
    void markChanged();

    std::filesystem::path fileURL_;
    bool isDirty_ = false;
    CompletionStats stats_;
    std::optional<TaskHandle<void>> saveTask_;
    ObserverToken applicationWillTerminateObserver_;
    Loaded loaded_ = Loaded::noFile;
    // The file was there but did not load: it goes aside before the first write replaces it.
    bool unreadableFileInPlace_ = false;
    // One line per run of failed saves, until a write succeeds.
    bool saveFailureLogged_ = false;
};

}  // namespace quillet
