// The sync keys on this machine: its own key, made once and found again (or taken back from
// the keychain after the database was lost), and every other machine's key, kept both in the
// keychain, which carries them between machines, and in sync_keys, reconciled both ways. Usable
// keys (exactly 32 bytes) are held in memory by key ID. It also owns the device identity.
//
// An actor: every operation moves onto the store's own serial executor first, and its database
// work runs in blocking reads and writes of the database queue there. Key bytes never reach a
// log line or an error text; logs name key IDs.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/codecs/aes_gcm.h"
#include "foundation/error.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/system/device_facts.h"
#include "sync/keys/sync_keychain.h"

namespace quillet {

class DatabaseManager;
struct SyncKeyRow;

class SyncKeyStoreError : public Error {
public:
    static SyncKeyStoreError invalidKeyLength(std::string keyID, std::size_t byteCount);
    const std::string& keyID() const { return keyID_; }
    std::size_t byteCount() const { return byteCount_; }

private:
    SyncKeyStoreError(const std::string& what, std::string keyID, std::size_t byteCount)
        : Error(what), keyID_(std::move(keyID)), byteCount_(byteCount) {}
    std::string keyID_;
    std::size_t byteCount_;
};

class SyncKeyStore {
public:
    struct DeviceIdentity {
        std::string deviceID;
        std::string keyID;  // this machine's own key
        friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
    };

    // The key IDs a load took from the keychain into the table (in text order) and from the
    // table into the keychain (oldest row first).
    struct LoadedKeys {
        std::vector<std::string> imported;
        std::vector<std::string> exported;
        friend bool operator==(const LoadedKeys&, const LoadedKeys&) = default;
    };

    // Names in sync_kv and device items of the keychain.
    static constexpr const char* kDeviceIDKey = "sync.deviceID";
    static constexpr const char* kDeviceFingerprintKey = "sync.deviceFingerprint";
    static constexpr const char* kRetiredDeviceIDsKey = "sync.retiredDeviceIDs";
    static constexpr const char* kDeviceIDItem = "device.id";
    static constexpr const char* kOwnKeyIDItem = "device.ownKeyID";

    SyncKeyStore(std::shared_ptr<DatabaseManager> databaseManager, std::shared_ptr<SyncKeychainProtocol> keychain,
                 DeviceFacts deviceFacts);

    // The device ID, then the own key (found, adopted or made), written to the keychain and
    // cached, and this machine's device row. Throws database, keychain and invalidKeyLength
    // errors; what was done before a failure stays done and the next call repeats it harmlessly.
    Task<DeviceIdentity> prepareIdentity(std::string deviceName);
    // Reconciles the keychain's keys with sync_keys both ways and caches the usable ones. Its
    // imports also name the keys a lookup took in since the last load, and those a lookup missed
    // for a failed read that are usable now: records staged for them are due again.
    Task<LoadedKeys> loadKeys();
    // From memory; on a miss after one load.
    Task<std::optional<SymmetricKey>> keyForID(std::string keyID);
    // The own row's key for sealing, without the cache.
    Task<std::optional<std::pair<std::string, SymmetricKey>>> ownKey();
    // The name a key announcement gives; nothing without a row or when the name is the same.
    Task<void> recordDeviceName(std::string keyID, std::string deviceName);

    // The device ID: the stored one, unless the hardware changed (then a new one, the old one
    // retired), else the keychain's, else a new one. Rewrites the stored values each time.
    Task<std::string> resolveDeviceID();
    Task<void> persistDeviceID(std::string deviceID, std::string fingerprint, std::optional<std::string> retiring);
    // The current device ID and every retired one.
    Task<std::set<std::string>> ownDeviceIDs();

    const SerialExecutor& executor() const { return executor_; }

    // Label of a key item in the keychain.
    static std::string keyLabel(const std::string& deviceName) { return "Quillet Sync Key (" + deviceName + ")"; }

private:
    // The steps, on the executor.
    std::string resolveDeviceIDNow();
    void persistDeviceIDNow(const std::string& deviceID, const std::string& fingerprint,
                            const std::optional<std::string>& retiring);
    std::optional<SyncKeyRow> adoptExistingOwnKey();
    LoadedKeys loadKeysNow();
    // Adds a usable key that is not cached yet; logs one that is not usable.
    void cacheIfMissing(const std::string& keyID, const Bytes& bytes);
    std::optional<std::string> readDeviceItemText(const char* account);

    std::shared_ptr<DatabaseManager> databaseManager_;
    std::shared_ptr<SyncKeychainProtocol> keychain_;
    DeviceFacts deviceFacts_;
    std::map<std::string, SymmetricKey> keyCache_;
    // Keys imported (or missed for a failed read) outside loadKeys, for its next answer.
    std::set<std::string> unreported_;
    SerialExecutor executor_{"app.quillet.Quillet.sync-key-store"};
};

}  // namespace quillet
