/*
 * Builds simulated machines for the sync tests and tears them down. Adding a machine to the set
 * binds it to a device of the simulated cloud, then rebuild() makes its database and key store;
 * adapters, managers and coordinators come later, from the make methods. Each maker keeps the
 * newest object in a shared pointer and also records a weak one in the made lists. kill() uses
 * those lists twice: to find the executors it must stop, and to prove afterwards that nothing
 * survived. It needs the manual runtime and leaves what rebuild() needs to start again.
 */
#include "support/sync_machines.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"
#include "platform/system/bundle.h"
#include "sync/keys/device_identity.h"

namespace quillet::testing {

namespace {

// A machine's own settings domain.
class MachinePreferences final : public PreferencesHolder {
public:
    // The machine's name is part of the domain, so two machines in one process don't read each
    // other's settings.
    explicit MachinePreferences(std::string machine) : domain_(bundleScopedName(".sync-machine-" + machine)) {}
    std::string defaultsDomainName() const override { return domain_; }

private:
    std::string domain_;
};

}  // namespace

void SyncMachine::rebuild() {
    // Users go before what they use: the coordinator, manager and adapter first, then the key
    // store. Preferences and settings are left alone, so a coordinator made later sees what the
    // earlier one stored.
    coordinator.reset();
    manager.reset();
    adapter.reset();
    keyStore.reset();
    // Facts are read again before the key store is made, since it takes them; a change made in the
    // cloud shows up only after a rebuild.
    facts = DeviceFacts::forDevice(device);
    database = std::make_shared<DatabaseManager>(folder, keychain);
    syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
    keyStore = std::make_shared<SyncKeyStore>(database, syncKeychain, facts);
    madeKeyStores.push_back(keyStore);
}

std::shared_ptr<CKSyncEngineAdapter> SyncMachine::makeAdapter(std::optional<Bytes> stateData) {
    adapter =
        CKSyncEngineAdapter::make(std::move(stateData), CKContainer(CKSyncEngineAdapter::kContainerIdentifier, device));
    madeAdapters.push_back(adapter);
    return adapter;
}

std::shared_ptr<CloudSyncManager> SyncMachine::makeManager(CloudSyncManager::Configuration configuration,
                                                           CloudSyncManager::EngineFactory makeEngine) {
    if (!makeEngine) {
        // The factory captures the machine itself, so the machine must stay at its address while a
        // manager can still call it. SyncMachines ensures this by holding each one through a
        // unique_ptr.
        makeEngine = [this](std::optional<Bytes> stateData) -> Task<CloudSyncManager::Engine> {
            co_return makeAdapter(std::move(stateData));
        };
    }
    manager =
        std::make_shared<CloudSyncManager>(database, keyStore, std::move(makeEngine), std::move(configuration), facts);
    madeManagers.push_back(manager);
    return manager;
}

std::shared_ptr<SyncCoordinator> SyncMachine::makeCoordinator(CoordinatorOptions options) {
    if (!preferences) {
        // A domain no earlier test of the process used: the defaults stay cached in memory.
        static std::atomic<int> serial{0};
        // The counter is shared by all machines of the process: a first machine "mac" gets
        // "mac-1", and a later test's "mac" gets "mac-2" or higher.
        preferences = std::make_shared<MachinePreferences>(name + "-" + std::to_string(++serial));
        settings = SyncSettings::over(*preferences);
    }
    SyncCoordinator::Dependencies made;
    if (options.database) made.database = database;
    // Reads the member when called and ignores the database passed in, so the coordinator gets the
    // key store that the test can see.
    made.makeKeyStore = [this](std::shared_ptr<DatabaseManager>) { return keyStore; };
    made.makeEngine = options.makeEngine ? options.makeEngine
                                         : [this](std::optional<Bytes> stateData) -> Task<CloudSyncManager::Engine> {
        co_return makeAdapter(std::move(stateData));
    };
    made.deviceFacts = facts;
    made.deviceName = deviceDisplayName(facts);
    made.hasEntitlement = options.entitlement;
    made.buildText = options.buildText;
    made.settings = options.sharedSettings ? SyncSettings::shared() : settings;
    made.workspaceCenter = workspaceCenter.get();
    made.notifications = notifications;
    if (!options.onMainQueue) {
        if (!queue) queue = std::make_unique<SerialExecutor>("app.quillet.test.machine-" + name);
        // The coordinator receives a bare pointer, so the queue must outlive it; kill() resets the
        // queue after the coordinator for this reason.
        made.executor = queue.get();
    }
    // Managers the coordinator makes by itself bypass makeManager(), so they are recorded here for
    // kill() to find.
    made.managerMade = [this](const std::shared_ptr<CloudSyncManager>& fresh) { madeManagers.push_back(fresh); };
    coordinator = std::make_shared<SyncCoordinator>(std::move(made));
    madeCoordinators.push_back(coordinator);
    return coordinator;
}

void SyncMachine::kill() {
    ManualRuntime* runtime = ManualRuntime::installedManual();
    if (!runtime) {
        ADD_FAILURE() << "a machine is killed on the manual runtime only";
        return;
    }
    // Held until every executor has stopped: the frames that go meanwhile release them.
    std::vector<std::shared_ptr<void>> held;
    std::vector<const Executor*> executors;
    if (queue) executors.push_back(queue.get());
    const auto reach = [&](const auto& made) {
        for (const auto& weak : made) {
            if (auto object = weak.lock()) {
                executors.push_back(&object->executor());
                // The lock is kept, because the executor pointer just stored belongs to this
                // object and must stay valid until killExecutors() returns.
                held.push_back(std::move(object));
            }
        }
    };
    reach(madeManagers);
    reach(madeAdapters);
    reach(madeKeyStores);
    runtime->killExecutors(executors);
    // These references must go before the survivors are counted, or they would keep objects alive
    // that nothing else holds.
    held.clear();

    // Taken before the reset below, since the database has no made list to look it up in.
    const std::weak_ptr<DatabaseManager> databaseGone = database;
    coordinator.reset();
    manager.reset();
    adapter.reset();
    keyStore.reset();
    syncKeychain.reset();
    database.reset();
    queue.reset();
    std::string survivors;
    // Names what is still alive, separated by commas: a coordinator and the database give
    // "coordinator, database". The list is emptied too, so a second kill() doesn't report the same
    // objects again.
    const auto note = [&survivors](auto& made, const char* what) {
        for (const auto& weak : made) {
            if (!weak.expired()) survivors += std::string(survivors.empty() ? "" : ", ") + what;
        }
        made.clear();
    };
    note(madeCoordinators, "coordinator");
    note(madeManagers, "manager");
    note(madeAdapters, "engine adapter");
    note(madeKeyStores, "key store");
    if (!databaseGone.expired()) survivors += std::string(survivors.empty() ? "" : ", ") + "database";
    if (!survivors.empty()) {
        ADD_FAILURE() << name << "'s " << survivors << " outlived the kill: something outside the machine holds them";
    }
}

SyncMachines::SyncMachines(sim::SimCloudService& cloud, std::string account)
    : cloud_(cloud), account_(std::move(account)) {}

SyncMachines::~SyncMachines() {
    // Machines go first, so that calls made during their teardown are counted by the check below.
    machines_.clear();
    EXPECT_EQ(refusing_->calls(), 0) << "a call reached the process's secret store instead of a machine's";
}

SyncMachine& SyncMachines::add(const std::string& name, DeviceFacts facts) {
    auto machine = std::make_unique<SyncMachine>();
    machine->name = name;
    machine->device = cloud_.addDevice(name, account_);
    // Must precede rebuild(), which reads the facts back from the device.
    cloud_.setDeviceFacts(machine->device, std::move(facts));
    machine->folder = cloud_.folder(machine->device);
    machine->keychain = cloud_.simKeychain(machine->device);
    machine->rebuild();
    SyncMachine& added = *machine;
    // A name already in use replaces the earlier machine, which is destroyed here. The reference
    // returned stays valid through the move, as the machine itself doesn't change its address.
    machines_[name] = std::move(machine);
    return added;
}

}  // namespace quillet::testing
