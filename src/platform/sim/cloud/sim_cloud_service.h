// SimCloudService: the one simulated cloud of a test or the demo, shared by every simulated
// machine. It keeps the accounts and the machines (each with its folder, secret store, device
// facts and preferences), signs machines in and out, and carries an account's synchronizable
// keychain items to its other signed-in machines after the account's propagation delay.
//
//   sim::SimPlatform sim;
//   CloudDevice a = sim.cloud().addDevice("A", "ada");
//   sim.cloud().setPropagationDelay("ada", std::chrono::seconds(30));
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/clock.h"
#include "platform/property_list.h"
#include "platform/security/keychain.h"
#include "platform/security/sim_keychain.h"
#include "platform/system/device_facts.h"

namespace quillet::sim {

class SimCloudService final : public DeviceKeychains,
                              public OtherMachinesBackend,
                              public std::enable_shared_from_this<SimCloudService> {
public:
    // Machines keep their folders under home/devices/<name>/.
    explicit SimCloudService(std::filesystem::path home);
    ~SimCloudService() override;
    SimCloudService(const SimCloudService&) = delete;
    SimCloudService& operator=(const SimCloudService&) = delete;

    // ---- Accounts ----
    // The account's user record name ("_" and 32 hex digits, fixed by the account's name); the
    // account is made on first use.
    std::string userRecordName(const std::string& account);

    // ---- Machines ----
    // A new machine, signed in to the account when one is given. Its facts start as a plain
    // machine's of that name; setDeviceFacts changes them.
    CloudDevice addDevice(const std::string& name, std::optional<std::string> account);
    std::vector<CloudDevice> devices() const;
    std::filesystem::path folder(const CloudDevice& device) const;
    std::shared_ptr<SimKeychain> simKeychain(const CloudDevice& device) const;
    void setDeviceFacts(const CloudDevice& device, DeviceFacts facts);

    // Signing in writes the machine's accounts domain with the cloud keychain on, and brings it
    // the account's synchronizable items after the delay; signing out removes the domain.
    void signIn(const CloudDevice& device, const std::string& account);
    void signOut(const CloudDevice& device);
    std::optional<std::string> signedInAccount(const CloudDevice& device) const;

    // The system's accounts domain as the probe reads it on that machine; none removes it.
    static constexpr const char* kAccountsDomain = "MobileMeAccounts";
    void setAccountsDomain(const CloudDevice& device, const std::optional<PropertyList::Dictionary>& domain);
    // The shape written at sign-in: one signed-in account with the keychain service on or off.
    static PropertyList::Dictionary accountsDomain(bool keychainOn);

    // ---- Keychain replication ----
    // How long an item takes to reach the account's other machines (none: it never does).
    // Default: no delay, so an item arrives at the next turn of the runtime.
    void setPropagationDelay(const std::string& account, std::optional<Duration> delay);
    // The item of that keychain account never reaches another machine of the account.
    void dropSynchronizableItem(const std::string& account, const std::string& itemAccount);

    // DeviceKeychains, OtherMachinesBackend
    std::shared_ptr<Keychain> keychain(const CloudDevice& device) override;
    std::optional<DeviceFacts> deviceFacts(const CloudDevice& device) override;
    std::optional<std::filesystem::path> defaultsFolder(const CloudDevice& device) override;

private:
    struct Machine {
        std::filesystem::path folder;
        std::shared_ptr<SimKeychain> keychain;
        DeviceFacts facts;
        std::optional<std::string> account;
    };
    struct Account {
        std::string userRecordName;
        std::optional<Duration> propagationDelay = Duration::zero();
        std::set<std::string> droppedItems;
    };

    Account& accountNamed(const std::string& name);           // under mutex_
    const Machine& machine(const CloudDevice& device) const;  // under mutex_
    // Schedules the items' arrival on every other machine signed in to the account.
    void replicate(const std::string& fromDevice, const std::vector<KeychainItem>& items);
    void deliver(const std::string& toDevice, const std::string& account, const std::vector<KeychainItem>& items);

    std::filesystem::path home_;
    mutable std::mutex mutex_;
    std::map<std::string, Machine> machines_;
    std::map<std::string, Account> accounts_;
    // The keychain services whose synchronizable items were ever written, for sign-in.
    std::set<std::string> services_;
};

}  // namespace quillet::sim
