// The sync's items in the secret store, all under one service: device items that stay on this
// machine ("device.id", "device.ownKeyID") and synchronizable key items ("key." + key ID) that
// the user's cloud keychain carries to their other machines. Key bytes never reach a log line
// or an error text here: errors carry the store's status alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/error.h"
#include "platform/cloud/cloud_device.h"
#include "platform/property_list.h"

namespace quillet {

class Keychain;

class SyncKeychainError : public Error {
public:
    static SyncKeychainError unexpectedStatus(std::int32_t status);
    std::int32_t status() const { return status_; }

private:
    SyncKeychainError(const std::string& what, std::int32_t status) : Error(what), status_(status) {}
    std::int32_t status_;
};

// What the key store holds its keychain through. Every operation throws SyncKeychainError.
class SyncKeychainProtocol {
public:
    virtual ~SyncKeychainProtocol() = default;
    // None when there is no such item.
    virtual std::optional<Bytes> readDeviceItem(std::string_view account) = 0;
    // Adds the item, or updates the bytes of the one there.
    virtual void writeDeviceItem(const Bytes& data, std::string_view account) = 0;
    // Key ID to bytes for every "key." item, device items left out.
    virtual std::map<std::string, Bytes> readAllKeys() = 0;
    // Adds the key item; an existing item stays as it is, bytes and label.
    virtual void writeKey(std::string_view keyID, const Bytes& data, std::string_view label) = 0;
};

enum class ICloudKeychainState { on, off, undetermined };

class ICloudSyncKeychain final : public SyncKeychainProtocol {
public:
    static const std::string kService;  // "app.quillet.Quillet.sync"
    static constexpr std::string_view kKeyAccountPrefix = "key.";
    static constexpr std::string_view kAccountsDomain = "MobileMeAccounts";

    explicit ICloudSyncKeychain(std::shared_ptr<Keychain> keychain);

    std::optional<Bytes> readDeviceItem(std::string_view account) override;
    void writeDeviceItem(const Bytes& data, std::string_view account) override;
    std::map<std::string, Bytes> readAllKeys() override;
    void writeKey(std::string_view keyID, const Bytes& data, std::string_view label) override;

    // Whether the cloud keychain is on, from the system's accounts domain as that machine keeps
    // it. Never fails.
    static ICloudKeychainState isICloudKeychainEnabled(const CloudDevice& device = CloudDevice::current());
    // The answer for the domain's "Accounts" value (none: missing).
    static ICloudKeychainState keychainStateForAccounts(const std::optional<PropertyList>& accounts);

private:
    std::shared_ptr<Keychain> keychain_;
};

}  // namespace quillet
