// Several simulated machines in one process for the sync's tests: each with its own folder,
// secret store, device facts, database and key store, all on the test's one runtime and clock.
// While they live, the process's default secret store refuses and counts every call, and the
// test fails when any call reached it: the sync takes no shared instance.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "foundation/installed.h"
#include "platform/security/keychain.h"
#include "platform/security/sim_keychain.h"
#include "platform/system/device_facts.h"
#include "storage/database_manager.h"
#include "sync/keys/sync_key_store.h"
#include "sync/keys/sync_keychain.h"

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
    std::filesystem::path folder;  // <root>/devices/<name>
    std::shared_ptr<SimKeychain> keychain;
    DeviceFacts facts;
    std::shared_ptr<DatabaseManager> database;
    std::shared_ptr<ICloudSyncKeychain> syncKeychain;
    std::unique_ptr<SyncKeyStore> keyStore;

    // New objects over the same folder, keychain and facts, as after a restart.
    void rebuild();
};

class SyncMachines {
public:
    explicit SyncMachines(std::filesystem::path root);
    ~SyncMachines();
    SyncMachines(const SyncMachines&) = delete;
    SyncMachines& operator=(const SyncMachines&) = delete;

    SyncMachine& add(const std::string& name, DeviceFacts facts);
    SyncMachine& operator[](const std::string& name) { return *machines_.at(name); }

    // Copies every synchronizable item of one machine's keychain to another's, as the cloud
    // keychain carries them; device-only items stay.
    static void copySynchronizableItems(SyncMachine& from, SyncMachine& to);

    int defaultKeychainCalls() const { return refusing_->calls(); }

private:
    std::filesystem::path root_;
    std::shared_ptr<RefusingKeychain> refusing_ = std::make_shared<RefusingKeychain>();
    ScopedInstall<std::shared_ptr<Keychain>> defaultKeychain_{&Keychain::install, refusing_};
    std::map<std::string, std::unique_ptr<SyncMachine>> machines_;
};

}  // namespace quillet::testing
