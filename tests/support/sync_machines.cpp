#include "support/sync_machines.h"

#include <gtest/gtest.h>

namespace quillet::testing {

void SyncMachine::rebuild() {
    keyStore.reset();
    database = std::make_shared<DatabaseManager>(folder, keychain);
    syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
    keyStore = std::make_unique<SyncKeyStore>(database, syncKeychain, facts);
}

SyncMachines::SyncMachines(std::filesystem::path root) : root_(std::move(root)) {}

SyncMachines::~SyncMachines() {
    machines_.clear();
    EXPECT_EQ(refusing_->calls(), 0) << "a call reached the process's secret store instead of a machine's";
}

SyncMachine& SyncMachines::add(const std::string& name, DeviceFacts facts) {
    auto machine = std::make_unique<SyncMachine>();
    machine->name = name;
    machine->folder = root_ / "devices" / name;
    std::filesystem::create_directories(machine->folder);
    machine->keychain = std::make_shared<SimKeychain>(machine->folder / "keychain");
    machine->facts = std::move(facts);
    machine->rebuild();
    SyncMachine& added = *machine;
    machines_[name] = std::move(machine);
    return added;
}

void SyncMachines::copySynchronizableItems(SyncMachine& from, SyncMachine& to) {
    KeychainQuery all;
    all.service = ICloudSyncKeychain::kService;
    all.synchronizable = KeychainSynchronizable::yes;
    all.matchLimit = KeychainMatchLimit::all;
    all.returnAttributes = true;
    all.returnData = true;
    KeychainResult result;
    if (from.keychain->store().copyMatching(all, result) != errSecSuccess) return;
    for (const KeychainItem& item : result.items) {
        KeychainQuery add;
        add.service = item.service;
        add.account = item.account;
        add.synchronizable = KeychainSynchronizable::yes;
        add.accessible = item.accessible;
        add.label = item.label;
        add.data = item.data;
        add.useDataProtectionKeychain = true;
        (void)to.keychain->store().add(add);
    }
}

}  // namespace quillet::testing
