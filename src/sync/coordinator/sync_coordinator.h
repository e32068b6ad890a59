// SyncCoordinator: the sync's front on the main thread, behind CloudSyncCoordinator. It follows
// the sync-enabled setting, owns the sync manager while sync is on, pumps it on a timer and on
// wake, repeats push-only cycles while a backlog remains, remembers which pause reason it saw
// first and when, and runs the settings' buttons and the restore command.
//
// Everything it needs is given, so that each simulated machine of a test has a coordinator of
// its own; makeShared() is the production wiring. Every manager call is awaited on the
// manager's executor; the coordinator's own state is touched on the main queue only (or on the
// executor a test machine gives it in its place).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/observer_list.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/timer.h"
#include "platform/system/device_facts.h"
#include "platform/system/user_notifications.h"
#include "preferences/urlcommands/url_command_services.h"
#include "sync/cloud_sync_coordinator.h"
#include "sync/coordinator/sync_settings.h"
#include "sync/manager/cloud_sync_manager.h"

namespace quillet {

class DatabaseManager;
class NSNotificationCenter;
class SyncKeyStore;

class SyncCoordinator final : public CloudSyncCoordinator,
                              public CloudRestoreService,
                              public std::enable_shared_from_this<SyncCoordinator> {
public:
    struct Dependencies {
        // None: sync cannot run and the removal throws.
        std::shared_ptr<DatabaseManager> database;
        // Without a database: asked once by start() (the shared one opens there at the latest).
        std::function<std::shared_ptr<DatabaseManager>()> openDatabase;
        // A new key store over the database for each manager.
        std::function<std::shared_ptr<SyncKeyStore>(std::shared_ptr<DatabaseManager>)> makeKeyStore;
        CloudSyncManager::EngineFactory makeEngine;
        DeviceFacts deviceFacts;
        std::string deviceName;
        bool hasEntitlement = false;
        // "CFBundleVersion" as the bundle holds it.
        std::optional<std::string> buildText;
        SyncSettings settings;
        // Where the did-wake notification is posted; none: no wake observer.
        NSNotificationCenter* workspaceCenter = nullptr;
        // Where the stuck-sync notice goes; none: the current centre.
        std::shared_ptr<UNUserNotificationCenter> notifications;
        // Where the coordinator's own work, its timer and its observers run; none: the main
        // queue. A simulated machine gives one of its own, so that killing the machine stops
        // that work with it.
        const Executor* executor = nullptr;
        // Told of each manager made, before it starts.
        std::function<void(const std::shared_ptr<CloudSyncManager>&)> managerMade;
    };

    // The entitlement that lets the process use the cloud container.
    static constexpr const char* kContainerEntitlement = "com.apple.developer.icloud-container-identifiers";
    // One request runs at most this many push-only cycles after its full one.
    static constexpr int kMaxPushOnlyCycles = 100;
    static constexpr const char* kNoDatabaseMessage = "no database is available";

    explicit SyncCoordinator(Dependencies dependencies);
    ~SyncCoordinator() override;

    // The process's coordinator over the shared database, key store, settings and workspace.
    static std::shared_ptr<SyncCoordinator> makeShared();

    // A build text as the update check reads it: an optional sign and digits only, within 64
    // bits; anything else is build 0.
    static std::int64_t buildNumber(const std::optional<std::string>& text);

    // ---- CloudSyncCoordinator, CloudRestoreService -------------------------------------------

    void start() override;
    void requestPump(bool flushLocalChanges) override;
    Task<void> refreshPauseReason() override;
    std::optional<SyncPauseReason> visiblePauseReason() const override;
    bool hasCloudKitEntitlement() const override { return dependencies_.hasEntitlement; }
    bool syncEnabled() const override;
    void setSyncEnabled(bool enabled) override;
    std::shared_ptr<CloudSyncStatusSource> manager() const override { return manager_; }
    Task<void> syncNow() override;
    Task<void> syncWithThisAccount() override;
    Task<void> uploadEverythingAgain() override;
    Task<void> restoreFromCloud() override;
    Task<void> removeCloudData() override;

    // The request itself: resume, the cycles, the pause reason, the stuck check.
    Task<void> pump(bool flush);
    // On the global executor: asks for permission when none was decided, then adds the notice.
    // Never throws; a failed add is logged once.
    static Task<void> postStuckSyncNotification(std::shared_ptr<UNUserNotificationCenter> center, std::string title,
                                                std::string body);

    // ---- Read by tests on the main queue -----------------------------------------------------

    const std::shared_ptr<CloudSyncManager>& syncManager() const { return manager_; }
    const std::shared_ptr<Timer>& pollTimer() const { return pollTimer_; }
    bool observesWake() const { return wakeObserver_.has_value(); }
    const std::optional<SyncPauseReason>& pauseReason() const { return pauseReason_; }
    const std::optional<Date>& pauseReasonFirstSeen() const { return pauseReasonFirstSeen_; }
    const SyncSettings& settings() const { return dependencies_.settings; }

private:
    Task<void> applyEnabled(bool enabled);
    std::shared_ptr<CloudSyncManager> makeManager();
    Task<void> handleAppUpdate(std::shared_ptr<CloudSyncManager> manager);
    // The account buttons: a reset only in the pause they mend, then a pump in every case.
    Task<void> resetIfPaused(bool forAccount);
    Task<void> checkStuckSync();
    void startPolling();
    void stopPolling();
    // The main queue, or the executor given.
    const Executor& executor() const;
    // Starts `work` as a task on the executor holding the coordinator weakly.
    void spawnHere(std::function<Task<void>(SyncCoordinator&)> work);

    Dependencies dependencies_;
    std::shared_ptr<CloudSyncManager> manager_;
    std::shared_ptr<Timer> pollTimer_;
    std::shared_ptr<PreferenceObserverToken> enabledObserverToken_;
    std::shared_ptr<PreferenceObserverToken> screenTextObserverToken_;
    std::optional<ObserverToken> wakeObserver_;
    std::optional<SyncPauseReason> pauseReason_;
    std::optional<Date> pauseReasonFirstSeen_;
};

}  // namespace quillet
