/*
 * Puts a scripting and counting layer in front of a file-backed store. Each call first asks for a
 * scripted status and returns it without touching the file; otherwise the store answers.
 * Successful adds and updates then re-read the affected synchronizable items and pass them to the
 * handler. The mutex guards the scripts, counts and handler, and is released before the store or
 * the handler is called.
 */
#include "platform/security/sim_keychain.h"

namespace quillet {

SimKeychain::SimKeychain(std::filesystem::path folder) : store_(std::move(folder)) {}

void SimKeychain::setStatus(Operation operation, std::optional<std::string> account, OSStatus status) {
    std::lock_guard lock(mutex_);
    statuses_[{operation, std::move(account)}] = status;
}

void SimKeychain::clearStatuses() {
    std::lock_guard lock(mutex_);
    statuses_.clear();
}

int SimKeychain::callCount(Operation operation) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

std::optional<OSStatus> SimKeychain::scripted(Operation operation, const std::optional<std::string>& account) {
    std::lock_guard lock(mutex_);
    ++calls_[operation];
    // An exact account wins over the catch-all: with one status for "key.A" and another for no
    // account, an add of "key.A" gets the first and an add of "key.B" the second.
    if (auto it = statuses_.find({operation, account}); it != statuses_.end()) return it->second;
    if (auto it = statuses_.find({operation, std::nullopt}); it != statuses_.end()) return it->second;
    return std::nullopt;
}

OSStatus SimKeychain::copyMatching(const KeychainQuery& query, KeychainResult& result) {
    if (auto status = scripted(Operation::copyMatching, query.account)) return *status;
    return store_.copyMatching(query, result);
}

void SimKeychain::setSynchronizableWriteHandler(SynchronizableWriteHandler handler) {
    std::lock_guard lock(mutex_);
    synchronizableWrites_ = std::move(handler);
}

void SimKeychain::reportSynchronizable(const KeychainQuery& query, std::optional<std::string> account) {
    SynchronizableWriteHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied so that it can run unlocked; one that calls back into this
        // keychain would otherwise lock the same mutex twice.
        handler = synchronizableWrites_;
    }
    if (!handler || query.synchronizable == KeychainSynchronizable::no) return;
    KeychainQuery stored;
    stored.service = query.service;
    stored.account = std::move(account);
    // A query for any kind gets this far too, so the re-read asks for synchronizable items only
    // and keeps device-only ones out of the report.
    stored.synchronizable = KeychainSynchronizable::yes;
    stored.matchLimit = KeychainMatchLimit::all;
    stored.returnAttributes = true;
    stored.returnData = true;
    KeychainResult result;
    if (store_.copyMatching(stored, result) != errSecSuccess || result.items.empty()) return;
    handler(result.items);
}

OSStatus SimKeychain::add(const KeychainQuery& query) {
    if (auto status = scripted(Operation::add, query.account)) return *status;
    const OSStatus status = store_.add(query);
    // An item added without an account is stored under "", and passing none here would report the
    // items of every account.
    if (status == errSecSuccess) reportSynchronizable(query, query.account.value_or(""));
    return status;
}

OSStatus SimKeychain::update(const KeychainQuery& query, const KeychainAttributes& attributes) {
    if (auto status = scripted(Operation::update, query.account)) return *status;
    const OSStatus status = store_.update(query, attributes);
    if (status == errSecSuccess) reportSynchronizable(query, query.account);
    return status;
}

OSStatus SimKeychain::remove(const KeychainQuery& query) {
    if (auto status = scripted(Operation::remove, query.account)) return *status;
    return store_.remove(query);
}

}  // namespace quillet
