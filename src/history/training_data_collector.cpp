#include "history/training_data_collector.h"

#include <algorithm>
#include <filesystem>

#include "diagnostics/logging/log.h"
#include "foundation/installed.h"
#include "foundation/while_alive.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "history/text_field_snapshot.h"
#include "platform/concurrency/timer.h"
#include "preferences/preference_observer.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "sync/manager/pre_sync_backup.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {

namespace {

Installed<TrainingDataCollector>& slot() {
    static Installed<TrainingDataCollector> collector;
    return collector;
}

constexpr std::string_view kDomainTargetPrefix = "domain:";
constexpr std::string_view kAppKeyPrefix = "app:";
constexpr std::string_view kCollectionDisabledField = "trainingDataCollectionDisabled";

std::string userInputsTable() { return std::string(UserInputRecord::databaseTableName); }

std::int64_t countWhere(Database& db, std::string_view condition, const StatementArguments& arguments) {
    std::string sql = "SELECT COUNT(*) FROM " + userInputsTable();
    if (!condition.empty()) sql.append(" WHERE ").append(condition);
    return db.fetchOneValue<std::int64_t>(sql, arguments).value_or(0);
}

}  // namespace

// ---- Making ------------------------------------------------------------------------------------

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::shared() { return slot().get(); }

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::install(
    std::shared_ptr<TrainingDataCollector> collector) {
    return slot().install(std::move(collector));
}

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::makeShared() {
    const std::shared_ptr<DatabaseManager> manager = DatabaseManager::shared();
    if (!manager) {
        Log::logTrainingDataCollectorUnavailable();
        return nullptr;
    }
    return create(manager);
}

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::create(std::shared_ptr<DatabaseQueue> databaseQueue,
                                                                     FTM fuzzyMatcher) {
    auto collector = std::make_shared<TrainingDataCollector>(std::move(databaseQueue), std::move(fuzzyMatcher));
    (void)Task<void>::spawn(collector->executor_,
                            [collector]() -> Task<void> { return collector->registerEnabledObserver(); });
    collector->observeOverrides();
    return collector;
}

std::shared_ptr<TrainingDataCollector> TrainingDataCollector::create(
    const std::shared_ptr<DatabaseManager>& databaseManager, FTM fuzzyMatcher) {
    // The queue shares the manager's life.
    return create(std::shared_ptr<DatabaseQueue>(databaseManager, &databaseManager->databaseQueue()),
                  std::move(fuzzyMatcher));
}

TrainingDataCollector::TrainingDataCollector(std::shared_ptr<DatabaseQueue> databaseQueue, FTM fuzzyMatcher)
    : databaseQueue_(std::move(databaseQueue)), fuzzyMatcher_(std::move(fuzzyMatcher)) {}

TrainingDataCollector::~TrainingDataCollector() {
    if (persistenceTimer_) persistenceTimer_->invalidate();
}

Task<void> TrainingDataCollector::registerEnabledObserver() {
    co_await on(executor_);
    PreferenceObserver<bool>& setting = HistorySettings::trainingDataEnabled();
    // The callback may run on any thread: it only starts a task.
    auto token = setting.addObserver(whileAlive(weak_from_this(), [](TrainingDataCollector& self, const bool& value) {
        (void)Task<void>::spawn(self.executor_, [self = self.shared_from_this(), value]() -> Task<void> {
            return self->setEnabled(value);
        });
    }));
    const bool current = setting.value();
    (void)Task<void>::spawn(executor_,
                            [self = shared_from_this(), current]() -> Task<void> { return self->setEnabled(current); });
    enabledObserverToken_ = std::move(token);
}

void TrainingDataCollector::observeOverrides() {
    // The callback may run on any thread: it only starts a task.
    overridesObserverToken_ =
        AppOverridesManager::shared().addObserver(whileAlive(weak_from_this(), [](TrainingDataCollector& self) {
            (void)Task<void>::spawn(self.executor_, [self = self.shared_from_this()]() -> Task<void> {
                return self->dropSnapshotsWhereCollectionIsOff();
            });
        }));
}

Task<void> TrainingDataCollector::dropSnapshotsWhereCollectionIsOff() {
    co_await on(executor_);
    // As with collection switched off as a whole, unsaved changes go with them.
    forgetSnapshots([](const UserInputRecord& record) {
        return isCollectionDisabled(record.appBundleIdentifier, record.appProperties.url);
    });
}

// ---- Switching on and off ----------------------------------------------------------------------

Task<void> TrainingDataCollector::setEnabled(bool value) {
    co_await on(executor_);
    applyEnabled(value);
}

