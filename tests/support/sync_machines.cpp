#include "support/sync_machines.h"

#include <gtest/gtest.h>

#include "platform/system/bundle.h"
#include "sync/keys/device_identity.h"

namespace quillet::testing {

namespace {

// A machine's own settings domain.
class MachinePreferences final : public PreferencesHolder {
public:
    explicit MachinePreferences(std::string machine) : domain_(bundleScopedName(".sync-machine-" + machine)) {}
    std::string defaultsDomainName() const override { return domain_; }

private:
    std::string domain_;
};

}  // namespace

void SyncMachine::rebuild() {
    coordinator.reset();
    manager.reset();
    adapter.reset();
    keyStore.reset();
    facts = DeviceFacts::forDevice(device);
    database = std::make_shared<DatabaseManager>(folder, keychain);
    syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
    keyStore = std::make_shared<SyncKeyStore>(database, syncKeychain, facts);
}

std::shared_ptr<CKSyncEngineAdapter> SyncMachine::makeAdapter(std::optional<Bytes> stateData) {
    adapter =
        CKSyncEngineAdapter::make(std::move(stateData), CKContainer(CKSyncEngineAdapter::kContainerIdentifier, device));
    return adapter;
}

std::shared_ptr<CloudSyncManager> SyncMachine::makeManager(CloudSyncManager::Configuration configuration,
                                                           CloudSyncManager::EngineFactory makeEngine) {
    if (!makeEngine) {
        makeEngine = [this](std::optional<Bytes> stateData) -> Task<CloudSyncManager::Engine> {
            co_return makeAdapter(std::move(stateData));
        };
    }
    manager =
        std::make_shared<CloudSyncManager>(database, keyStore, std::move(makeEngine), std::move(configuration), facts);
    return manager;
}

std::shared_ptr<SyncCoordinator> SyncMachine::makeCoordinator(CoordinatorOptions options) {
    if (!preferences) {
        // A domain no earlier test of the process used: the defaults stay cached in memory.
        static std::atomic<int> serial{0};
        preferences = std::make_shared<MachinePreferences>(name + "-" + std::to_string(++serial));
        settings = SyncSettings::over(*preferences);
    }
    SyncCoordinator::Dependencies made;
    if (options.database) made.database = database;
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
    coordinator = std::make_shared<SyncCoordinator>(std::move(made));
    return coordinator;
}

SyncMachines::SyncMachines(sim::SimCloudService& cloud, std::string account)
    : cloud_(cloud), account_(std::move(account)) {}

SyncMachines::~SyncMachines() {
    machines_.clear();
    EXPECT_EQ(refusing_->calls(), 0) << "a call reached the process's secret store instead of a machine's";
}

SyncMachine& SyncMachines::add(const std::string& name, DeviceFacts facts) {
    auto machine = std::make_unique<SyncMachine>();
    machine->name = name;
    machine->device = cloud_.addDevice(name, account_);
    cloud_.setDeviceFacts(machine->device, std::move(facts));
    machine->folder = cloud_.folder(machine->device);
    machine->keychain = cloud_.simKeychain(machine->device);
    machine->rebuild();
    SyncMachine& added = *machine;
    machines_[name] = std::move(machine);
    return added;
}

}  // namespace quillet::testing
