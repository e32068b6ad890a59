// A simulated machine's secret store: its FileKeychain in the machine's folder, so its items
// outlive a rebuild of its objects, with statuses scripted per operation and account
// (errSecInteractionNotAllowed, errSecMissingEntitlement, errSecIO...). A scripted call does
// not reach the file. A handler hears of every synchronizable item an add or update stored, so
// the simulated cloud can carry it to the account's other machines.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/security/file_keychain.h"
#include "platform/security/keychain.h"

namespace quillet {

class SimKeychain final : public Keychain {
public:
    enum class Operation { copyMatching, add, update, remove };

    explicit SimKeychain(std::filesystem::path folder);

    // Every later call of the operation on the account (none: every account, and queries
    // without one) answers the status until cleared.
    void setStatus(Operation operation, std::optional<std::string> account, OSStatus status);
    void clearStatuses();
    // Calls of each operation, scripted or not.
    int callCount(Operation operation) const;

    // Called after the call, outside every lock, with the items as they are stored now.
    using SynchronizableWriteHandler = std::function<void(const std::vector<KeychainItem>&)>;
    void setSynchronizableWriteHandler(SynchronizableWriteHandler handler);

    // The file beneath, unscripted and unheard: what another machine's replication writes.
    FileKeychain& store() { return store_; }

    OSStatus copyMatching(const KeychainQuery& query, KeychainResult& result) override;
    OSStatus add(const KeychainQuery& query) override;
    OSStatus update(const KeychainQuery& query, const KeychainAttributes& attributes) override;
    OSStatus remove(const KeychainQuery& query) override;

private:
    // The scripted status of a call, counting it.
    std::optional<OSStatus> scripted(Operation operation, const std::optional<std::string>& account);
    // The synchronizable items of the query's service and the account (none: any), to the handler.
    void reportSynchronizable(const KeychainQuery& query, std::optional<std::string> account);

    FileKeychain store_;
    mutable std::mutex mutex_;
    std::map<std::pair<Operation, std::optional<std::string>>, OSStatus> statuses_;
    std::map<Operation, int> calls_;
    SynchronizableWriteHandler synchronizableWrites_;
};

}  // namespace quillet
