/*
 * Simulates several machines sharing one cloud inside a process. A request enters through perform,
 * is matched to its machine and that machine's account, passes the scripted faults and only then
 * reaches the store. Keychain items take another path: a synchronizable write calls replicate,
 * which hands the items to deliver, which queues their arrival on the main queue. mutex_ guards
 * machines, accounts, faults and store alike; it isn't recursive, so a method leaves its own
 * locked block before calling another that locks. The service must be owned by a shared_ptr,
 * because handlers and queued arrivals hold weak pointers to it.
 */
#include "platform/sim/cloud/sim_cloud_service.h"

#include <cstdint>
#include <stdexcept>

#include "foundation/codecs/hex.h"
#include "foundation/while_alive.h"
#include "platform/cloud/ck_error.h"
#include "platform/cloud/cloud_wire.h"
#include "platform/concurrency/executor.h"
#include "platform/system/files.h"

namespace quillet::sim {

namespace {

// FNV-1a over the name, four ways salted: a stable record name per account, no randomness.
std::string recordNameFor(const std::string& account) {
    Bytes digest;
    // Each round yields 8 bytes, so two give 16, which become the 32 hex digits after the
    // underscore. The salt changes only the starting value.
    for (std::uint64_t salt = 0; salt < 2; ++salt) {
        std::uint64_t hash = 1469598103934665603ull ^ salt;
        // unsigned char keeps bytes of 0x80 and above from being sign-extended, which would alter
        // the upper bits of the hash where char is signed.
        for (unsigned char c : account) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        // Shifting takes the lowest byte first, so the digits don't depend on the host's byte
        // order.
        for (int i = 0; i < 8; ++i) digest.push_back(static_cast<std::uint8_t>(hash >> (8 * i)));
    }
    return "_" + hexString(digest);
}

// Collects what a machine has to share with its account, with one query per service. signIn calls
// it for the arriving machine and for its peers, while holding mutex_.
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
        // Any other status, such as errSecItemNotFound for a service with nothing synchronizable,
        // adds no items and lets the remaining services be read.
        if (store.copyMatching(all, result) != errSecSuccess) continue;
        for (KeychainItem& item : result.items) items.push_back(std::move(item));
    }
    return items;
}

using Kind = SimCloudFaults::RequestKind;

// Sorts a request into the kind that scripted faults are matched on. Whatever isn't named here
// falls through to fetch, so a new request type that writes needs its own check, or lost-response
// faults will pass it by.
Kind kindOf(const cloud::CloudRequest& request) {
    if (std::holds_alternative<cloud::AccountStatusRequest>(request)) return Kind::accountStatus;
    if (std::holds_alternative<cloud::UserRecordIDRequest>(request)) return Kind::userRecordID;
    if (std::holds_alternative<cloud::ModifyZonesRequest>(request) ||
        std::holds_alternative<cloud::ModifyRecordsRequest>(request)) {
        return Kind::send;
    }
    return Kind::fetch;
}

std::string deviceOf(const cloud::CloudRequest& request) {
    // The generic lambda compiles only while every alternative of the request variant has a device
    // member of the same type.
    return std::visit([](const auto& r) { return r.device; }, request);
}

cloud::CloudReply failure(CKError::Code code, std::optional<double> retryAfterSeconds = {}) {
    cloud::CloudReply reply;
    reply.error = cloud::ErrorValue{static_cast<std::int64_t>(code), {}, false, retryAfterSeconds, std::nullopt};
    return reply;
}

// Takes the first scripted entry that applies to the machine, when there is one.
bool takeFor(std::vector<std::optional<std::string>>& scripted, const std::string& device) {
    // An entry without a name fits any machine. With entries for B and then for any, a request
    // from A passes over B's, takes the second and leaves B's waiting.
    for (auto it = scripted.begin(); it != scripted.end(); ++it) {
        if (*it && **it != device) continue;
        scripted.erase(it);
        return true;
    }
    return false;
}

}  // namespace

// ---- Faults -------------------------------------------------------------------------------

