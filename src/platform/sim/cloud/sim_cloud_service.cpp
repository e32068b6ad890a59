#include "platform/sim/cloud/sim_cloud_service.h"

#include <cstdint>
#include <stdexcept>

#include "foundation/codecs/hex.h"
#include "platform/concurrency/executor.h"
#include "platform/system/files.h"

namespace quillet::sim {

namespace {

// FNV-1a over the name, four ways salted: a stable record name per account, no randomness.
std::string recordNameFor(const std::string& account) {
    Bytes digest;
    for (std::uint64_t salt = 0; salt < 2; ++salt) {
        std::uint64_t hash = 1469598103934665603ull ^ salt;
        for (unsigned char c : account) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        for (int i = 0; i < 8; ++i) digest.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
    }
    return "_" + hexString(digest);
}

std::vector<KeychainItem> synchronizableItems(FileKeychain& store, const std::set<std::string>& services) {
    std::vector<KeychainItem> items;
    for (const std::string& service : services) {
        KeychainQuery all;
        all.service = service;
        all.synchronizable = KeychainSynchronizable::yes;
        all.matchLimit = KeychainMatchLimit::all;
        all.returnAttributes = true;
        all.returnData = true;
        KeychainResult result;
        if (store.copyMatching(all, result) != errSecSuccess) continue;
        for (KeychainItem& item : result.items) items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

SimCloudService::SimCloudService(std::filesystem::path home) : home_(std::move(home)) {}

SimCloudService::~SimCloudService() {
    std::lock_guard lock(mutex_);
    for (auto& [name, machine] : machines_) machine.keychain->setSynchronizableWriteHandler(nullptr);
}

SimCloudService::Account& SimCloudService::accountNamed(const std::string& name) {
    auto [it, made] = accounts_.try_emplace(name);
    if (made) it->second.userRecordName = recordNameFor(name);
    return it->second;
}

const SimCloudService::Machine& SimCloudService::machine(const CloudDevice& device) const {
    auto it = machines_.find(device.name());
    if (it == machines_.end()) throw std::invalid_argument("no simulated machine " + device.name());
    return it->second;
}

std::string SimCloudService::userRecordName(const std::string& account) {
    std::lock_guard lock(mutex_);
    return accountNamed(account).userRecordName;
}

CloudDevice SimCloudService::addDevice(const std::string& name, std::optional<std::string> account) {
    if (name.empty() || name.find('/') != std::string::npos) throw std::invalid_argument("bad machine name");
    const CloudDevice device = CloudDevice::named(name);
    {
        std::lock_guard lock(mutex_);
        if (machines_.contains(name)) throw std::invalid_argument("machine " + name + " exists");
        Machine machine;
        machine.folder = home_ / "devices" / name;
        std::filesystem::create_directories(machine.folder);
        machine.keychain = std::make_shared<SimKeychain>(machine.folder / "keychain");
        machine.facts = DeviceFacts{"SIM-" + name, "Mac14,2", name, name, name};
        std::weak_ptr<SimCloudService> weak = weak_from_this();
        machine.keychain->setSynchronizableWriteHandler([weak, name](const std::vector<KeychainItem>& items) {
            if (auto service = weak.lock()) service->replicate(name, items);
        });
        machines_.emplace(name, std::move(machine));
    }
    if (account) signIn(device, *account);
    return device;
}

std::vector<CloudDevice> SimCloudService::devices() const {
    std::lock_guard lock(mutex_);
    std::vector<CloudDevice> devices;
    for (const auto& [name, machine] : machines_) devices.push_back(CloudDevice::named(name));
    return devices;
}

std::filesystem::path SimCloudService::folder(const CloudDevice& device) const {
    std::lock_guard lock(mutex_);
    return machine(device).folder;
}

std::shared_ptr<SimKeychain> SimCloudService::simKeychain(const CloudDevice& device) const {
    std::lock_guard lock(mutex_);
    return machine(device).keychain;
}

void SimCloudService::setDeviceFacts(const CloudDevice& device, DeviceFacts facts) {
    std::lock_guard lock(mutex_);
    const_cast<Machine&>(machine(device)).facts = std::move(facts);
}

void SimCloudService::signIn(const CloudDevice& device, const std::string& account) {
    std::vector<std::pair<std::string, std::vector<KeychainItem>>> arriving;
    {
        std::lock_guard lock(mutex_);
        Machine& target = const_cast<Machine&>(machine(device));
        accountNamed(account);
        target.account = account;
        for (auto& [name, other] : machines_) {
            if (name == device.name() || other.account != account) continue;
            arriving.emplace_back(name, synchronizableItems(other.keychain->store(), services_));
        }
    }
    setAccountsDomain(device, accountsDomain(true));
    for (const auto& [from, items] : arriving) {
        if (!items.empty()) deliver(device.name(), account, items);
    }
}

void SimCloudService::signOut(const CloudDevice& device) {
    {
        std::lock_guard lock(mutex_);
        const_cast<Machine&>(machine(device)).account.reset();
    }
    setAccountsDomain(device, std::nullopt);
}

std::optional<std::string> SimCloudService::signedInAccount(const CloudDevice& device) const {
    std::lock_guard lock(mutex_);
    return machine(device).account;
}

PropertyList::Dictionary SimCloudService::accountsDomain(bool keychainOn) {
    PropertyList::Dictionary service{{"Name", PropertyList("KEYCHAIN_SYNC")}, {"Enabled", PropertyList(keychainOn)}};
    PropertyList::Dictionary account{{"LoggedIn", PropertyList(true)},
                                     {"Services", PropertyList(PropertyList::Array{PropertyList(service)})}};
    return {{"Accounts", PropertyList(PropertyList::Array{PropertyList(account)})}};
}

void SimCloudService::setAccountsDomain(const CloudDevice& device,
                                        const std::optional<PropertyList::Dictionary>& domain) {
    const std::filesystem::path file = *defaultsFolder(device) / (std::string(kAccountsDomain) + ".plist");
    if (!domain) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::filesystem::create_directories(file.parent_path());
    if (atomicWrite(file, PropertyListSerialization::data(PropertyList(*domain)))) {
        throw std::runtime_error("cannot write a simulated machine's accounts domain");
    }
}

void SimCloudService::setPropagationDelay(const std::string& account, std::optional<Duration> delay) {
    std::lock_guard lock(mutex_);
    accountNamed(account).propagationDelay = delay;
}

void SimCloudService::dropSynchronizableItem(const std::string& account, const std::string& itemAccount) {
    std::lock_guard lock(mutex_);
    accountNamed(account).droppedItems.insert(itemAccount);
}

void SimCloudService::replicate(const std::string& fromDevice, const std::vector<KeychainItem>& items) {
    std::vector<std::string> targets;
    std::string account;
    {
        std::lock_guard lock(mutex_);
        for (const KeychainItem& item : items) services_.insert(item.service);
        auto from = machines_.find(fromDevice);
        if (from == machines_.end() || !from->second.account) return;
        account = *from->second.account;
        for (const auto& [name, other] : machines_) {
            if (name != fromDevice && other.account == account) targets.push_back(name);
        }
    }
    for (const std::string& target : targets) deliver(target, account, items);
}

void SimCloudService::deliver(const std::string& toDevice, const std::string& account,
                              const std::vector<KeychainItem>& items) {
    std::optional<Duration> delay;
    std::vector<KeychainItem> carried;
    {
        std::lock_guard lock(mutex_);
        Account& state = accountNamed(account);
        delay = state.propagationDelay;
        for (const KeychainItem& item : items) {
            if (!state.droppedItems.contains(item.account)) carried.push_back(item);
        }
    }
    if (!delay || carried.empty()) return;
    std::weak_ptr<SimCloudService> weak = weak_from_this();
    mainQueue().enqueueAfter(*delay, [weak, toDevice, account, carried] {
        auto service = weak.lock();
        if (!service) return;
        std::shared_ptr<SimKeychain> keychain;
        {
            std::lock_guard lock(service->mutex_);
            auto it = service->machines_.find(toDevice);
            // A machine that signed out or moved to another account meanwhile gets nothing.
            if (it == service->machines_.end() || it->second.account != account) return;
            keychain = it->second.keychain;
        }
        for (const KeychainItem& item : carried) {
            KeychainQuery add;
            add.service = item.service;
            add.account = item.account;
            add.synchronizable = KeychainSynchronizable::yes;
            add.accessible = item.accessible;
            add.label = item.label;
            add.data = item.data;
            if (keychain->store().add(add) != errSecDuplicateItem) continue;
            KeychainQuery existing = add;
            existing.data.reset();
            existing.accessible.reset();
            existing.label.reset();
            KeychainAttributes attributes;
            attributes.data = item.data;
            attributes.label = item.label;
            (void)keychain->store().update(existing, attributes);
        }
    });
}

std::shared_ptr<Keychain> SimCloudService::keychain(const CloudDevice& device) {
    std::lock_guard lock(mutex_);
    auto it = machines_.find(device.name());
    return it == machines_.end() ? nullptr : it->second.keychain;
}

std::optional<DeviceFacts> SimCloudService::deviceFacts(const CloudDevice& device) {
    std::lock_guard lock(mutex_);
    auto it = machines_.find(device.name());
    if (it == machines_.end()) return std::nullopt;
    return it->second.facts;
}

std::optional<std::filesystem::path> SimCloudService::defaultsFolder(const CloudDevice& device) {
    std::lock_guard lock(mutex_);
    auto it = machines_.find(device.name());
    if (it == machines_.end()) return std::nullopt;
    return it->second.folder / "defaults";
}

}  // namespace quillet::sim
