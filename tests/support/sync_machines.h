// Several simulated machines in one process for the sync's tests: each a machine of the simulated
// cloud, with its own folder, secret store, device facts, database and key store, all on the
// test's one runtime and clock.
// While they live, the process's default secret store refuses and counts every call, and the
// test fails when any call reached it: the sync takes no shared instance.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/executor.h"
#include "platform/security/keychain.h"
#include "platform/security/sim_keychain.h"
#include "platform/sim/cloud/sim_cloud_service.h"
#include "platform/system/device_facts.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/preferences_holder.h"
#include "storage/database_manager.h"
#include "sync/coordinator/sync_coordinator.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/keys/sync_key_store.h"
#include "sync/keys/sync_keychain.h"
#include "sync/manager/cloud_sync_manager.h"

namespace quillet::testing {

// A secret store that answers errSecMissingEntitlement to everything and counts.
class RefusingKeychain final : public Keychain {
public:
    OSStatus copyMatching(const KeychainQuery&, KeychainResult&) override { return refuse(); }
    OSStatus add(const KeychainQuery&) override { return refuse(); }
    OSStatus update(const KeychainQuery&, const KeychainAttributes&) override { return refuse(); }
    OSStatus remove(const KeychainQuery&) override { return refuse(); }
    int calls() const { return calls_.load(); }

private:
    OSStatus refuse() {
        ++calls_;
        return errSecMissingEntitlement;
    }
    std::atomic<int> calls_{0};
};

struct SyncMachine {
    std::string name;
    CloudDevice device = CloudDevice::current();
    std::filesystem::path folder;  // QUILLET_HOME/devices/<name>
    std::shared_ptr<SimKeychain> keychain;
    DeviceFacts facts;
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<ICloudSyncKeychain> syncKeychain;
    std::shared_ptr<SyncKeyStore> keyStore;
    // The machine's engine adapter, speaking to the cloud as this machine; none until made.
    std::shared_ptr<CKSyncEngineAdapter> adapter;
    // The machine's sync manager; none until made.
    std::shared_ptr<CloudSyncManager> manager;
    // The machine's settings store (a domain of its own, kept across rebuilds, never shared with
    // another test), its settings,
    // its workspace's notification centre and its coordinator; none until made.
    std::shared_ptr<PreferencesHolder> preferences;
    SyncSettings settings;
    std::unique_ptr<NSNotificationCenter> workspaceCenter = std::make_unique<NSNotificationCenter>();
    std::shared_ptr<SyncCoordinator> coordinator;
    std::shared_ptr<ScriptedUserNotificationCenter> notifications = std::make_shared<ScriptedUserNotificationCenter>();

    struct CoordinatorOptions {
        bool entitlement = true;
        std::optional<std::string> buildText = std::string("1");
        // The process's shared observers instead of the machine's own (the settings panes'
        // tests drive one machine through the real settings).
        bool sharedSettings = false;
        bool database = true;
        // Engines other than the machine's adapters.
        CloudSyncManager::EngineFactory makeEngine;
        // On the main queue, as the application's coordinator, instead of the machine's own
        // executor; kill() then cannot stop the coordinator's work.
        bool onMainQueue = false;
    };
    // A coordinator over the machine's database, key store, facts, settings and centre; its
    // engines are the machine's adapters. Not started.
    std::shared_ptr<SyncCoordinator> makeCoordinator(CoordinatorOptions options);
    std::shared_ptr<SyncCoordinator> makeCoordinator() { return makeCoordinator(CoordinatorOptions{}); }

    // A new adapter from the stored engine state, as the manager's factory makes one.
    std::shared_ptr<CKSyncEngineAdapter> makeAdapter(std::optional<Bytes> stateData = std::nullopt);

    // A manager over the machine's database, key store and facts. Without a factory, its engines
    // are the machine's adapters, made from the stored state.
    std::shared_ptr<CloudSyncManager> makeManager(CloudSyncManager::Configuration configuration = {},
                                                  CloudSyncManager::EngineFactory makeEngine = {});

    // New objects over the same folder and keychain, with the machine's facts as they are now,
    // as after a restart; no coordinator, manager or adapter until made again.
    void rebuild();

    // The executor the machine's coordinators run on in place of the main queue; made with the
    // first coordinator (again after a kill).
    std::unique_ptr<SerialExecutor> queue;
    // Everything made for the machine, so that kill() reaches all of it.
    std::vector<std::weak_ptr<SyncCoordinator>> madeCoordinators;
    std::vector<std::weak_ptr<CloudSyncManager>> madeManagers;
    std::vector<std::weak_ptr<CKSyncEngineAdapter>> madeAdapters;
    std::vector<std::weak_ptr<SyncKeyStore>> madeKeyStores;

    // The machine dies where its tasks wait, as its process would (manual runtime only, from the
    // test body): its executors stop, every task waiting on one of them goes unrun, and its
    // coordinators, managers, adapters, key stores and database go with every task handle they
    // held. Nothing of it runs again. The folder, keychain, facts, settings domain and centres
    // stay, for rebuild(). Whatever still lives afterwards is held by something outside the
    // machine (a task of the test awaiting the machine, say): each such object fails the test.
    void kill();
};

class SyncMachines {
public:
    // Machines are signed in to the account when they are added.
    explicit SyncMachines(sim::SimCloudService& cloud, std::string account = "ada");
    ~SyncMachines();
    SyncMachines(const SyncMachines&) = delete;
    SyncMachines& operator=(const SyncMachines&) = delete;

    SyncMachine& add(const std::string& name, DeviceFacts facts);
    SyncMachine& operator[](const std::string& name) { return *machines_.at(name); }
    sim::SimCloudService& cloud() { return cloud_; }
    const std::string& account() const { return account_; }

    int defaultKeychainCalls() const { return refusing_->calls(); }

private:
    sim::SimCloudService& cloud_;
    std::string account_;
    std::shared_ptr<RefusingKeychain> refusing_ = std::make_shared<RefusingKeychain>();
    ScopedInstall<std::shared_ptr<Keychain>> defaultKeychain_{&Keychain::install, refusing_};
    std::map<std::string, std::unique_ptr<SyncMachine>> machines_;
};

}  // namespace quillet::testing
