#include "sync/keys/sync_key_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/concurrency/runtime_test_support.h"
#include "platform/sim/sim_platform.h"
#include "support/sync_machines.h"
#include "sync/keys/device_identity.h"
#include "sync/keys/sync_keys_test_support.h"
#include "sync/records/sync_envelope.h"

namespace quillet {
namespace {

using testing::bytesOf;
using Operation = SimKeychain::Operation;

constexpr const char* kOldID = "11111111-1111-1111-1111-111111111111";
constexpr const char* kKeychainID = "22222222-2222-2222-2222-222222222222";
constexpr const char* kReminted = "Sync: hardware fingerprint changed; minting a new device ID";
constexpr const char* kAdopted = "Sync: adopting this Mac's existing key after a database reset";

bool isFreshID(const std::string& id) {
    return id.size() == 36 && std::none_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
           id != kOldID && id != kKeychainID;
}

// ---- Display name and fingerprint ----------------------------------------------------------------

TEST(SyncIdentityNames, DisplayNameTakesTheFirstNameThatIsNotBlank) {
    struct Case {
        std::optional<std::string> computer, local, localized;
        std::string expected;
    };
    const Case cases[] = {
        {"  Ada's Mac\n", "adas-mac", "adas-mac.local", "Ada's Mac"},
        {"   ", "adas-mac", std::nullopt, "adas-mac"},
        {std::nullopt, "\t", " host ", "host"},
        {"", " ", "\n", "Mac"},
        {std::nullopt, std::nullopt, std::nullopt, "Mac"},
    };
    for (const Case& c : cases) {
        DeviceFacts facts;
        facts.computerName = c.computer;
        facts.localHostName = c.local;
        facts.localizedHostName = c.localized;
        EXPECT_EQ(deviceDisplayName(facts), c.expected);
    }
}

TEST(SyncIdentityNames, FingerprintMarksWhatCannotBeRead) {
    EXPECT_EQ(hardwareFingerprint(DeviceFacts{"UUID-1", "Mac14,2", {}, {}, {}}), "UUID-1|Mac14,2");
    EXPECT_EQ(hardwareFingerprint(DeviceFacts{std::nullopt, "Mac14,2", {}, {}, {}}), "?|Mac14,2");
    EXPECT_EQ(hardwareFingerprint(DeviceFacts{"UUID-1", std::nullopt, {}, {}, {}}), "UUID-1|?");
    EXPECT_EQ(platformExpertProperty(DeviceFacts{"UUID-1", {}, {}, {}, {}}), "UUID-1");
}

// ---- Resolving the device ID -----------------------------------------------------------------

class SyncIdentity : public testing::SyncKeysFixture {};

// Each row: what the database and the keychain hold before a start, the machine's platform
// property then, and what the start decides.
TEST_F(SyncIdentity, ResolutionDecisionTable) {
    const std::string here = "4C4C4544-0031|Mac14,2";
    struct Case {
        const char* name;
        std::optional<std::string> storedID, storedFingerprint, retired, keychainID, platformUUID;
        bool keychainRefuses;
        std::optional<std::string> expectedID;  // none: a freshly minted one
        std::optional<std::string> expectedRetired;
        bool reminted;
    };
    const Case cases[] = {
        {"same hardware", kOldID, here, std::nullopt, kKeychainID, "4C4C4544-0031", false, kOldID, std::nullopt, false},
        {"moved to other hardware", kOldID, "OTHER|Mac13,1", std::nullopt, std::nullopt, "4C4C4544-0031", false,
         std::nullopt, kOldID, true},
        {"database lost, keychain kept", std::nullopt, std::nullopt, std::nullopt, kKeychainID, "4C4C4544-0031", false,
         kKeychainID, std::nullopt, false},
        {"stored ID without a fingerprint", kOldID, std::nullopt, std::nullopt, std::nullopt, "4C4C4544-0031", false,
         kOldID, std::nullopt, false},
        {"platform property appeared", kOldID, "?|Mac14,2", std::nullopt, std::nullopt, "4C4C4544-0031", false,
         std::nullopt, kOldID, true},
        {"platform property vanished", kOldID, here, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
         kOldID, true},
        {"retired list with empty lines, retired twice", kOldID, "OTHER|Mac13,1",
         std::string("\nAAAA\n\n") + kOldID + "\n", std::nullopt, "4C4C4544-0031", false, std::nullopt,
         std::string("AAAA\n") + kOldID + "\n" + kOldID, true},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "4C4C4544-0031", false,
         std::nullopt, std::nullopt, false},
        {"keychain refuses device.id", std::nullopt, std::nullopt, std::nullopt, kKeychainID, "4C4C4544-0031", true,
         std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        keychain = std::make_shared<SimKeychain>(folder.path() / "keychain");
        syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
        database = std::make_shared<DatabaseManager>(folder.path() / "db", keychain);
        facts.platformUUID = c.platformUUID;
        restart();
        setKV(SyncKeyStore::kDeviceIDKey, c.storedID);
        setKV(SyncKeyStore::kDeviceFingerprintKey, c.storedFingerprint);
        setKV(SyncKeyStore::kRetiredDeviceIDsKey, c.retired);
        if (c.keychainID) syncKeychain->writeDeviceItem(bytesOf(*c.keychainID), SyncKeyStore::kDeviceIDItem);
        if (c.keychainRefuses) {
            for (auto op : {Operation::copyMatching, Operation::add, Operation::update}) {
                keychain->setStatus(op, SyncKeyStore::kDeviceIDItem, errSecInteractionNotAllowed);
            }
        }
        const long remintsBefore = logCount(kReminted);

        const std::string id = run([&] { return store->resolveDeviceID(); });

        if (c.expectedID) {
            EXPECT_EQ(id, *c.expectedID);
        } else {
            EXPECT_TRUE(isFreshID(id)) << id;
        }
        EXPECT_EQ(kv(SyncKeyStore::kDeviceIDKey), id);
        EXPECT_EQ(kv(SyncKeyStore::kDeviceFingerprintKey), hardwareFingerprint(facts));
        EXPECT_EQ(kv(SyncKeyStore::kRetiredDeviceIDsKey),
                  c.expectedRetired.has_value() ? c.expectedRetired : c.retired);
        EXPECT_EQ(logCount(kReminted) - remintsBefore, c.reminted ? 1 : 0);
        keychain->clearStatuses();
        EXPECT_EQ(syncKeychain->readDeviceItem(SyncKeyStore::kDeviceIDItem),
                  c.keychainRefuses ? std::optional<Bytes>(bytesOf(kKeychainID)) : std::optional<Bytes>(bytesOf(id)));

        // Own IDs: the current one and every non-empty retired line.
        std::set<std::string> expectedOwn{id};
        if (c.expectedRetired) {
            for (const char* retired : {kOldID, "AAAA"}) {
                if (c.expectedRetired->find(retired) != std::string::npos) expectedOwn.insert(retired);
            }
        }
        EXPECT_EQ(run([&] { return store->ownDeviceIDs(); }), expectedOwn);
    }
}

TEST_F(SyncIdentity, ASecondStartKeepsTheIDAndAMoveMintsExactlyOne) {
    const std::string first = run([&] { return store->resolveDeviceID(); });
    restart();
    EXPECT_EQ(run([&] { return store->resolveDeviceID(); }), first);

    facts.platformUUID = "OTHER-HARDWARE";
    restart();
    const std::string moved = run([&] { return store->resolveDeviceID(); });
    EXPECT_NE(moved, first);
    restart();
    EXPECT_EQ(run([&] { return store->resolveDeviceID(); }), moved);
    EXPECT_EQ(kv(SyncKeyStore::kRetiredDeviceIDsKey), first);
    EXPECT_EQ(run([&] { return store->ownDeviceIDs(); }), (std::set<std::string>{first, moved}));
}

TEST_F(SyncIdentity, SyncStartsWhenTheKeychainRefusesTheDeviceItems) {
    for (const char* account : {SyncKeyStore::kDeviceIDItem, SyncKeyStore::kOwnKeyIDItem}) {
        for (auto op : {Operation::copyMatching, Operation::add, Operation::update}) {
            keychain->setStatus(op, account, errSecMissingEntitlement);
        }
    }
    const SyncKeyStore::DeviceIdentity identity = run([&] { return store->prepareIdentity("Ada's Mac"); });
    EXPECT_TRUE(isFreshID(identity.deviceID));
    EXPECT_TRUE(isFreshID(identity.keyID));
}

// ---- The key store ---------------------------------------------------------------------------

class SyncKeyStoreTest : public testing::SyncKeysFixture {
public:
    std::optional<SyncKeyRow> row(const std::string& keyID) {
        return database->databaseQueue().read([&](Database& db) { return SyncChangeTracker::keyRow(db, keyID); });
    }
    std::vector<SyncKeyRow> rows() {
        return database->databaseQueue().read([](Database& db) { return SyncChangeTracker::allKeys(db); });
    }
    std::vector<SyncDeviceRow> devices() {
        return database->databaseQueue().read([](Database& db) { return SyncChangeTracker::allDevices(db); });
    }
    std::optional<KeychainItem> keyItem(const std::string& keyID) {
        KeychainQuery query;
        query.service = ICloudSyncKeychain::kService;
        query.account = "key." + keyID;
        query.synchronizable = KeychainSynchronizable::yes;
        query.returnAttributes = true;
        query.returnData = true;
        KeychainResult result;
        if (keychain->copyMatching(query, result) != errSecSuccess || result.items.empty()) return std::nullopt;
        return result.items.front();
    }
    void insertRow(const SyncKeyRow& r) {
        database->databaseQueue().write([&](Database& db) { SyncChangeTracker::upsertKey(db, r); });
    }
    int keychainReads() const { return keychain->callCount(Operation::copyMatching); }
};

TEST_F(SyncKeyStoreTest, FirstPreparationMakesStoresAnnouncesAndCachesTheOwnKey) {
    const auto identity = run([&] { return store->prepareIdentity("Ada's Mac"); });
    const auto own = row(identity.keyID);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isOwnKey);
    EXPECT_EQ(own->keyData.size(), 32u);
    EXPECT_EQ(own->deviceName, "Ada's Mac");
    const auto item = keyItem(identity.keyID);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->synchronizable);
    EXPECT_EQ(item->accessible, kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_EQ(item->label, "Quillet Sync Key (Ada's Mac)");
    EXPECT_EQ(item->data, own->keyData);
    EXPECT_EQ(syncKeychain->readDeviceItem(SyncKeyStore::kOwnKeyIDItem), bytesOf(identity.keyID));

    const auto device = devices();
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(device[0].deviceID, identity.deviceID);
    EXPECT_EQ(device[0].deviceName, "Ada's Mac");
    EXPECT_EQ(device[0].deviceModel, "Mac14,2");
    EXPECT_EQ(device[0].keyID, identity.keyID);
    EXPECT_TRUE(device[0].isOwnDevice);

    // Cached: the lookup reads no keychain.
    const int reads = keychainReads();
    const auto key = run([&] { return store->keyForID(identity.keyID); });
    ASSERT_TRUE(key);
    EXPECT_EQ(key->copyBytes(), own->keyData);
    EXPECT_EQ(keychainReads(), reads);
    const auto sealing = run([&] { return store->ownKey(); });
    ASSERT_TRUE(sealing);
    EXPECT_EQ(sealing->first, identity.keyID);
    // Key bytes reach no log line.
    for (const std::string& line : logLines()) {
        EXPECT_EQ(line.find(std::string(own->keyData.begin(), own->keyData.end())), std::string::npos);
    }
}

TEST_F(SyncKeyStoreTest, LaterPreparationsReuseTheOwnKeyAndFollowTheDisplayName) {
    const auto first = run([&] { return store->prepareIdentity("Ada's Mac"); });
    restart();
    const auto second = run([&] { return store->prepareIdentity("Ada's MacBook"); });
    EXPECT_EQ(second, first);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(devices().at(0).deviceName, "Ada's MacBook");
    // The existing item keeps its label.
    EXPECT_EQ(keyItem(first.keyID)->label, "Quillet Sync Key (Ada's Mac)");
}

TEST_F(SyncKeyStoreTest, DatabaseLostKeychainKeptAdoptsTheOwnKey) {
    const auto first = run([&] { return store->prepareIdentity("Ada's Mac"); });
    const Bytes bytes = row(first.keyID)->keyData;
    database = std::make_shared<DatabaseManager>(dir.path() / "fresh-db", keychain);
    restart();
    const long adoptionsBefore = logCount(kAdopted);
    const auto adopted = run([&] { return store->prepareIdentity("Ada's Mac"); });
    EXPECT_EQ(adopted, first);  // device ID from the keychain's device item, key adopted
    const auto own = row(first.keyID);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isOwnKey);
    EXPECT_EQ(own->keyData, bytes);
    EXPECT_EQ(own->deviceName, std::nullopt);
    EXPECT_EQ(logCount(kAdopted) - adoptionsBefore, 1);
}