void SimCloudFaults::throwOnNext(RequestKind kind, std::int64_t code, int count,
                                 std::optional<double> retryAfterSeconds, std::optional<CloudDevice> device) {
    std::lock_guard lock(service_.mutex_);
    // Only the device's name is kept, and nullopt stands for any machine. Entries are tried in the
    // order they were scripted.
    throws_.push_back({kind, code, count, retryAfterSeconds, device ? std::optional(device->name()) : std::nullopt});
}

void SimCloudFaults::loseNextResponse(std::optional<CloudDevice> device) {
    std::lock_guard lock(service_.mutex_);
    loseResponses_.push_back(device ? std::optional(device->name()) : std::nullopt);
}

void SimCloudFaults::duplicateNextFetchBatch(std::optional<CloudDevice> device) {
    std::lock_guard lock(service_.mutex_);
    duplicateBatches_.push_back(device ? std::optional(device->name()) : std::nullopt);
}

void SimCloudFaults::failSave(std::string recordName, std::int64_t code, int count) {
    // Takes no lock itself, because the overload it calls does.
    failSave([name = std::move(recordName)](const std::string& candidate) { return candidate == name; }, code, count);
}

void SimCloudFaults::failSave(SimCloudStore::Predicate predicate, std::int64_t code, int count) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.failSave(std::move(predicate), code, count);
}

void SimCloudFaults::failDelete(std::string recordName, std::int64_t code, int count) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.failDelete(
        [name = std::move(recordName)](const std::string& candidate) { return candidate == name; }, code, count);
}

void SimCloudFaults::failZone(std::string zoneName, std::int64_t code, int count) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.failZone([name = std::move(zoneName)](const std::string& candidate) { return candidate == name; },
                             code, count);
}

void SimCloudFaults::deleteZone(const std::string& account, const std::string& zoneName,
                                cloud::ZoneDeletionReason reason) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.deleteZone(account, zoneName, reason);
    // With the key gone, the next valueKey call makes a new random one. Other deletion reasons
    // keep the key.
    if (reason == cloud::ZoneDeletionReason::encryptedDataReset) service_.accountNamed(account).valueKey.reset();
}

void SimCloudFaults::expireTokens(const std::string& account, const std::string& zoneName) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.expireTokens(account, zoneName);
}

void SimCloudFaults::setQuota(const std::string& account, std::int64_t bytes) {
    std::lock_guard lock(service_.mutex_);
    service_.store_.setQuota(account, bytes);
}

void SimCloudFaults::signOut(const CloudDevice& device) { service_.signOut(device); }
void SimCloudFaults::signIn(const CloudDevice& device, const std::string& account) { service_.signIn(device, account); }

void SimCloudFaults::switchAccount(const CloudDevice& device, const std::string& account) {
    // Items still on their way for a different, earlier account are discarded on arrival, because
    // deliver compares the account again then.
    service_.signOut(device);
    service_.signIn(device, account);
}

void SimCloudFaults::setAccountStatus(const CloudDevice& device, std::optional<std::int64_t> status) {
    std::lock_guard lock(service_.mutex_);
    if (status) {
        // Held by machine name until cleared with nullopt; performLocked reads it ahead of the
        // sign-in state.
        accountStatuses_[device.name()] = *status;
    } else {
        accountStatuses_.erase(device.name());
    }
}

void SimCloudFaults::setPropagationDelay(const std::string& account, std::optional<Duration> delay) {
    service_.setPropagationDelay(account, delay);
}

void SimCloudFaults::dropSynchronizableItem(const std::string& account, const std::string& itemAccount) {
    service_.dropSynchronizableItem(account, itemAccount);
}

// ---- Service ------------------------------------------------------------------------------

SimCloudService::SimCloudService(std::filesystem::path home) : home_(std::move(home)) {}

SimCloudService::~SimCloudService() {
    std::lock_guard lock(mutex_);
    // Keychains are handed out as shared pointers and can outlive the service, so their handlers
    // are detached here.
    for (auto& [name, machine] : machines_) machine.keychain->setSynchronizableWriteHandler(nullptr);
}

