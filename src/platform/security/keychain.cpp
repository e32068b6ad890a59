/*
 * Routes the SecItem-style free functions to whichever backend is installed at the moment of the
 * call. Two function-local holders carry the shared state: one for this machine's store, which
 * falls back to a file keychain, and one for the stores of other machines, which has no fallback.
 * Both are built on first use, so code running during static initialization can already reach
 * them.
 */
#include "platform/security/keychain.h"

#include "foundation/installed.h"
#include "platform/cloud/cloud_device.h"
#include "platform/security/file_keychain.h"

namespace quillet {

namespace {

Installed<Keychain>& slot() {
    static Installed<Keychain> backend(std::make_shared<FileKeychain>());
    return backend;
}

Installed<DeviceKeychains>& deviceKeychains() {
    static Installed<DeviceKeychains> keychains;
    return keychains;
}

}  // namespace

bool isKnownAccessibility(const std::string& accessible) {
    for (const char* known : {kSecAttrAccessibleWhenUnlocked, kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                              kSecAttrAccessibleAfterFirstUnlock, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly}) {
        // Compares the text, not the pointer, because the left side is a std::string.
        if (accessible == known) return true;
    }
    return false;
}

std::shared_ptr<Keychain> Keychain::defaultKeychain() { return slot().get(); }

std::shared_ptr<Keychain> Keychain::install(std::shared_ptr<Keychain> keychain) {
    return slot().install(std::move(keychain));
}

std::shared_ptr<Keychain> Keychain::forDevice(const CloudDevice& device) {
    // The running machine is answered before the holder is consulted, so it resolves even when no
    // device stores are installed; another device then gets null.
    if (device.isCurrent()) return defaultKeychain();
    auto keychains = deviceKeychains().get();
    return keychains ? keychains->keychain(device) : nullptr;
}

std::shared_ptr<DeviceKeychains> DeviceKeychains::install(std::shared_ptr<DeviceKeychains> keychains) {
    return deviceKeychains().install(std::move(keychains));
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
