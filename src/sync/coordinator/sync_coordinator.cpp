#include "sync/coordinator/sync_coordinator.h"

#include <exception>
#include <utility>

#include "diagnostics/logging/log.h"
#include "foundation/while_alive.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/security/keychain.h"
#include "platform/system/bundle.h"
#include "platform/system/ns_notification_center.h"
#include "storage/database_manager.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/keys/device_identity.h"
#include "sync/keys/sync_key_store.h"
#include "sync/keys/sync_keychain.h"
#include "sync/manager/sync_stuck_monitor.h"

namespace quillet {

namespace {

// Pause reasons compare by kind: every error is the same reason whatever its text.
std::size_t reasonID(const std::optional<SyncPauseReason>& reason) { return reason ? reason->value.index() + 1 : 0; }

}  // namespace

SyncCoordinator::SyncCoordinator(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

SyncCoordinator::~SyncCoordinator() {
    if (pollTimer_) pollTimer_->invalidate();
}

std::shared_ptr<SyncCoordinator> SyncCoordinator::makeShared() {
    Dependencies made;
    made.openDatabase = [] { return DatabaseManager::shared(); };
    made.deviceFacts = DeviceFacts::forDevice(CloudDevice::current());
    made.deviceName = deviceDisplayName(made.deviceFacts);
    const DeviceFacts facts = made.deviceFacts;
    made.makeKeyStore = [facts](std::shared_ptr<DatabaseManager> database) {
        return std::make_shared<SyncKeyStore>(database,
                                              std::make_shared<ICloudSyncKeychain>(Keychain::defaultKeychain()), facts);
    };
    made.makeEngine = [](std::optional<Bytes> stateData) -> Task<CloudSyncManager::Engine> {
        co_return CKSyncEngineAdapter::make(std::move(stateData),
                                            CKContainer(CKSyncEngineAdapter::kContainerIdentifier));
    };
    made.hasEntitlement = Bundle::main().entitlements().contains(kContainerEntitlement);
    if (const auto version = Bundle::main().objectForInfoDictionaryKey("CFBundleVersion")) {
        if (const auto* text = version->getIf<std::string>()) made.buildText = *text;
    }
    made.settings = SyncSettings::shared();
    made.workspaceCenter = &NSWorkspace::shared().notificationCenter();
    return std::make_shared<SyncCoordinator>(std::move(made));
}

std::int64_t SyncCoordinator::buildNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    return decimalInteger(*text).value_or(0);
}

const Executor& SyncCoordinator::executor() const {
    return dependencies_.executor ? *dependencies_.executor : mainQueue();
}

void SyncCoordinator::spawnHere(std::function<Task<void>(SyncCoordinator&)> work) {
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    (void)Task<void>::spawn(executor(), [weak, work = std::move(work)]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto running = work(*self);
        co_await std::move(running);
    });
}

// ---- Start and the switch --------------------------------------------------------------------

void SyncCoordinator::start() {
    if (!dependencies_.database && dependencies_.openDatabase) dependencies_.database = dependencies_.openDatabase();
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    enabledObserverToken_ = dependencies_.settings.syncEnabled->addObserver(
        whileAlive(weak, [](SyncCoordinator& self, const bool& enabled) {
            self.spawnHere([enabled](SyncCoordinator& coordinator) { return coordinator.applyEnabled(enabled); });
        }));
    // Screen text turned off leaves the cloud too: the records uploaded with it go again.
    if (dependencies_.settings.syncScreenText) {
        screenTextObserverToken_ = dependencies_.settings.syncScreenText->addObserver(
            whileAlive(weak, [](SyncCoordinator& self, const bool& on) {
                if (on) return;
                self.spawnHere([](SyncCoordinator& coordinator) -> Task<void> {
                    const auto manager = coordinator.manager_;
                    if (!manager) co_return;
                    auto requeueing = manager->requeueRecordsWithScreenText();
                    co_await std::move(requeueing);
                });
            }));
    }
    const bool enabled = dependencies_.settings.syncEnabled->value();
    spawnHere([enabled](SyncCoordinator& coordinator) { return coordinator.applyEnabled(enabled); });
    if (const auto database = dependencies_.database) {
        (void)Task<void>::spawn(executor(), [database]() -> Task<void> {
            CloudSyncManager::Configuration purge;
            CloudSyncManager::purgeExpiredTombstones(*database, purge);
            co_return;
        });
    }
}

bool SyncCoordinator::syncEnabled() const { return dependencies_.settings.syncEnabled->value(); }

void SyncCoordinator::setSyncEnabled(bool enabled) { dependencies_.settings.syncEnabled->setValue(enabled); }