// Finds the account or makes it, so a sign-in, a delay or a dropped item may be the first to
// mention a name. The record name is computed only at creation. std::map keeps references valid
// when more accounts are added, so callers can go on using the result under the lock.
SimCloudService::Account& SimCloudService::accountNamed(const std::string& name) {
    auto [it, made] = accounts_.try_emplace(name);
    if (made) it->second.userRecordName = recordNameFor(name);
    return it->second;
}

// The strict lookup: an unknown machine throws. keychain, deviceFacts and defaultsFolder search on
// their own and return an empty result instead.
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
    // The name becomes a single folder below devices, so an empty name or a slash would put the
    // machine's files elsewhere.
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
        // The handler copies the name and holds the service weakly, so a keychain doesn't keep the
        // service alive.
        machine.keychain->setSynchronizableWriteHandler(
            whileAlive(weak_from_this(), [name](SimCloudService& service, const std::vector<KeychainItem>& items) {
                service.replicate(name, items);
            }));
        machines_.emplace(name, std::move(machine));
    }
    if (account) signIn(device, *account);
    return device;
}

std::vector<CloudDevice> SimCloudService::devices() const {
    std::lock_guard lock(mutex_);
    std::vector<CloudDevice> devices;
    // The map is sorted, so machines come in name order, not in the order they were added.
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
    // machine() returns a const reference, but the map itself isn't const here, so writing through
    // the cast is well defined.
    const_cast<Machine&>(machine(device)).facts = std::move(facts);
}

// Gathers everything under the lock, then writes the accounts domain and delivers with the lock
// released. With A already in the account and B signing in, A's items are scheduled for B and B's
// own for A.
void SimCloudService::signIn(const CloudDevice& device, const std::string& account) {
    std::vector<std::pair<std::string, std::vector<KeychainItem>>> arriving;
    std::vector<std::string> others;
    std::vector<KeychainItem> own;
    {
        std::lock_guard lock(mutex_);
        Machine& target = const_cast<Machine&>(machine(device));
        // Called for its effect: it makes the account when this is its first use.
        accountNamed(account);
        // Set before the lock is released, so later writes on the account's other machines count
        // this one as a target.
        target.account = account;
        for (auto& [name, other] : machines_) {
            if (name == device.name() || other.account != account) continue;
            // services_ holds the services that replicate has seen so far; items of other services
            // aren't looked for.
            arriving.emplace_back(name, synchronizableItems(other.keychain->store(), services_));
            others.push_back(name);
        }
        // What it wrote while signed out joins the account's keychain, as a sign-in merges it.
        own = synchronizableItems(target.keychain->store(), services_);
    }
    setAccountsDomain(device, accountsDomain(true));
    for (const auto& [from, items] : arriving) {
        if (!items.empty()) deliver(device.name(), account, items);
    }
    if (own.empty()) return;
    // own was read before any arriving item was scheduled, so the others get what this machine
    // already held.
    for (const std::string& other : others) deliver(other, account, own);
}

// Clears the account and removes the domain but leaves the keychain's items, which a later signIn
// picks up as the machine's own.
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
    // Enabled is the one value that keychainOn changes; with it off, the domain still describes a
    // signed-in account.
    PropertyList::Dictionary service{{"Name", PropertyList("KEYCHAIN_SYNC")}, {"Enabled", PropertyList(keychainOn)}};
    PropertyList::Dictionary account{{"LoggedIn", PropertyList(true)},
                                     {"Services", PropertyList(PropertyList::Array{PropertyList(service)})}};
    return {{"Accounts", PropertyList(PropertyList::Array{PropertyList(account)})}};
}

