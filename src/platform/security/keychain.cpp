#include "platform/security/keychain.h"

#include <mutex>

#include "platform/security/file_keychain.h"

namespace quillet {

namespace {

std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keychain>& installedBackend() {
    static std::shared_ptr<Keychain> backend;
    return backend;
}

}  // namespace

bool isKnownAccessibility(const std::string& accessible) {
    for (const char* known : {kSecAttrAccessibleWhenUnlocked, kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                              kSecAttrAccessibleAfterFirstUnlock, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}) {
        if (accessible == known) return true;
    }
    return false;
}

std::shared_ptr<Keychain> Keychain::defaultKeychain() {
    static const std::shared_ptr<Keychain> fileKeychain = std::make_shared<FileKeychain>();
    std::lock_guard lock(backendMutex());
    if (auto& backend = installedBackend()) return backend;
    return fileKeychain;
}

std::shared_ptr<Keychain> Keychain::install(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(backendMutex());
    std::shared_ptr<Keychain> previous = std::move(installedBackend());
    installedBackend() = std::move(keychain);
    return previous;
}

OSStatus SecItemCopyMatching(const KeychainQuery& query, KeychainResult& result) {
    return Keychain::defaultKeychain()->copyMatching(query, result);
}

OSStatus SecItemAdd(const KeychainQuery& query) { return Keychain::defaultKeychain()->add(query); }

OSStatus SecItemUpdate(const KeychainQuery& query, const KeychainAttributes& attributesToUpdate) {
    return Keychain::defaultKeychain()->update(query, attributesToUpdate);
}

OSStatus SecItemDelete(const KeychainQuery& query) { return Keychain::defaultKeychain()->remove(query); }

}  // namespace quillet
