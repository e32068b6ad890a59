// SimCloudService: the one simulated cloud of a test or the demo, shared by every simulated
// machine. It keeps the accounts and the machines (each with its folder, secret store, device
// facts and preferences), signs machines in and out, and carries an account's synchronizable
// keychain items to its other signed-in machines after the account's propagation delay.
//
// Below the cloud boundary it is the store (SimCloudStore), with a layer of scripted faults per
// machine and request kind in front. The accounts' value keys are the client side's: they never
// enter the store.
//
//   sim::SimPlatform sim;
//   CloudDevice a = sim.cloud().addDevice("A", "ada");
//   sim.cloud().setPropagationDelay("ada", std::chrono::seconds(30));
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/cloud/cloud_database_service.h"
#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/clock.h"
#include "platform/property_list.h"
#include "platform/security/keychain.h"
#include "platform/security/sim_keychain.h"
#include "platform/sim/cloud/sim_cloud_store.h"
#include "platform/system/device_facts.h"

namespace quillet::sim {

class SimCloudService;

// The faults of the cloud, scripted per machine (none: any machine) and request kind, on the
// runtime's clock. Per-record errors and the other machines' doings reach the store.
class SimCloudFaults {
public:
    enum class RequestKind { fetch, send, accountStatus, userRecordID };

    explicit SimCloudFaults(SimCloudService& service) : service_(service) {}

    // The next `count` requests of the kind fail as a whole with the code.
    void throwOnNext(RequestKind kind, std::int64_t code, int count = 1, std::optional<double> retryAfterSeconds = {},
                     std::optional<CloudDevice> device = {});
    // The store commits the next send; its reply is lost and the client sees networkFailure.
    void loseNextResponse(std::optional<CloudDevice> device = {});
    // The next fetched batch of a zone comes twice.
    void duplicateNextFetchBatch(std::optional<CloudDevice> device = {});
    // Every later save (delete) of a record so named fails with the code, count times
    // (negative: always).
    void failSave(std::string recordName, std::int64_t code, int count = -1);
    void failSave(SimCloudStore::Predicate predicate, std::int64_t code, int count = -1);
    void failDelete(std::string recordName, std::int64_t code, int count = -1);
    // Saves and deletes of the zone so named fail with the code, count times.
    void failZone(std::string zoneName, std::int64_t code, int count = 1);

    // As another machine of the account would. An encrypted-data reset also replaces the
    // account's value key.
    void deleteZone(const std::string& account, const std::string& zoneName, cloud::ZoneDeletionReason reason);
    void expireTokens(const std::string& account, const std::string& zoneName);
    void setQuota(const std::string& account, std::int64_t bytes);

    void signOut(const CloudDevice& device);
    void signIn(const CloudDevice& device, const std::string& account);
    void switchAccount(const CloudDevice& device, const std::string& account);
    // What the machine's account status answers (none: as its sign-in says); a status other
    // than available fails its other requests.
    void setAccountStatus(const CloudDevice& device, std::optional<std::int64_t> status);

    void setPropagationDelay(const std::string& account, std::optional<Duration> delay);
    void dropSynchronizableItem(const std::string& account, const std::string& itemAccount);

private:
    friend class SimCloudService;
    struct Scripted {
        RequestKind kind;
        std::int64_t code;
        int remaining;
        std::optional<double> retryAfterSeconds;
        std::optional<std::string> device;
    };
    SimCloudService& service_;
    std::vector<Scripted> throws_;
    std::vector<std::optional<std::string>> loseResponses_;
    std::vector<std::optional<std::string>> duplicateBatches_;
    std::map<std::string, std::int64_t> accountStatuses_;
};

class SimCloudService final : public DeviceKeychains,
                              public OtherMachinesBackend,
                              public CloudDatabaseService,
                              public CloudAccountKeys,
                              public std::enable_shared_from_this<SimCloudService> {
public:
    // Machines keep their folders under home/devices/<name>/.
    explicit SimCloudService(std::filesystem::path home);

    SimCloudOptions& options() { return options_; }
    SimCloudFaults& faults() { return faults_; }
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

    // Signing in writes the machine's accounts domain with the cloud keychain on, brings it the
    // account's synchronizable items after the delay and carries its own (those written while it
    // was signed out among them) to the account's other machines; signing out removes the domain.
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

    // ---- The store ----
    // The account's zones, by name.
    std::vector<std::string> zoneNames(const std::string& account) const;
    // Every string and byte string the store holds (records, histories, tokens, zone and account
    // tables) and the replies kept for lost responses.
    void forEachStoredBytes(const std::function<void(std::span<const std::uint8_t>)>& visit) const;
    // Reads of the store itself, under the service's lock.
    template <class F>
    auto withStore(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const SimCloudStore&>(store_));
    }

    // DeviceKeychains, OtherMachinesBackend
    std::shared_ptr<Keychain> keychain(const CloudDevice& device) override;
    std::optional<DeviceFacts> deviceFacts(const CloudDevice& device) override;
    std::optional<std::filesystem::path> defaultsFolder(const CloudDevice& device) override;
    // CloudDatabaseService, CloudAccountKeys
    cloud::CloudReply perform(const cloud::CloudRequest& request) override;
    Duration latency() const override { return options_.latency; }
    std::optional<SymmetricKey> valueKey(const CloudDevice& device) override;

private:
    struct Machine {
        std::filesystem::path folder;
        std::shared_ptr<SimKeychain> keychain;
        DeviceFacts facts;
        std::optional<std::string> account;
    };
    struct Account {
        std::string userRecordName;
        std::optional<SymmetricKey> valueKey;
        std::optional<Duration> propagationDelay = Duration::zero();
        std::set<std::string> droppedItems;
    };

    Account& accountNamed(const std::string& name);           // under mutex_
    const Machine& machine(const CloudDevice& device) const;  // under mutex_
    // Schedules the items' arrival on every other machine signed in to the account.
    void replicate(const std::string& fromDevice, const std::vector<KeychainItem>& items);
    void deliver(const std::string& toDevice, const std::string& account, const std::vector<KeychainItem>& items);

    friend class SimCloudFaults;
    cloud::CloudReply performLocked(const cloud::CloudRequest& request);

    std::filesystem::path home_;
    SimCloudOptions options_;
    SimCloudFaults faults_{*this};
    mutable std::mutex mutex_;
    SimCloudStore store_{options_};
    std::vector<Bytes> lostReplies_;
    std::map<std::string, cloud::CloudReply> duplicates_;
    std::map<std::string, Machine> machines_;
    std::map<std::string, Account> accounts_;
    // The keychain services whose synchronizable items were ever written, for sign-in.
    std::set<std::string> services_;
};

}  // namespace quillet::sim