void TrainingDataCollector::applyEnabled(bool value) {
    isEnabled_ = value;
    if (!value) {
        // Unsaved changes are dropped: collection off writes nothing more.
        recentSnapshots_.clear();
        currentSnapshot_.reset();
        if (persistenceTimer_) persistenceTimer_->invalidate();
        persistenceTimer_.reset();
        return;
    }
    (void)Task<void>::spawn(executor_,
                            [self = shared_from_this()]() -> Task<void> { return self->warmStartRecentSnapshots(); });
    startPersistenceTimer();
}

void TrainingDataCollector::startPersistenceTimer() {
    if (persistenceTimer_) persistenceTimer_->invalidate();
    persistenceTimer_ = Timer::scheduled(
        executor_, kPersistenceInterval, true, whileAlive(weak_from_this(), [](TrainingDataCollector& self, Timer&) {
            (void)Task<void>::spawn(self.executor_, [self = self.shared_from_this()]() -> Task<void> {
                return self->persistDirtySnapshots();
            });
        }));
}

// ---- Hand-over ---------------------------------------------------------------------------------

Task<void> TrainingDataCollector::handleContext(PromptCoordinator::Context context, CursorAttributes caret,
                                                TextFieldAccessibilityInfo accessibilityInfo) {
    co_await on(executor_);
    if (!isEnabled_) co_return;
    if (isCollectionDisabled(context.appProperties.bundleIdentifier, context.appProperties.url)) co_return;
    finishCurrentSnapshot(false);

    auto fresh = TextFieldSnapshot::make(context, caret, std::move(accessibilityInfo));
    std::shared_ptr<TextFieldSnapshot> matched = fuzzyMatcher_.findBestMatch(*fresh, recentSnapshots_);
    if (!matched) {
        currentSnapshot_ = std::move(fresh);
        co_return;
    }
    matched->updateContext(context);
    matched->updateText(caret);
    matched->accessibilityInfo.textFieldFrame = fresh->accessibilityInfo.textFieldFrame;
    currentSnapshot_ = matched;
    std::erase(recentSnapshots_, matched);
}

Task<void> TrainingDataCollector::recordInput(bool discard) {
    co_await on(executor_);
    finishCurrentSnapshot(discard);
}

void TrainingDataCollector::finishCurrentSnapshot(bool discard) {
    if (!isEnabled_ || !currentSnapshot_) return;
    const bool keepUnaccepted = keepUnacceptedInputs().value();
    // Taken off first: the write below blocks the executor, and nothing finishes it twice.
    std::shared_ptr<TextFieldSnapshot> snapshot = std::move(currentSnapshot_);
    currentSnapshot_.reset();
    if (!snapshot->shouldPersist(keepUnaccepted)) return;
    if (auto record = snapshot->prepareRecordForPersistence(keepUnaccepted)) {
        TextFieldSnapshot::persist(*record, *databaseQueue_);
    }
    if (!discard) recentSnapshots_.push_back(std::move(snapshot));
}

Task<void> TrainingDataCollector::updateCurrentSnapshot(CursorAttributes caret, CGRect textFieldFrame) {
    co_await on(executor_);
    if (!isEnabled_ || !currentSnapshot_) co_return;
    currentSnapshot_->updateText(caret);
    currentSnapshot_->accessibilityInfo.textFieldFrame = textFieldFrame;
}

Task<void> TrainingDataCollector::markCompletionAccepted() {
    co_await on(executor_);
    if (!isEnabled_ || !currentSnapshot_ || currentSnapshot_->hasAcceptedCompletion) co_return;
    currentSnapshot_->hasAcceptedCompletion = true;
    currentSnapshot_->needsPersistence = true;
}

// ---- Persistence -------------------------------------------------------------------------------

Task<void> TrainingDataCollector::persistDirtySnapshots() {
    co_await on(executor_);
    if (!isEnabled_) co_return;
    const bool force = keepUnacceptedInputs().value();
    if (currentSnapshot_) persistIfDirty(*currentSnapshot_, force);
    // This pass's list, whatever happens to the collector's meanwhile.
    const std::vector<std::shared_ptr<TextFieldSnapshot>> recent = recentSnapshots_;
    for (const auto& snapshot : recent) persistIfDirty(*snapshot, force);
    pruneRecentSnapshots();
}

void TrainingDataCollector::persistIfDirty(TextFieldSnapshot& snapshot, bool force) {
    if (!snapshot.needsPersistence) return;
    if (auto record = snapshot.prepareRecordForPersistence(force)) TextFieldSnapshot::persist(*record, *databaseQueue_);
}