Task<void> SyncCoordinator::applyEnabled(bool enabled) {
    auto self = shared_from_this();
    co_await on(executor());
    if (!enabled) {
        stopPolling();
        std::shared_ptr<CloudSyncManager> stopped = std::exchange(manager_, nullptr);
        pauseReason_.reset();
        pauseReasonFirstSeen_.reset();
        if (stopped) {
            auto stopping = stopped->stop();
            co_await std::move(stopping);
        }
        co_return;
    }
    if (!dependencies_.hasEntitlement || manager_) co_return;
    std::shared_ptr<CloudSyncManager> made = makeManager();
    if (!made) co_return;
    manager_ = made;
    auto enabling = made->enable();
    co_await std::move(enabling);
    // Turned off (or replaced) meanwhile: the stop already ended this manager's life cycle.
    if (manager_ != made) co_return;
    auto updating = handleAppUpdate(made);
    co_await std::move(updating);
    if (manager_ != made) co_return;
    startPolling();
    auto pumping = pump(false);
    co_await std::move(pumping);
}

std::shared_ptr<CloudSyncManager> SyncCoordinator::makeManager() {
    if (!dependencies_.database) return nullptr;
    CloudSyncManager::Configuration configuration;
    configuration.deviceName = dependencies_.deviceName;
    configuration.uploadDebounce = dependencies_.settings.uploadDebounceSeconds();
    configuration.encodingOptions = [screenText = dependencies_.settings.syncScreenText] {
        return SyncPayloadCodec::EncodingOptions{screenText->value()};
    };
    auto made = std::make_shared<CloudSyncManager>(
        dependencies_.database, dependencies_.makeKeyStore(dependencies_.database), dependencies_.makeEngine,
        std::move(configuration), dependencies_.deviceFacts);
    if (dependencies_.managerMade) dependencies_.managerMade(made);
    return made;
}

Task<void> SyncCoordinator::handleAppUpdate(std::shared_ptr<CloudSyncManager> made) {
    const std::int64_t build = buildNumber(dependencies_.buildText);
    if (build == dependencies_.settings.lastSeenBuild->value()) co_return;
    dependencies_.settings.lastSeenBuild->setValue(build);
    // Records staged as too new may be readable by this build.
    auto retrying = made->retryPendingRecords(SyncPendingReason::newerFormat);
    co_await std::move(retrying);
    try {
        dependencies_.database->databaseQueue().write([](Database& db) { CloudSyncManager::requeueUnsyncable(db); });
    } catch (const std::exception&) {
        // Set aside until the next build change.
    }
}

// ---- Polling ---------------------------------------------------------------------------------

void SyncCoordinator::startPolling() {
    stopPolling();
    std::weak_ptr<SyncCoordinator> weak = weak_from_this();
    pollTimer_ = Timer::scheduled(executor(), dependencies_.settings.pollPeriod(), true,
                                  whileAlive(weak, [](SyncCoordinator& self, Timer&) {
                                      self.spawnHere([](SyncCoordinator& c) { return c.pump(false); });
                                  }));
    if (NSNotificationCenter* center = dependencies_.workspaceCenter) {
        wakeObserver_ = center->addObserver(NSWorkspaceDidWakeNotification, nullptr, &executor(),
                                            whileAlive(weak, [](SyncCoordinator& self, const NSNotification&) {
                                                self.spawnHere([](SyncCoordinator& c) { return c.pump(false); });
                                            }));
    }
}

void SyncCoordinator::stopPolling() {
    if (pollTimer_) pollTimer_->invalidate();
    pollTimer_.reset();
    wakeObserver_.reset();
}

// ---- Pumps -----------------------------------------------------------------------------------

void SyncCoordinator::requestPump(bool flushLocalChanges) {
    spawnHere([flushLocalChanges](SyncCoordinator& c) { return c.pump(flushLocalChanges); });
}

Task<void> SyncCoordinator::pump(bool flush) {
    auto self = shared_from_this();
    co_await on(executor());
    const std::shared_ptr<CloudSyncManager> held = manager_;
    if (!held) co_return;
    auto resuming = held->resumeIfPaused();
    co_await std::move(resuming);
    auto cycling = held->runCycle(false, flush);
    bool more = co_await std::move(cycling);
    if (more) {
        int pumps = 1;
        for (int extra = 0;;) {
            co_await yieldNow();
            auto pushing = held->runCycle(true, flush);
            more = co_await std::move(pushing);
            if (!more) break;
            if (++extra == kMaxPushOnlyCycles) {
                Log::log(LogLevel::info, [pumps] {
                    return "Sync: backlog still remains after " + std::to_string(pumps) +
                           " pumps; continuing on the next cycle";
                });
                break;
            }
            pumps = extra + 1;
        }
    }
    auto refreshing = refreshPauseReason();
    co_await std::move(refreshing);
    auto checking = checkStuckSync();
    co_await std::move(checking);
}

Task<void> SyncCoordinator::refreshPauseReason() {
    auto self = shared_from_this();
    co_await on(executor());
    std::optional<SyncPauseReason> seen;
    if (const std::shared_ptr<CloudSyncManager> held = manager_) {
        auto reading = held->currentState();
        const SyncState state = co_await std::move(reading);
        if (const SyncPauseReason* reason = state.pauseReason()) seen = *reason;
    }
    // The first text and date of a reason stay while the reason lasts.
    if (reasonID(seen) == reasonID(pauseReason_)) co_return;
    pauseReason_ = seen;
    pauseReasonFirstSeen_ = seen ? std::optional<Date>(Date::now()) : std::nullopt;
}