void SimCloudService::setAccountsDomain(const CloudDevice& device,
                                        const std::optional<PropertyList::Dictionary>& domain) {
    // The device must be one made by addDevice, since defaultsFolder has a value only for those.
    // signIn and signOut ensure this by calling machine() first.
    const std::filesystem::path file = *defaultsFolder(device) / (std::string(kAccountsDomain) + ".plist");
    if (!domain) {
        // Given an error_code, remove doesn't throw, so clearing the domain of a machine that has
        // none does nothing.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::filesystem::create_directories(file.parent_path());
    // A result that tests true means the write failed.
    if (atomicWrite(file, PropertyListSerialization::data(PropertyList(*domain)))) {
        throw std::runtime_error("cannot write a simulated machine's accounts domain");
    }
}

void SimCloudService::setPropagationDelay(const std::string& account, std::optional<Duration> delay) {
    std::lock_guard lock(mutex_);
    // Applies to deliveries scheduled from now on; those already queued keep the delay they
    // started with.
    accountNamed(account).propagationDelay = delay;
}

void SimCloudService::dropSynchronizableItem(const std::string& account, const std::string& itemAccount) {
    std::lock_guard lock(mutex_);
    // deliver consults this set when it schedules, so arrivals already queued still land.
    accountNamed(account).droppedItems.insert(itemAccount);
}

void SimCloudService::replicate(const std::string& fromDevice, const std::vector<KeychainItem>& items) {
    std::vector<std::string> targets;
    std::string account;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the sign-in check, so that items written while signed out are found by a
        // later signIn.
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

// Settles the delay and the dropped items now, but the target's account and keychain only at
// arrival. Without a delay value nothing is sent, while a delay of zero still goes through the
// queue.
void SimCloudService::deliver(const std::string& toDevice, const std::string& account,
                              const std::vector<KeychainItem>& items) {
    std::optional<Duration> delay;
    std::vector<KeychainItem> carried;
    {
        std::lock_guard lock(mutex_);
        Account& state = accountNamed(account);
        delay = state.propagationDelay;
        for (const KeychainItem& item : items) {
            // Matched on the keychain account alone, so the item is held back whatever its
            // service.
            if (!state.droppedItems.contains(item.account)) carried.push_back(item);
        }
    }
    if (!delay || carried.empty()) return;
    mainQueue().enqueueAfter(*delay,
                             whileAlive(weak_from_this(), [toDevice, account, carried](SimCloudService& service) {
                                 std::shared_ptr<SimKeychain> keychain;
                                 {
                                     std::lock_guard lock(service.mutex_);
                                     auto it = service.machines_.find(toDevice);
                                     // A machine that signed out or moved to another account meanwhile gets nothing.
                                     if (it == service.machines_.end() || it->second.account != account) return;
                                     // Copied out so that the keychain can be written after mutex_
                                     // is released.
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
                                     // Goes to store(), beneath the SimKeychain that has the write
                                     // handler. Only a duplicate goes on to the update, which
                                     // replaces the data already there; any other status ends this
                                     // item's turn.
                                     if (keychain->store().add(add) != errSecDuplicateItem) continue;
                                     // Keeps just service, account and synchronizable, so the
                                     // existing copy is found even when its label or accessibility
                                     // differs from the arriving one.
                                     KeychainQuery existing = add;
                                     existing.data.reset();
                                     existing.accessible.reset();
                                     existing.label.reset();
                                     KeychainAttributes attributes;
                                     attributes.data = item.data;
                                     attributes.label = item.label;
                                     (void)keychain->store().update(existing, attributes);
                                 }
                             }));
}

// Holds mutex_ for the whole request, so using up a fault and committing to the store happen as
// one step, and the machines' requests run one after another.
cloud::CloudReply SimCloudService::perform(const cloud::CloudRequest& request) {
    std::lock_guard lock(mutex_);
    return performLocked(request);
}

// The order of the checks decides what a client sees: scripted failures, account status, sign-in,
// a kept duplicate, and the store last. A request answered before that point changes nothing in
// the store.
cloud::CloudReply SimCloudService::performLocked(const cloud::CloudRequest& request) {
    const std::string device = deviceOf(request);
    const Kind kind = kindOf(request);
    auto machine = machines_.find(device);
    const std::optional<std::string> account = machine == machines_.end() ? std::nullopt : machine->second.account;
    auto status = faults_.accountStatuses_.find(device);
    // A scripted status wins over the sign-in state. Without one, a signed-in machine answers 1
    // and any other, unknown names included, answers 3.
    const std::int64_t accountStatus = status != faults_.accountStatuses_.end() ? status->second : account ? 1 : 3;
    for (auto it = faults_.throws_.begin(); it != faults_.throws_.end(); ++it) {
        if (it->kind != kind || (it->device && *it->device != device)) continue;
        cloud::CloudReply thrown = failure(static_cast<CKError::Code>(it->code), it->retryAfterSeconds);
        // With a count of 2, the first match leaves 1 and the second reaches 0 and removes the
        // entry. The reply is built beforehand because it reads from the entry.
        if (--it->remaining <= 0) faults_.throws_.erase(it);
        return thrown;
    }
    // Answered ahead of the sign-in check, so a signed-out machine can still learn its status.
    if (kind == Kind::accountStatus) return cloud::CloudReply{cloud::AccountStatusReply{accountStatus}, std::nullopt};
    // Both conditions count: a scripted status of 1 on a signed-out machine still ends in
    // notAuthenticated, as there is no account to serve.
    if (accountStatus != 1 || !account) {
        return failure(accountStatus == 4 ? CKError::Code::accountTemporarilyUnavailable
                                          : CKError::Code::notAuthenticated);
    }
    if (kind == Kind::userRecordID) {
        return cloud::CloudReply{cloud::UserRecordIDReply{accountNamed(*account).userRecordName}, std::nullopt};
    }
    // Second half of a duplicated batch: the kept reply goes out once and the store isn't asked.
    if (auto kept = duplicates_.find(device);
        kept != duplicates_.end() && std::holds_alternative<cloud::ZoneChangesRequest>(request)) {
        cloud::CloudReply again = std::move(kept->second);
        duplicates_.erase(kept);
        return again;
    }
    cloud::CloudReply reply = store_.perform(*account, request);
    // takeFor comes last, so a scripted entry is used up only by a zone-changes reply without an
    // error.
    if (!reply.error && std::holds_alternative<cloud::ZoneChangesRequest>(request) &&
        takeFor(faults_.duplicateBatches_, device)) {
        // Copied before moreComing is set, so the repeat carries the store's own value. The flag
        // on the first reply tells the client to ask again, and that request gets the copy.
        duplicates_[device] = reply;
        std::get<cloud::ZoneChangesReply>(reply.body).moreComing = true;
    }
    // The store has already handled the send, so the client sees a failure for changes that may be
    // committed. The encoded reply is kept for forEachStoredBytes.
    if (kind == Kind::send && takeFor(faults_.loseResponses_, device)) {
        lostReplies_.push_back(CloudWire::encode(reply));
        return failure(CKError::Code::networkFailure);
    }
    return reply;
}

// Makes the key on first request and keeps it in the account, so its machines get the same one.
// Only the sign-in counts here; a scripted account status isn't consulted.
std::optional<SymmetricKey> SimCloudService::valueKey(const CloudDevice& device) {
    std::lock_guard lock(mutex_);
    auto machine = machines_.find(device.name());
    if (machine == machines_.end() || !machine->second.account) return std::nullopt;
    Account& account = accountNamed(*machine->second.account);
    if (!account.valueKey) account.valueKey = SymmetricKey::random();
    return account.valueKey;
}

std::vector<std::string> SimCloudService::zoneNames(const std::string& account) const {
    std::lock_guard lock(mutex_);
    // Asks the store directly and so, unlike userRecordName, adds no entry to accounts_.
    return store_.zoneNames(account);
}

// visit runs while mutex_ is held, so it must not call back into a method of this service that
// locks.
void SimCloudService::forEachStoredBytes(const std::function<void(std::span<const std::uint8_t>)>& visit) const {
    std::lock_guard lock(mutex_);
    store_.forEachStoredBytes(visit);
    for (const Bytes& reply : lostReplies_) visit(reply);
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
    // Only names the path; setAccountsDomain creates the folder when it writes there.
    return it->second.folder / "defaults";
}

}  // namespace quillet::sim
