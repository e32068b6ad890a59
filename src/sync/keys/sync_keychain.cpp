#include "sync/keys/sync_keychain.h"

#include "platform/security/keychain.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

constexpr std::string_view kKeychainSyncService = "KEYCHAIN_SYNC";

KeychainQuery deviceItemQuery(std::string_view account) {
    KeychainQuery query;
    query.service = ICloudSyncKeychain::kService;
    query.account = std::string(account);
    query.synchronizable = KeychainSynchronizable::no;
    query.useDataProtectionKeychain = true;
    return query;
}

const PropertyList::Dictionary* dictionaryOf(const PropertyList& value) {
    return value.getIf<PropertyList::Dictionary>();
}

const PropertyList* member(const PropertyList::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

bool isTrue(const PropertyList* value) {
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag != nullptr && *flag;
}

}  // namespace

SyncKeychainError SyncKeychainError::unexpectedStatus(std::int32_t status) {
    return SyncKeychainError("The sync keychain item could not be used (status " + std::to_string(status) + ")",
                             status);
}

const std::string ICloudSyncKeychain::kService = bundleScopedName(".sync");

ICloudSyncKeychain::ICloudSyncKeychain(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

std::optional<Bytes> ICloudSyncKeychain::readDeviceItem(std::string_view account) {
    KeychainQuery query = deviceItemQuery(account);
    query.returnData = true;
    KeychainResult result;
    const OSStatus status = keychain_->copyMatching(query, result);
    if (status == errSecItemNotFound) return std::nullopt;
    if (status != errSecSuccess) throw SyncKeychainError::unexpectedStatus(status);
    return result.data;
}

void ICloudSyncKeychain::writeDeviceItem(const Bytes& data, std::string_view account) {
    KeychainQuery add = deviceItemQuery(account);
    add.data = data;
    add.accessible = kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly;
    const OSStatus status = keychain_->add(add);
    if (status == errSecSuccess) return;
    if (status != errSecDuplicateItem) throw SyncKeychainError::unexpectedStatus(status);
    // The item's accessibility stays as it was.
    KeychainAttributes attributes;
    attributes.data = data;
    const OSStatus updated = keychain_->update(deviceItemQuery(account), attributes);
    if (updated != errSecSuccess) throw SyncKeychainError::unexpectedStatus(updated);
}

std::map<std::string, Bytes> ICloudSyncKeychain::readAllKeys() {
    KeychainQuery query;
    query.service = kService;
    query.synchronizable = KeychainSynchronizable::any;
    query.useDataProtectionKeychain = true;
    query.matchLimit = KeychainMatchLimit::all;
    query.returnAttributes = true;
    query.returnData = true;
    KeychainResult result;
    const OSStatus status = keychain_->copyMatching(query, result);
    if (status == errSecItemNotFound) return {};
    if (status != errSecSuccess) throw SyncKeychainError::unexpectedStatus(status);
    std::map<std::string, Bytes> keys;
    for (const KeychainItem& item : result.items) {
        if (!item.account.starts_with(kKeyAccountPrefix)) continue;
        // A later item of the same key ID replaces an earlier one.
        keys[item.account.substr(kKeyAccountPrefix.size())] = item.data;
    }
    return keys;
}

void ICloudSyncKeychain::writeKey(std::string_view keyID, const Bytes& data, std::string_view label) {
    KeychainQuery add;
    add.service = kService;
    add.account = std::string(kKeyAccountPrefix).append(keyID);
    add.synchronizable = KeychainSynchronizable::yes;
    add.useDataProtectionKeychain = true;
    add.accessible = kSecAttrAccessibleAfterFirstUnlock;
    add.label = std::string(label);
    add.data = data;
    const OSStatus status = keychain_->add(add);
    if (status == errSecSuccess || status == errSecDuplicateItem) return;
    throw SyncKeychainError::unexpectedStatus(status);
}

ICloudKeychainState ICloudSyncKeychain::keychainStateForAccounts(const std::optional<PropertyList>& accounts) {
    const auto* list = accounts ? accounts->getIf<PropertyList::Array>() : nullptr;
    if (list == nullptr || list->empty()) return ICloudKeychainState::undetermined;
    for (const PropertyList& entry : *list) {
        if (dictionaryOf(entry) == nullptr) return ICloudKeychainState::undetermined;
    }
    const PropertyList::Dictionary* signedIn = nullptr;
    for (const PropertyList& entry : *list) {
        if (isTrue(member(*dictionaryOf(entry), "LoggedIn"))) {
            signedIn = dictionaryOf(entry);
            break;
        }
    }
    if (signedIn == nullptr) return ICloudKeychainState::undetermined;
    const PropertyList* services = member(*signedIn, "Services");
    const auto* serviceList = services ? services->getIf<PropertyList::Array>() : nullptr;
    if (serviceList == nullptr) return ICloudKeychainState::off;
    for (const PropertyList& service : *serviceList) {
        if (dictionaryOf(service) == nullptr) return ICloudKeychainState::off;
    }
    for (const PropertyList& service : *serviceList) {
        const PropertyList* name = member(*dictionaryOf(service), "Name");
        const auto* text = name ? name->getIf<std::string>() : nullptr;
        if (text == nullptr || *text != kKeychainSyncService) continue;
        const PropertyList* enabled = member(*dictionaryOf(service), "Enabled");
        const bool* flag = enabled ? enabled->getIf<bool>() : nullptr;
        return flag != nullptr && *flag ? ICloudKeychainState::on : ICloudKeychainState::off;
    }
    return ICloudKeychainState::off;
}

ICloudKeychainState ICloudSyncKeychain::isICloudKeychainEnabled(const CloudDevice& device) {
    auto domain = UserDefaults::suite(kAccountsDomain, device);
    if (!domain) return ICloudKeychainState::undetermined;
    domain->synchronize();
    return keychainStateForAccounts(domain->objectForKey("Accounts"));
}

}  // namespace quillet