std::optional<SyncPauseReason> SyncCoordinator::visiblePauseReason() const {
    if (!pauseReason_) return std::nullopt;
    if (!std::holds_alternative<SyncPauseReason::Error>(pauseReason_->value)) return pauseReason_;
    if (!pauseReasonFirstSeen_) return std::nullopt;
    const double shown = Date::now().timeIntervalSince(*pauseReasonFirstSeen_);
    if (dependencies_.settings.errorPauseGraceSeconds() <= shown) return pauseReason_;
    return std::nullopt;
}

Task<void> SyncCoordinator::checkStuckSync() {
    auto self = shared_from_this();
    co_await on(executor());
    if (!dependencies_.settings.stuckNoticesEnabled->value()) co_return;
    const std::shared_ptr<CloudSyncManager> held = manager_;
    if (!held) co_return;
    auto observing = held->observeStuckSync(Date::now());
    const std::optional<SyncPauseReason> reason = co_await std::move(observing);
    if (!reason) co_return;
    std::shared_ptr<UNUserNotificationCenter> center =
        dependencies_.notifications ? dependencies_.notifications : UNUserNotificationCenter::current();
    auto posting = postStuckSyncNotification(std::move(center), SyncStuckMonitor::noticeTitle(),
                                             SyncStuckMonitor::noticeBody(*reason));
    co_await std::move(posting);
}

Task<void> SyncCoordinator::postStuckSyncNotification(std::shared_ptr<UNUserNotificationCenter> center,
                                                      std::string title, std::string body) {
    co_await on(globalExecutor());
    try {
        auto asking = center->authorizationStatus();
        const UNAuthorizationStatus status = co_await std::move(asking);
        if (status == UNAuthorizationStatus::notDetermined) {
            auto requesting = center->requestAuthorization();
            if (!co_await std::move(requesting)) co_return;
        } else if (status != UNAuthorizationStatus::authorized && status != UNAuthorizationStatus::provisional) {
            co_return;
        }
    } catch (const std::exception&) {
        // No permission, no notice, nothing logged.
        co_return;
    }
    std::optional<std::string> failed;
    try {
        auto adding = center->add(UNNotificationRequest{SyncStuckMonitor::kNotificationIdentifier,
                                                        UNNotificationContent{std::move(title), std::move(body)}});
        co_await std::move(adding);
    } catch (const std::exception& error) {
        failed = error.what();
    }
    if (failed)
        Log::log(LogLevel::error, [&] { return "Sync: could not post the stuck-sync notification: " + *failed; });
}

// ---- Buttons ---------------------------------------------------------------------------------

Task<void> SyncCoordinator::syncNow() {
    auto pumping = pump(true);
    co_await std::move(pumping);
}

Task<void> SyncCoordinator::resetIfPaused(bool forAccount) {
    auto self = shared_from_this();
    co_await on(executor());
    if (const std::shared_ptr<CloudSyncManager> held = manager_) {
        auto reading = held->currentState();
        const SyncState state = co_await std::move(reading);
        const SyncPauseReason* reason = state.pauseReason();
        const bool mends =
            reason && (forAccount ? std::holds_alternative<SyncPauseReason::AccountMismatch>(reason->value)
                                  : std::holds_alternative<SyncPauseReason::CloudDataRemoved>(reason->value));
        if (mends) {
            auto resetting = held->resetAndEnable(forAccount);
            co_await std::move(resetting);
        }
    }
    auto pumping = pump(false);
    co_await std::move(pumping);
}

Task<void> SyncCoordinator::syncWithThisAccount() {
    auto resetting = resetIfPaused(true);
    co_await std::move(resetting);
}

Task<void> SyncCoordinator::uploadEverythingAgain() {
    auto resetting = resetIfPaused(false);
    co_await std::move(resetting);
}

Task<void> SyncCoordinator::restoreFromCloud() {
    auto self = shared_from_this();
    co_await on(executor());
    if (const std::shared_ptr<CloudSyncManager> held = manager_) {
        auto restoring = held->restoreFromCloud();
        co_await std::move(restoring);
    }
    auto pumping = pump(false);
    co_await std::move(pumping);
}

Task<void> SyncCoordinator::removeCloudData() {
    auto self = shared_from_this();
    co_await on(executor());
    std::shared_ptr<CloudSyncManager> held = manager_;
    bool madeHere = false;
    if (!held) {
        held = makeManager();
        if (!held) throw SyncEngineError::zoneOperationFailed(kNoDatabaseMessage);
        manager_ = held;
        madeHere = true;
    }
    std::exception_ptr failure;
    try {
        auto deleting = held->deleteCloudData();
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A manager made only for the removal goes again, so that turning sync on later makes
        // one that starts; one that ran before stays.
        if (madeHere && manager_ == held) {
            manager_.reset();
            auto stopping = held->stop();
            co_await std::move(stopping);
        }
        std::rethrow_exception(failure);
    }
    stopPolling();
    if (manager_ == held) manager_.reset();
    dependencies_.settings.syncEnabled->setValue(false);
}

}  // namespace quillet