TEST_F(SyncKeyStoreTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(SyncKeyStoreTest&)> check;
    };
    const Case cases[] = {
        {"an own row of 16 bytes fails preparation and sealing",
         [](SyncKeyStoreTest& t) {
             t.insertRow(SyncKeyRow{"SHORT", Bytes(16, 7), "Ada's Mac", Date{10}, true});
             for (int attempt = 0; attempt < 2; ++attempt) {
                 auto handle = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
                     if (attempt == 0) {
                         (void)co_await t.store->prepareIdentity("Ada's Mac");
                     } else {
                         (void)co_await t.store->ownKey();
                     }
                 });
                 t.runtime.runUntilIdle();
                 ASSERT_TRUE(handle.isFinished());
                 try {
                     handle.get();
                     ADD_FAILURE() << "no error";
                 } catch (const SyncKeyStoreError& error) {
                     EXPECT_EQ(error.keyID(), "SHORT");
                     EXPECT_EQ(error.byteCount(), 16u);
                     EXPECT_EQ(std::string(error.what()).find(std::string(7, '\x07')), std::string::npos);
                 }
             }
         }},
        {"a 16-byte foreign key is imported, never cached, logged on every load",
         [](SyncKeyStoreTest& t) {
             t.syncKeychain->writeKey("FOREIGN", Bytes(16, 3), "Quillet Sync Key (Bob's Mac)");
             const auto loaded = t.run([&] { return t.store->loadKeys(); });
             EXPECT_EQ(loaded.imported, std::vector<std::string>{"FOREIGN"});
             const auto imported = t.row("FOREIGN");
             ASSERT_TRUE(imported);
             EXPECT_FALSE(imported->isOwnKey);
             EXPECT_EQ(imported->deviceName, std::nullopt);
             EXPECT_EQ(imported->keyData.size(), 16u);
             (void)t.run([&] { return t.store->loadKeys(); });
             EXPECT_FALSE(t.run([&] { return t.store->keyForID("FOREIGN"); }));
             const std::string line = "Sync key FOREIGN has invalid length 16; ignoring";
             // The first load logs the keychain's copy; later ones the keychain's and the row's.
             EXPECT_EQ(t.logCount(line), 5);
         }},
        {"a row missing from the keychain is written back with its name or unknown device",
         [](SyncKeyStoreTest& t) {
             t.insertRow(SyncKeyRow{"NAMED", Bytes(32, 1), "Bob's Mac", Date{1}, false});
             t.insertRow(SyncKeyRow{"UNNAMED", Bytes(32, 2), std::nullopt, Date{2}, false});
             const auto loaded = t.run([&] { return t.store->loadKeys(); });
             EXPECT_EQ(loaded.exported, (std::vector<std::string>{"NAMED", "UNNAMED"}));
             EXPECT_TRUE(loaded.imported.empty());
             EXPECT_EQ(t.keyItem("NAMED")->label, "Quillet Sync Key (Bob's Mac)");
             EXPECT_EQ(t.keyItem("UNNAMED")->label, "Quillet Sync Key (unknown device)");
             EXPECT_EQ(t.keyItem("UNNAMED")->data, Bytes(32, 2));
             EXPECT_TRUE(t.run([&] { return t.store->loadKeys(); }).exported.empty());
         }},
        {"the keychain's bytes win over a row's",
         [](SyncKeyStoreTest& t) {
             t.insertRow(SyncKeyRow{"BOTH", Bytes(32, 1), std::nullopt, Date{1}, false});
             t.syncKeychain->writeKey("BOTH", Bytes(32, 9), "x");
             const auto key = t.run([&] { return t.store->keyForID("BOTH"); });
             ASSERT_TRUE(key);
             EXPECT_EQ(key->copyBytes(), Bytes(32, 9));
             EXPECT_EQ(t.row("BOTH")->keyData, Bytes(32, 1));
         }},
        {"an unknown key ID loads once per lookup",
         [](SyncKeyStoreTest& t) {
             const int before = t.keychainReads();
             EXPECT_FALSE(t.run([&] { return t.store->keyForID("NOWHERE"); }));
             EXPECT_EQ(t.keychainReads(), before + 1);
             EXPECT_FALSE(t.run([&] { return t.store->keyForID("NOWHERE"); }));
             EXPECT_EQ(t.keychainReads(), before + 2);
             // A key that arrives in between is found by the next miss and then kept.
             t.syncKeychain->writeKey("LATER", Bytes(32, 4), "x");
             EXPECT_TRUE(t.run([&] { return t.store->keyForID("LATER"); }));
             const int afterFound = t.keychainReads();
             EXPECT_TRUE(t.run([&] { return t.store->keyForID("LATER"); }));
             EXPECT_EQ(t.keychainReads(), afterFound);
         }},
        {"recording a device name writes only a change to an existing row",
         [](SyncKeyStoreTest& t) {
             t.run([&] { return t.store->recordDeviceName("ABSENT", "Bob's Mac"); });
             EXPECT_FALSE(t.row("ABSENT"));
             t.insertRow(SyncKeyRow{"KEY", Bytes(32, 1), std::nullopt, Date{1}, false});
             t.run([&] { return t.store->recordDeviceName("KEY", "Bob's Mac"); });
             EXPECT_EQ(t.row("KEY")->deviceName, "Bob's Mac");
             t.run([&] { return t.store->recordDeviceName("KEY", "Bob's Mac"); });
             EXPECT_EQ(t.row("KEY")->deviceName, "Bob's Mac");
         }},
        {"a failing key write ends preparation and the next one completes",
         [](SyncKeyStoreTest& t) {
             t.keychain->setStatus(Operation::add, std::nullopt, errSecIO);
             auto handle = Task<SyncKeyStore::DeviceIdentity>::spawn(
                 mainQueue(), [&] { return t.store->prepareIdentity("Ada's Mac"); });
             t.runtime.runUntilIdle();
             ASSERT_TRUE(handle.isFinished());
             try {
                 (void)handle.get();
                 ADD_FAILURE() << "no error";
             } catch (const SyncKeychainError& error) {
                 EXPECT_EQ(error.status(), errSecIO);
             }
             t.keychain->clearStatuses();
             const auto identity = t.run([&] { return t.store->prepareIdentity("Ada's Mac"); });
             EXPECT_EQ(t.rows().size(), 1u);
             EXPECT_TRUE(t.keyItem(identity.keyID));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        keychain = std::make_shared<SimKeychain>(folder.path() / "keychain");
        syncKeychain = std::make_shared<ICloudSyncKeychain>(keychain);
        database = std::make_shared<DatabaseManager>(folder.path() / "db", keychain);
        restart();
        c.check(*this);
    }
}