void TrainingDataCollector::pruneRecentSnapshots() {
    const Date cutoff = Date::now().addingTimeInterval(-maxSnapshotAge());
    std::erase_if(recentSnapshots_, [&](const std::shared_ptr<TextFieldSnapshot>& snapshot) {
        return snapshot->userInputRecord.updatedAt < cutoff;
    });
    const auto limit = static_cast<std::size_t>(maxRecentSnapshots());
    if (recentSnapshots_.size() <= limit) return;
    std::stable_sort(recentSnapshots_.begin(), recentSnapshots_.end(), [](const auto& a, const auto& b) {
        return a->userInputRecord.updatedAt > b->userInputRecord.updatedAt;
    });
    recentSnapshots_.resize(limit);
}

Task<void> TrainingDataCollector::warmStartRecentSnapshots() {
    co_await on(executor_);
    warmStart();
}

void TrainingDataCollector::warmStart() {
    if (!isEnabled_ || !recentSnapshots_.empty()) return;
    const Date cutoff = Date::now().addingTimeInterval(-maxSnapshotAge());
    const std::int64_t limit = maxRecentSnapshots();
    const std::int64_t generation = dataGeneration_;

    std::string columns;
    for (const Column& column : UserInputRecord::columnsWithoutScreenshotData()) {
        if (!columns.empty()) columns += ", ";
        columns += column.quotedName();
    }
    const std::string sql = "SELECT " + columns + " FROM " + userInputsTable() +
                            " WHERE updatedAt >= ? AND screenshotData IS NULL AND originDeviceID IS NULL"
                            " ORDER BY updatedAt DESC LIMIT ?";
    std::vector<UserInputRecord> rows;
    try {
        rows = databaseQueue_->read([&](Database& db) {
            auto fetched = fetchRecords<UserInputRecord>(db, sql, {cutoff.timeIntervalSince1970, limit});
            if (warmStartReadHook_) warmStartReadHook_(*this);
            return fetched;
        });
    } catch (const std::exception& error) {
        Log::log(LogLevel::error,
                 [&] { return std::string("Failed to warm-start recent snapshots: ") + error.what(); });
        return;
    }
    // A delete, a switch-off or another warm start got there first: these rows are stale.
    if (!isEnabled_ || dataGeneration_ != generation || !recentSnapshots_.empty()) return;
    recentSnapshots_.reserve(rows.size());
    for (UserInputRecord& row : rows) recentSnapshots_.push_back(TextFieldSnapshot::restored(std::move(row)));
}

// ---- Deletes -----------------------------------------------------------------------------------

void TrainingDataCollector::forgetSnapshots(const std::function<bool(const UserInputRecord&)>& matches) {
    if (currentSnapshot_ && matches(currentSnapshot_->userInputRecord)) currentSnapshot_.reset();
    std::erase_if(recentSnapshots_, [&](const auto& snapshot) { return matches(snapshot->userInputRecord); });
}

Task<void> TrainingDataCollector::deleteAllInputs() {
    co_await on(executor_);
    ++dataGeneration_;
    currentSnapshot_.reset();
    recentSnapshots_.clear();
    databaseQueue_->write([](Database& db) {
        db.execute("DELETE FROM " + userInputsTable());
        SyncChangeTracker::tombstoneAllPending(db, SyncRecordType::userInput);
        db.execute("DELETE FROM sync_recycle_bin");
    });
    NB::removeAllTableFiles();
    // The sync's copies of the database hold the whole history too.
    PreSyncBackup::removeAll(std::filesystem::path(databaseQueue_->path()).parent_path());
}

Task<void> TrainingDataCollector::deleteAppInputs(std::string bundleIdentifier) {
    co_await on(executor_);
    ++dataGeneration_;
    forgetSnapshots([&](const UserInputRecord& r) { return r.appBundleIdentifier == bundleIdentifier; });
    databaseQueue_->write([&](Database& db) {
        db.execute("DELETE FROM " + userInputsTable() + " WHERE appBundleIdentifier = ?", {bundleIdentifier});
        db.execute("DELETE FROM sync_recycle_bin WHERE app_bundle_identifier = ?", {bundleIdentifier});
    });
    // The tables were trained on the deleted text too: the trainer rebuilds from what is left.
    NB::removeAllTableFiles();
}

