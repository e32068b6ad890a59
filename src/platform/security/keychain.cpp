#include "platform/security/keychain.h"

#include "foundation/installed.h"
#include "platform/security/file_keychain.h"

namespace quillet {

namespace {

Installed<Keychain>& slot() {
    static Installed<Keychain> backend(std::make_shared<FileKeychain>());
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

std::shared_ptr<Keychain> Keychain::defaultKeychain() { return slot().get(); }

std::shared_ptr<Keychain> Keychain::install(std::shared_ptr<Keychain> keychain) {
    return slot().install(std::move(keychain));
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