// ---- Several machines -------------------------------------------------------------------------

class SyncKeyStoreMachines : public ::testing::Test {
public:
    template <class F>
    auto run(F&& entry) {
        return testing::runToEnd(runtime, std::forward<F>(entry));
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(3)};
    testing::SyncMachines machines{sim.cloud()};
};

TEST_F(SyncKeyStoreMachines, AKeyReachesTheOtherMachineAndARecordSealedOnOneOpensOnTheOther) {
    auto& a = machines.add("A", DeviceFacts{"UUID-A", "Mac14,2", "A's Mac", "a", "a"});
    auto& b = machines.add("B", DeviceFacts{"UUID-B", "Mac15,3", "B's Mac", "b", "b"});
    sim.cloud().setPropagationDelay(machines.account(), std::chrono::seconds(30));
    const auto identityA = run([&] { return a.keyStore->prepareIdentity("A's Mac"); });
    const auto identityB = run([&] { return b.keyStore->prepareIdentity("B's Mac"); });
    EXPECT_NE(identityA.deviceID, identityB.deviceID);

    const auto own = run([&] { return a.keyStore->ownKey(); });
    ASSERT_TRUE(own);
    const Bytes payload = bytesOf("typed text stays sealed");
    const SyncEnvelope envelope =
        SyncSealing::seal(SyncRecordType::userInput, "row-1", own->first, own->second, payload);

    // Before the key arrives B has nothing to open with.
    EXPECT_FALSE(run([&] { return b.keyStore->keyForID(identityA.keyID); }));
    runtime.advance(std::chrono::seconds(29));
    EXPECT_FALSE(run([&] { return b.keyStore->keyForID(identityA.keyID); }));
    runtime.advance(std::chrono::seconds(1));
    const auto loaded = run([&] { return b.keyStore->loadKeys(); });
    EXPECT_EQ(loaded.imported, std::vector<std::string>{identityA.keyID});
    const auto keyOnB = run([&] { return b.keyStore->keyForID(identityA.keyID); });
    ASSERT_TRUE(keyOnB);
    EXPECT_EQ(SyncSealing::open(envelope, *keyOnB), payload);
    // Device items stay on their machine.
    EXPECT_EQ(b.syncKeychain->readDeviceItem(SyncKeyStore::kDeviceIDItem), bytesOf(identityB.deviceID));
    EXPECT_EQ(machines.defaultKeychainCalls(), 0);
}

