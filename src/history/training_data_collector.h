// TrainingDataCollector: the typing-history collector, an actor over the typing-history
// database. It keeps a snapshot of the focused field and the recently finished ones that can
// be continued, writes changed snapshots every 300 seconds, refills the recent list when
// collection is switched on, deletes and counts history, and answers whether collection is
// switched off for an application or a web domain. Absent (shared() gives none) while it has
// not been made or its database failed to open.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "history/fuzzy_text_field_matcher.h"
#include "history/text_field_accessibility_info.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "preferences/preference_observer_token.h"
#include "prompt/prompt_coordinator.h"
#include "storage/sqlite/database_queue.h"

namespace quillet {

class DatabaseManager;
class TextFieldSnapshot;
class Timer;
struct UserInputRecord;

class TrainingDataCollector : public std::enable_shared_from_this<TrainingDataCollector> {
public:
    static std::shared_ptr<TrainingDataCollector> shared();
    // Returns the previous one; none makes the collector absent again.
    static std::shared_ptr<TrainingDataCollector> install(std::shared_ptr<TrainingDataCollector> collector);
    // A collector over the shared database, following the typing-history setting; none, and
    // an error line, without a database. Start-up installs it as the shared one.
    static std::shared_ptr<TrainingDataCollector> makeShared();

    // A collector that follows the typing-history setting (registered by a task on its
    // executor) and the overrides: a change that switches collection off for a snapshot's
    // application or page drops that snapshot unsaved. A collector made with the constructor
    // alone stays off until setEnabled and follows neither.
    static std::shared_ptr<TrainingDataCollector> create(std::shared_ptr<DatabaseQueue> databaseQueue,
                                                         FTM fuzzyMatcher = FTM::collectorMatcher());
    static std::shared_ptr<TrainingDataCollector> create(const std::shared_ptr<DatabaseManager>& databaseManager,
                                                         FTM fuzzyMatcher = FTM::collectorMatcher());

    explicit TrainingDataCollector(std::shared_ptr<DatabaseQueue> databaseQueue,
                                   FTM fuzzyMatcher = FTM::collectorMatcher());
    ~TrainingDataCollector();
    TrainingDataCollector(const TrainingDataCollector&) = delete;
    TrainingDataCollector& operator=(const TrainingDataCollector&) = delete;

    // The collector's own executor: its work runs there, one job at a time.
    const SerialExecutor& executor() const { return executor_; }
    DatabaseQueue& databaseQueue() const { return *databaseQueue_; }
    const FTM& fuzzyMatcher() const { return fuzzyMatcher_; }

    // ---- Hand-over of fields (on the collector's executor) ------------------------------------
    //
    // A database write blocks the executor until it commits, so no other entry runs between
    // taking a snapshot and storing or clearing it.

    // The completion manager starts observing a field: the previous one is finished, and the
    // field continues a recent snapshot or gets a new one.
    Task<void> handleContext(PromptCoordinator::Context context, CursorAttributes caret,
                             TextFieldAccessibilityInfo accessibilityInfo);
    // The field is left: stored if it qualifies and, unless discarded, kept to be continued.
    Task<void> recordInput(bool discard);
    // The completion cycle hands over the field's current text and frame.
    Task<void> updateCurrentSnapshot(CursorAttributes caret, CGRect textFieldFrame);
    // A completion was accepted in the field (counts once).
    Task<void> markCompletionAccepted();
    // The accept routine's name for it.
    Task<void> markAcceptedCompletion() { return markCompletionAccepted(); }

    // ---- Life cycle -----------------------------------------------------------------------------

    // Applies a value of the typing-history setting: off drops every snapshot unsaved, on
    // starts the warm start and the persistence timer.
    Task<void> setEnabled(bool value);
    // Drops, unsaved, every snapshot whose application or page has collection switched off.
    Task<void> dropSnapshotsWhereCollectionIsOff();
    // Writes every snapshot that changed, then prunes the recent list. Never throws.
    Task<void> persistDirtySnapshots();
    // Refills an empty recent list from the rows of the last maxSnapshotAge written on this
    // machine. Never throws; a failure is logged.
    Task<void> warmStartRecentSnapshots();

    // ---- Deletes (throw the database's error; the snapshots are gone either way) -------------

