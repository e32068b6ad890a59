/*
 * Looks for a stored key first and generates one only when that read yields no data of an AES key
 * length. The fresh key is returned only after an add or an update reported success, so a caller
 * is not handed a key that the store refused to keep.
 */
#include "platform/security/installation_key.h"

#include "platform/security/keychain.h"
#include "platform/security/sec_random.h"

namespace quillet {

namespace {

constexpr std::size_t kGeneratedKeyLength = 32;

bool isAESKeyLength(std::size_t n) { return n == 16 || n == 24 || n == 32; }

KeychainQuery itemQuery(const InstallationKeyItem& item) {
    KeychainQuery query;
    query.service = item.service;
    query.account = item.account;
    return query;
}

}  // namespace

std::optional<Bytes> installationKey(const InstallationKeyItem& item) {
    KeychainQuery read = itemQuery(item);
    read.returnData = true;
    KeychainResult result;
    // Data of another length counts as no key: with 20 stored bytes this test fails, the add below
    // meets the duplicate, and the update overwrites them.
    if (SecItemCopyMatching(read, result) == errSecSuccess && result.data && isAESKeyLength(result.data->size())) {
        return result.data;
    }

    Bytes fresh(kGeneratedKeyLength);
    if (SecRandomCopyBytes(fresh.size(), fresh.data()) != errSecSuccess) return std::nullopt;
    KeychainQuery add = itemQuery(item);
    add.accessible = kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
    add.label = item.label;
    add.data = fresh;
    OSStatus status = SecItemAdd(add);
    if (status == errSecDuplicateItem) {
        // Another process added one meanwhile: use it when it is usable, else replace its data.
        KeychainResult again;
        if (SecItemCopyMatching(read, again) == errSecSuccess && again.data && isAESKeyLength(again.data->size())) {
            return again.data;
        }
        KeychainAttributes attributes;
        attributes.data = fresh;
        // Only the data is set, so the existing item keeps its label and accessibility.
        status = SecItemUpdate(itemQuery(item), attributes);
    }
    if (status != errSecSuccess) return std::nullopt;
    return fresh;
}

}  // namespace quillet