Task<void> TrainingDataCollector::deleteDomainInputs(std::string domain) {
    co_await on(executor_);
    ++dataGeneration_;
    forgetSnapshots([&](const UserInputRecord& r) { return r.domain && *r.domain == domain; });
    databaseQueue_->write([&](Database& db) {
        db.execute("DELETE FROM " + userInputsTable() + " WHERE domain = ?", {domain});
        db.execute("DELETE FROM sync_recycle_bin WHERE domain = ?", {domain});
    });
    NB::removeAllTableFiles();
}

Task<void> TrainingDataCollector::forgetAppSnapshots(std::string bundleIdentifier) {
    co_await on(executor_);
    ++dataGeneration_;
    forgetSnapshots([&](const UserInputRecord& r) { return r.appBundleIdentifier == bundleIdentifier; });
}

Task<void> TrainingDataCollector::forgetDomainSnapshots(std::string domain) {
    co_await on(executor_);
    ++dataGeneration_;
    forgetSnapshots([&](const UserInputRecord& r) { return r.domain && *r.domain == domain; });
}

// ---- Counts ------------------------------------------------------------------------------------

std::int64_t TrainingDataCollector::countAllInputs(Database& db) { return countWhere(db, {}, {}); }

std::int64_t TrainingDataCollector::countAppInputs(Database& db, std::string_view bundleIdentifier) {
    return countWhere(db, "appBundleIdentifier = ?", {bundleIdentifier});
}

std::int64_t TrainingDataCollector::countDomainInputs(Database& db, std::string_view domain) {
    return countWhere(db, "domain = ?", {domain});
}

std::map<std::string, std::int64_t> TrainingDataCollector::countInputsByOverrideKey(Database& db) {
    std::map<std::string, std::int64_t> counts;
    db.forEachRow(
        "SELECT appBundleIdentifier, COUNT(*) AS cnt\n"
        "FROM user_inputs\n"
        "GROUP BY appBundleIdentifier",
        {}, [&](const Row& row) {
            counts[std::string(kAppKeyPrefix) + row.get<std::string>("appBundleIdentifier")] =
                row.get<std::int64_t>("cnt");
        });
    db.forEachRow(
        "SELECT domain, COUNT(*) AS cnt\n"
        "FROM user_inputs\n"
        "WHERE domain IS NOT NULL\n"
        "GROUP BY domain",
        {}, [&](const Row& row) {
            counts[std::string(kDomainTargetPrefix) + row.get<std::string>("domain")] = row.get<std::int64_t>("cnt");
        });
    return counts;
}

// ---- Switches ----------------------------------------------------------------------------------

bool TrainingDataCollector::isCollectionDisabled(std::string_view target, const std::optional<std::string>& url) {
    AppOverridesManager& manager = AppOverridesManager::shared();
    if (target.starts_with(kDomainTargetPrefix)) {
        const std::string_view domain = target.substr(kDomainTargetPrefix.size());
        const AppOverridesStore::Snapshot userEntries = manager.store().cache();
        const AppOverrides resolved = AppOverridesManager::resolveOverrides(std::nullopt, domain, *userEntries,
                                                                            AppOverridesManager::inCodeOverrides());
        return resolved.trainingDataCollectionDisabled.value_or(false);
    }
    const std::optional<std::string> host = url ? AppOverridesManager::normalizedHost(*url) : std::nullopt;
    return manager.boolOverride(kCollectionDisabledField, target,
                                host ? std::optional<std::string_view>(*host) : std::nullopt);
}

void TrainingDataCollector::clearTrainingDataCollectionDisabled(std::string_view target) {
    AppOverridesManager& manager = AppOverridesManager::shared();
    if (target.starts_with(kDomainTargetPrefix)) {
        manager.setDomainBoolOverride(kCollectionDisabledField, false, target.substr(kDomainTargetPrefix.size()));
    } else {
        manager.setAppBoolOverride(kCollectionDisabledField, false, target);
    }
}

// ---- Settings ----------------------------------------------------------------------------------

PreferenceObserver<bool>& TrainingDataCollector::keepUnacceptedInputs() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(HistoryPreferenceKeys::keepUnacceptedInputs, true);
    return *observer;
}

double TrainingDataCollector::maxSnapshotAge() {
    static const double age = [] {
        const double stored =
            MainAppPreferences::sharedInstance().storedDouble(HistoryPreferenceKeys::maxSnapshotAge).value_or(3600);
        return stored > 0 ? stored : 0;
    }();
    return age;
}

std::int64_t TrainingDataCollector::maxRecentSnapshots() {
    static const std::int64_t count = std::max<std::int64_t>(
        MainAppPreferences::sharedInstance().storedInt(HistoryPreferenceKeys::maxRecentSnapshots).value_or(100), 0);
    return count;
}

}  // namespace quillet
