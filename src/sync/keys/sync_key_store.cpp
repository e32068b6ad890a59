#include "sync/keys/sync_key_store.h"

#include <algorithm>
#include <set>

#include "diagnostics/logging/log.h"
#include "foundation/date.h"
#include "foundation/identifiers/uuid.h"
#include "foundation/text/unicode.h"
#include "storage/database_manager.h"
#include "sync/keys/device_identity.h"
#include "sync/records/sync_change_tracker.h"

namespace quillet {

namespace {

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::optional<std::string> storedText(Database& db, std::string_view key) {
    auto bytes = SyncChangeTracker::readValue(db, key);
    if (!bytes) return std::nullopt;
    return unicode::decodeUtf8(*bytes);
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string newIdentifier() { return UUID::random().uuidString(); }

SymmetricKey usableKey(const SyncKeyRow& row) {
    auto key = SymmetricKey::fromBytes(row.keyData);
    if (!key) throw SyncKeyStoreError::invalidKeyLength(row.keyID, row.keyData.size());
    return *key;
}

}  // namespace

SyncKeyStoreError SyncKeyStoreError::invalidKeyLength(std::string keyID, std::size_t byteCount) {
    std::string what =
        "Sync key " + unicode::escapingControls(keyID) + " has invalid length " + std::to_string(byteCount);
    return SyncKeyStoreError(what, std::move(keyID), byteCount);
}

SyncKeyStore::SyncKeyStore(std::shared_ptr<DatabaseManager> databaseManager,
                           std::shared_ptr<SyncKeychainProtocol> keychain, DeviceFacts deviceFacts)
    : databaseManager_(std::move(databaseManager)),
      keychain_(std::move(keychain)),
      deviceFacts_(std::move(deviceFacts)) {}

// ---- Device identity ---------------------------------------------------------------------------

std::optional<std::string> SyncKeyStore::readDeviceItemText(const char* account) {
    try {
        auto bytes = keychain_->readDeviceItem(account);
        if (!bytes) return std::nullopt;
        return unicode::decodeUtf8(*bytes);
    } catch (const SyncKeychainError&) {
        return std::nullopt;
    }
}

std::string SyncKeyStore::resolveDeviceIDNow() {
    const std::string fingerprint = hardwareFingerprint(deviceFacts_);
    const std::optional<std::string> keychainID = readDeviceItemText(kDeviceIDItem);
    const auto [storedID, storedFingerprint] = databaseManager_->databaseQueue().read([](Database& db) {
        return std::pair{storedText(db, kDeviceIDKey), storedText(db, kDeviceFingerprintKey)};
    });

    std::string deviceID;
    std::optional<std::string> retiring;
    if (storedID && storedFingerprint && *storedFingerprint != fingerprint) {
        Log::logSyncDeviceIDReminted();
        deviceID = newIdentifier();
        retiring = storedID;
    } else if (storedID) {
        deviceID = *storedID;
    } else if (keychainID) {
        deviceID = *keychainID;
    } else {
        deviceID = newIdentifier();
    }
    persistDeviceIDNow(deviceID, fingerprint, retiring);
    return deviceID;
}

void SyncKeyStore::persistDeviceIDNow(const std::string& deviceID, const std::string& fingerprint,
                                      const std::optional<std::string>& retiring) {
    databaseManager_->databaseQueue().write([&](Database& db) {
        SyncChangeTracker::writeValue(db, kDeviceIDKey, textBytes(deviceID));
        SyncChangeTracker::writeValue(db, kDeviceFingerprintKey, textBytes(fingerprint));
        if (!retiring) return;
        std::vector<std::string> retired = nonEmptyLines(storedText(db, kRetiredDeviceIDsKey).value_or(""));
        retired.push_back(*retiring);
        std::string joined;
        for (const std::string& id : retired) {
            if (!joined.empty()) joined += '\n';
            joined += id;
        }
        SyncChangeTracker::writeValue(db, kRetiredDeviceIDsKey, textBytes(joined));
    });
    // The next resolution writes it again.
    try {
        keychain_->writeDeviceItem(textBytes(deviceID), kDeviceIDItem);
    } catch (const SyncKeychainError&) {
    }
}

Task<std::string> SyncKeyStore::resolveDeviceID() {
    co_await on(executor_);
    co_return resolveDeviceIDNow();
}

Task<void> SyncKeyStore::persistDeviceID(std::string deviceID, std::string fingerprint,
                                         std::optional<std::string> retiring) {
    co_await on(executor_);
    persistDeviceIDNow(deviceID, fingerprint, retiring);
}

Task<std::set<std::string>> SyncKeyStore::ownDeviceIDs() {
    co_await on(executor_);
    co_return databaseManager_->databaseQueue().read([](Database& db) {
        std::set<std::string> ids;
        if (auto current = storedText(db, kDeviceIDKey)) ids.insert(*current);
        for (std::string& id : nonEmptyLines(storedText(db, kRetiredDeviceIDsKey).value_or(""))) {
            ids.insert(std::move(id));
        }
        return ids;
    });
}

// ---- Keys --------------------------------------------------------------------------------------

std::optional<SyncKeyRow> SyncKeyStore::adoptExistingOwnKey() {
    const std::optional<std::string> ownKeyID = readDeviceItemText(kOwnKeyIDItem);
    if (!ownKeyID) return std::nullopt;
    const std::map<std::string, Bytes> keys = keychain_->readAllKeys();
    auto found = keys.find(*ownKeyID);
    if (found == keys.end() || found->second.size() != SymmetricKey::byteCount) return std::nullopt;
    Log::logSyncAdoptedExistingKey();
    SyncKeyRow row{*ownKeyID, found->second, std::nullopt, Date::now(), true};
    databaseManager_->databaseQueue().write([&](Database& db) { SyncChangeTracker::upsertKey(db, row); });
    return row;
}

Task<SyncKeyStore::DeviceIdentity> SyncKeyStore::prepareIdentity(std::string deviceName) {
    co_await on(executor_);
    const std::string deviceID = resolveDeviceIDNow();
    std::optional<SyncKeyRow> row =
        databaseManager_->databaseQueue().read([](Database& db) { return SyncChangeTracker::ownKeyRow(db); });
    if (!row) row = adoptExistingOwnKey();
    if (!row) {
        const SymmetricKey key = SymmetricKey::random();
        row = SyncKeyRow{newIdentifier(), key.copyBytes(), deviceName, Date::now(), true};
        databaseManager_->databaseQueue().write([&](Database& db) { SyncChangeTracker::upsertKey(db, *row); });
    }

    const SymmetricKey key = usableKey(*row);
    keychain_->writeKey(row->keyID, row->keyData, keyLabel(row->deviceName.value_or(deviceName)));
    try {
        keychain_->writeDeviceItem(textBytes(row->keyID), kOwnKeyIDItem);
    } catch (const SyncKeychainError&) {
    }
    keyCache_.insert_or_assign(row->keyID, key);

    SyncDeviceRow device;
    device.deviceID = deviceID;
    device.deviceName = deviceName;
    device.deviceModel = deviceFacts_.model;
    device.keyID = row->keyID;
    device.firstSeenAt = row->createdAt;
    device.lastSeenAt = Date::now();
    device.isOwnDevice = true;
    databaseManager_->databaseQueue().write([&](Database& db) { SyncChangeTracker::upsertDevice(db, device); });
    co_return DeviceIdentity{deviceID, row->keyID};
}

void SyncKeyStore::cacheIfMissing(const std::string& keyID, const Bytes& bytes) {
    if (keyCache_.contains(keyID)) return;
    if (auto key = SymmetricKey::fromBytes(bytes)) {
        keyCache_.emplace(keyID, *key);
        return;
    }
    Log::log(LogLevel::error, [&] {
        return "Sync key " + unicode::escapingControls(keyID) + " has invalid length " + std::to_string(bytes.size()) +
               "; ignoring";
    });
}

SyncKeyStore::LoadedKeys SyncKeyStore::loadKeysNow() {
    const std::map<std::string, Bytes> keychainKeys = keychain_->readAllKeys();
    const std::vector<SyncKeyRow> rows =
        databaseManager_->databaseQueue().read([](Database& db) { return SyncChangeTracker::allKeys(db); });
    std::set<std::string> rowIDs;
    for (const SyncKeyRow& row : rows) rowIDs.insert(row.keyID);

    LoadedKeys loaded;
    for (const auto& [keyID, bytes] : keychainKeys) {
        if (!rowIDs.contains(keyID)) loaded.imported.push_back(keyID);
    }
    if (!loaded.imported.empty()) {
        databaseManager_->databaseQueue().write([&](Database& db) {
            for (const std::string& keyID : loaded.imported) {
                SyncChangeTracker::upsertKey(
                    db, SyncKeyRow{keyID, keychainKeys.at(keyID), std::nullopt, Date::now(), false});
            }
        });
        unreported_.insert(loaded.imported.begin(), loaded.imported.end());
    }
    for (const SyncKeyRow& row : rows) {
        if (keychainKeys.contains(row.keyID)) continue;
        keychain_->writeKey(row.keyID, row.keyData, keyLabel(row.deviceName.value_or("unknown device")));
        loaded.exported.push_back(row.keyID);
    }
    // The keychain's bytes win over a row's for the same key ID.
    for (const auto& [keyID, bytes] : keychainKeys) cacheIfMissing(keyID, bytes);
    for (const SyncKeyRow& row : rows) cacheIfMissing(row.keyID, row.keyData);
    std::sort(loaded.imported.begin(), loaded.imported.end());
    return loaded;
}

Task<SyncKeyStore::LoadedKeys> SyncKeyStore::loadKeys() {
    co_await on(executor_);
    LoadedKeys loaded = loadKeysNow();
    std::set<std::string> imported(loaded.imported.begin(), loaded.imported.end());
    for (const std::string& keyID : unreported_) {
        if (keyCache_.contains(keyID)) imported.insert(keyID);
    }
    unreported_.clear();
    loaded.imported.assign(imported.begin(), imported.end());
    co_return loaded;
}

Task<std::optional<SymmetricKey>> SyncKeyStore::keyForID(std::string keyID) {
    co_await on(executor_);
    if (auto it = keyCache_.find(keyID); it != keyCache_.end()) co_return it->second;
    try {
        (void)loadKeysNow();
    } catch (...) {
        // The key may be stored already; the next load that caches it says so.
        unreported_.insert(keyID);
        throw;
    }
    if (auto it = keyCache_.find(keyID); it != keyCache_.end()) co_return it->second;
    co_return std::nullopt;
}

Task<std::optional<std::pair<std::string, SymmetricKey>>> SyncKeyStore::ownKey() {
    co_await on(executor_);
    std::optional<SyncKeyRow> row =
        databaseManager_->databaseQueue().read([](Database& db) { return SyncChangeTracker::ownKeyRow(db); });
    if (!row) co_return std::nullopt;
    co_return std::pair{row->keyID, usableKey(*row)};
}

Task<void> SyncKeyStore::recordDeviceName(std::string keyID, std::string deviceName) {
    co_await on(executor_);
    std::optional<SyncKeyRow> row =
        databaseManager_->databaseQueue().read([&](Database& db) { return SyncChangeTracker::keyRow(db, keyID); });
    if (!row || row->deviceName == deviceName) co_return;
    row->deviceName = deviceName;
    databaseManager_->databaseQueue().write([&](Database& db) { SyncChangeTracker::upsertKey(db, *row); });
}

}  // namespace quillet