TEST_F(SyncKeyStoreMachines, ADatabaseCopiedToOtherHardwareGetsANewDeviceID) {
    auto& a = machines.add("A", DeviceFacts{"UUID-A", "Mac14,2", "A's Mac", "a", "a"});
    const auto identityA = run([&] { return a.keyStore->prepareIdentity("A's Mac"); });
    a.keyStore.reset();
    a.database.reset();

    // The file and its passphrase item go to a third machine's hardware.
    auto& c = machines.add("C", DeviceFacts{"UUID-C", "Mac16,1", "C's Mac", "c", "c"});
    c.keyStore.reset();
    c.database.reset();
    std::filesystem::copy_file(a.folder / DatabaseManager::kDatabaseFileName,
                               c.folder / DatabaseManager::kDatabaseFileName,
                               std::filesystem::copy_options::overwrite_existing);
    KeychainQuery passphrase;
    passphrase.service = DatabaseManager::kKeychainService;
    passphrase.account = DatabaseManager::kKeychainAccount;
    passphrase.returnData = true;
    KeychainResult stored;
    ASSERT_EQ(a.keychain->copyMatching(passphrase, stored), errSecSuccess);
    passphrase.returnData = false;
    ASSERT_EQ(c.keychain->remove(passphrase), errSecSuccess);
    passphrase.data = stored.data;
    ASSERT_EQ(c.keychain->add(passphrase), errSecSuccess);
    c.rebuild();

    const auto identityC = run([&] { return c.keyStore->prepareIdentity("C's Mac"); });
    EXPECT_NE(identityC.deviceID, identityA.deviceID);
    EXPECT_EQ(identityC.keyID, identityA.keyID);  // the database's own key goes with it
    EXPECT_EQ(run([&] { return c.keyStore->ownDeviceIDs(); }),
              (std::set<std::string>{identityA.deviceID, identityC.deviceID}));
    EXPECT_EQ(machines.defaultKeychainCalls(), 0);
}

}  // namespace
}  // namespace quillet
