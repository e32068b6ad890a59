// The secret store: generic-password items keyed by (service, account, synchronizable), in the
// platform's SecItem vocabulary. The free functions act on Keychain::defaultKeychain().
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "platform/security/sec_base.h"

namespace quillet {

class CloudDevice;

// Accessibility classes, with the platform's values.
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "kSecAttrAccessibleWhenUnlocked";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly =
    "kSecAttrAccessibleWhenUnlockedThisDeviceOnly";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "kSecAttrAccessibleAfterFirstUnlock";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly =
    "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly";

// True for the classes above.
bool isKnownAccessibility(const std::string& accessible);

enum class KeychainSynchronizable { no, yes, any };
enum class KeychainMatchLimit { one, all };

// A query of the generic-password class. For SecItemAdd it also carries the new item.
struct KeychainQuery {
    std::string service;
    std::optional<std::string> account;  // none: any account (an added item gets "")
    KeychainSynchronizable synchronizable = KeychainSynchronizable::no;
    KeychainMatchLimit matchLimit = KeychainMatchLimit::one;
    bool returnData = false;
    bool returnAttributes = false;
    std::optional<std::string> accessible;  // added items default to kSecAttrAccessibleWhenUnlocked
    std::optional<std::string> label;
    std::optional<Bytes> data;
    bool useDataProtectionKeychain = false;
};

// What SecItemUpdate may change; unset fields stay as they are.
struct KeychainAttributes {
    std::optional<Bytes> data = std::nullopt;
    std::optional<std::string> label = std::nullopt;
    std::optional<std::string> accessible = std::nullopt;
};

struct KeychainItem {
    std::string service;
    std::string account;
    bool synchronizable = false;
    std::string accessible;
    std::optional<std::string> label;
    Bytes data;
};

// `data`: the first match's data when the query asked for data. `items`: every match (one
// under matchLimit one) when it asked for attributes, their data filled only when it asked for data.
struct KeychainResult {
    std::optional<Bytes> data;
    std::vector<KeychainItem> items;
};

class Keychain {
public:
    virtual ~Keychain() = default;

    virtual OSStatus copyMatching(const KeychainQuery& query, KeychainResult& result) = 0;
    virtual OSStatus add(const KeychainQuery& query) = 0;
    virtual OSStatus update(const KeychainQuery& query, const KeychainAttributes& attributes) = 0;
    virtual OSStatus remove(const KeychainQuery& query) = 0;
    // The file the items are kept in, named by messages about a damaged store; none for a store
    // without one.
    virtual std::optional<std::filesystem::path> storeFile() const { return std::nullopt; }

    // This machine's store: the installed one, else the file keychain under the data directory
    // (which follows QUILLET_HOME).
    static std::shared_ptr<Keychain> defaultKeychain();

    // Installs the backend behind defaultKeychain() (none: the file keychain) and returns the one it
    // replaces (none for the file keychain). Tests install theirs with ScopedInstall.
    static std::shared_ptr<Keychain> install(std::shared_ptr<Keychain> keychain);

    // That machine's store: defaultKeychain() for the running program, a simulated machine's
    // own; none for a machine nothing knows.
    static std::shared_ptr<Keychain> forDevice(const CloudDevice& device);
};

// The stores of machines other than the running one. Only a simulation has any; it installs
// itself here with ScopedInstall.
class DeviceKeychains {
public:
    virtual ~DeviceKeychains() = default;
    virtual std::shared_ptr<Keychain> keychain(const CloudDevice& device) = 0;

    static std::shared_ptr<DeviceKeychains> install(std::shared_ptr<DeviceKeychains> keychains);
};

OSStatus SecItemCopyMatching(const KeychainQuery& query, KeychainResult& result);
OSStatus SecItemAdd(const KeychainQuery& query);
OSStatus SecItemUpdate(const KeychainQuery& query, const KeychainAttributes& attributesToUpdate);
OSStatus SecItemDelete(const KeychainQuery& query);

}  // namespace quillet