    Task<void> deleteAllInputs();
    Task<void> deleteAppInputs(std::string bundleIdentifier);
    Task<void> deleteDomainInputs(std::string domain);
    // Drops one application's snapshots, leaving the database alone.
    Task<void> forgetAppSnapshots(std::string bundleIdentifier);
    // Drops the snapshots typed on one web domain (their record's domain), leaving the database
    // alone: what was not saved yet is never written.
    Task<void> forgetDomainSnapshots(std::string domain);

    // ---- Counts (inside a read of the database queue; throw the database's errors) -----------

    static std::int64_t countAllInputs(Database& db);
    static std::int64_t countAppInputs(Database& db, std::string_view bundleIdentifier);
    static std::int64_t countDomainInputs(Database& db, std::string_view domain);
    // Rows per "app:<bundle identifier>" and per "domain:<domain>", the override keys.
    static std::map<std::string, std::int64_t> countInputsByOverrideKey(Database& db);

    // ---- Switches (any thread) ------------------------------------------------------------------

    // A "domain:" target names a web domain (only the default and domain layers count); any
    // other target is a bundle identifier, judged together with the address's host.
    static bool isCollectionDisabled(std::string_view target, const std::optional<std::string>& url);
    // Writes the field false (not removed) in the target's entry.
    static void clearTrainingDataCollectionDisabled(std::string_view target);

    // ---- Settings ---------------------------------------------------------------------------------

    static PreferenceObserver<bool>& keepUnacceptedInputs();  // default on
    // Read once per process; a stored negative value reads as 0.
    static double maxSnapshotAge();            // seconds, 3600
    static std::int64_t maxRecentSnapshots();  // 100
    static constexpr Duration kPersistenceInterval = std::chrono::seconds(300);

    // ---- State, read on the collector's executor (tests and diagnostics) ----------------------

    bool isEnabled() const { return isEnabled_; }
    const std::shared_ptr<TextFieldSnapshot>& currentSnapshot() const { return currentSnapshot_; }
    const std::vector<std::shared_ptr<TextFieldSnapshot>>& recentSnapshots() const { return recentSnapshots_; }
    std::int64_t dataGeneration() const { return dataGeneration_; }
    bool hasPersistenceTimer() const { return persistenceTimer_ != nullptr; }
    bool isObservingSetting() const { return enabledObserverToken_ != nullptr; }

    // Runs inside the warm start's read, after the rows are fetched (a read blocks, so a test
    // changes the collector's state from here to stand for what would run meanwhile).
    void setWarmStartReadHookForTesting(std::function<void(TrainingDataCollector&)> hook) {
        warmStartReadHook_ = std::move(hook);
    }
    // What an entry interleaved with the read would have changed (a blocking read lets none in).
    void bumpDataGenerationForTesting() { ++dataGeneration_; }
    void clearEnabledFlagForTesting() { isEnabled_ = false; }
    // The recent list as a test sets it up.
    void setRecentSnapshotsForTesting(std::vector<std::shared_ptr<TextFieldSnapshot>> snapshots) {
        recentSnapshots_ = std::move(snapshots);
    }

private:
    Task<void> registerEnabledObserver();
    void observeOverrides();
    void applyEnabled(bool value);
    void startPersistenceTimer();
    void finishCurrentSnapshot(bool discard);
    void persistIfDirty(TextFieldSnapshot& snapshot, bool force);
    void pruneRecentSnapshots();
    void warmStart();
    // Forgets the snapshots whose record matches; none matches none.
    void forgetSnapshots(const std::function<bool(const UserInputRecord&)>& matches);

    SerialExecutor executor_{"app.quillet.Quillet.training-data-collector"};
    std::shared_ptr<DatabaseQueue> databaseQueue_;
    const FTM fuzzyMatcher_;
    std::shared_ptr<TextFieldSnapshot> currentSnapshot_;
    std::vector<std::shared_ptr<TextFieldSnapshot>> recentSnapshots_;
    std::int64_t dataGeneration_ = 0;
    std::shared_ptr<Timer> persistenceTimer_;
    bool isEnabled_ = false;
    std::shared_ptr<PreferenceObserverToken> enabledObserverToken_;
    std::shared_ptr<PreferenceObserverToken> overridesObserverToken_;
    std::function<void(TrainingDataCollector&)> warmStartReadHook_;
};

}  // namespace quillet
