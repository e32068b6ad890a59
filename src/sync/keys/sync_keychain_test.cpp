#include "sync/keys/sync_keychain.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/concurrency/manual_runtime.h"
#include "platform/security/sim_keychain.h"
#include "platform/sim/sim_platform.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Operation = SimKeychain::Operation;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

class SyncKeychainTest : public ::testing::Test {
protected:
    std::optional<KeychainItem> item(const std::string& account, KeychainSynchronizable synchronizable) {
        KeychainQuery query;
        query.service = ICloudSyncKeychain::kService;
        query.account = account;
        query.synchronizable = synchronizable;
        query.returnAttributes = true;
        query.returnData = true;
        KeychainResult result;
        if (store->copyMatching(query, result) != errSecSuccess || result.items.empty()) return std::nullopt;
        return result.items.front();
    }

    testing::TempDir dir;
    std::shared_ptr<SimKeychain> store = std::make_shared<SimKeychain>(dir.path());
    ICloudSyncKeychain keychain{store};
};

TEST_F(SyncKeychainTest, TheServiceIsTheBundlesSyncName) {
    EXPECT_EQ(ICloudSyncKeychain::kService, "app.quillet.Quillet.sync");
}

TEST_F(SyncKeychainTest, DeviceItemsStayOnTheDeviceAndUpdateInPlace) {
    EXPECT_EQ(keychain.readDeviceItem("device.id"), std::nullopt);
    keychain.writeDeviceItem(bytesOf("first"), "device.id");
    keychain.writeDeviceItem(bytesOf("second"), "device.id");
    EXPECT_EQ(keychain.readDeviceItem("device.id"), bytesOf("second"));
    const auto stored = item("device.id", KeychainSynchronizable::no);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->synchronizable);
    EXPECT_EQ(stored->accessible, kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(stored->label, std::nullopt);
    EXPECT_EQ(store->callCount(Operation::update), 1);
}

TEST_F(SyncKeychainTest, AnExistingKeyItemIsLeftAsItIs) {
    keychain.writeKey("K1", Bytes(32, 1), "Quillet Sync Key (A)");
    keychain.writeKey("K1", Bytes(32, 2), "Quillet Sync Key (B)");
    const auto stored = item("key.K1", KeychainSynchronizable::yes);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, Bytes(32, 1));
    EXPECT_EQ(stored->label, "Quillet Sync Key (A)");
    EXPECT_TRUE(stored->synchronizable);
    EXPECT_EQ(stored->accessible, kSecAttrAccessibleAfterFirstUnlock);
    EXPECT_EQ(store->callCount(Operation::update), 0);
}

TEST_F(SyncKeychainTest, ReadAllKeysTakesOnlyKeyAccounts) {
    EXPECT_TRUE(keychain.readAllKeys().empty());
    keychain.writeDeviceItem(bytesOf("ID"), "device.id");
    keychain.writeDeviceItem(bytesOf("K"), "device.ownKeyID");
    keychain.writeKey("K1", Bytes(32, 1), "l");
    keychain.writeKey("", Bytes(32, 2), "l");  // the account is exactly "key."
    // A device-only item under a key account counts too, and another service does not.
    keychain.writeDeviceItem(Bytes(32, 3), "key.LOCAL");
    KeychainQuery other;
    other.service = "app.quillet.Quillet.database";
    other.account = "key.OTHER";
    other.data = Bytes(32, 4);
    ASSERT_EQ(store->add(other), errSecSuccess);
    other.service = ICloudSyncKeychain::kService;
    other.account = "keyX";
    ASSERT_EQ(store->add(other), errSecSuccess);

    const auto keys = keychain.readAllKeys();
    EXPECT_EQ(keys, (std::map<std::string, Bytes>{{"", Bytes(32, 2)}, {"K1", Bytes(32, 1)}, {"LOCAL", Bytes(32, 3)}}));
}

TEST_F(SyncKeychainTest, StatusMapping) {
    struct Case {
        const char* name;
        Operation operation;
        OSStatus status;
        std::function<void(ICloudSyncKeychain&)> call;
        std::optional<OSStatus> thrown;  // none: succeeds
    };
    const auto readDevice = [](ICloudSyncKeychain& k) { (void)k.readDeviceItem("device.id"); };
    const auto writeDevice = [](ICloudSyncKeychain& k) { k.writeDeviceItem(bytesOf("x"), "device.id"); };
    const auto readAll = [](ICloudSyncKeychain& k) { (void)k.readAllKeys(); };
    const auto writeKey = [](ICloudSyncKeychain& k) { k.writeKey("K", Bytes(32, 1), "l"); };
    const Case cases[] = {
        {"read, not found", Operation::copyMatching, errSecItemNotFound, readDevice, std::nullopt},
        {"read, locked", Operation::copyMatching, errSecInteractionNotAllowed, readDevice, errSecInteractionNotAllowed},
        {"read all, not found", Operation::copyMatching, errSecItemNotFound, readAll, std::nullopt},
        {"read all, entitlement", Operation::copyMatching, errSecMissingEntitlement, readAll, errSecMissingEntitlement},
        {"write device, I/O", Operation::add, errSecIO, writeDevice, errSecIO},
        {"write device, duplicate then update fails", Operation::update, errSecIO, writeDevice, errSecIO},
        {"write key, duplicate", Operation::add, errSecDuplicateItem, writeKey, std::nullopt},
        {"write key, locked", Operation::add, errSecInteractionNotAllowed, writeKey, errSecInteractionNotAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        auto sim = std::make_shared<SimKeychain>(folder.path());
        ICloudSyncKeychain k(sim);
        if (c.operation == Operation::update) k.writeDeviceItem(bytesOf("old"), "device.id");
        sim->setStatus(c.operation, std::nullopt, c.status);
        try {
            c.call(k);
            EXPECT_FALSE(c.thrown);
        } catch (const SyncKeychainError& error) {
            EXPECT_EQ(std::optional<OSStatus>(error.status()), c.thrown);
        }
    }
}

TEST(SyncKeychainProbe, AnswersFromTheAccountsValue) {
    using D = PropertyList::Dictionary;
    using A = PropertyList::Array;
    const auto account = [](PropertyList loggedIn, std::optional<PropertyList> services) {
        D d{{"LoggedIn", std::move(loggedIn)}};
        if (services) d["Services"] = std::move(*services);
        return PropertyList(d);
    };
    const auto service = [](std::string name, std::optional<PropertyList> enabled) {
        D d{{"Name", std::move(name)}};
        if (enabled) d["Enabled"] = std::move(*enabled);
        return PropertyList(d);
    };
    struct Case {
        const char* name;
        std::optional<PropertyList> accounts;
        ICloudKeychainState expected;
    };
    const Case cases[] = {
        {"missing", std::nullopt, ICloudKeychainState::undetermined},
        {"not an array", PropertyList("Accounts"), ICloudKeychainState::undetermined},
        {"empty", PropertyList(A{}), ICloudKeychainState::undetermined},
        {"not dictionaries", PropertyList(A{PropertyList(1)}), ICloudKeychainState::undetermined},
        {"nobody signed in", PropertyList(A{account(false, A{service("KEYCHAIN_SYNC", true)})}),
         ICloudKeychainState::undetermined},
        {"signed in as a number", PropertyList(A{account(1, A{service("KEYCHAIN_SYNC", true)})}),
         ICloudKeychainState::undetermined},
        {"on", PropertyList(A{account(false, std::nullopt), account(true, A{service("KEYCHAIN_SYNC", true)})}),
         ICloudKeychainState::on},
        {"off", PropertyList(A{account(true, A{service("KEYCHAIN_SYNC", false)})}), ICloudKeychainState::off},
        {"no keychain service", PropertyList(A{account(true, A{service("CLOUDDESKTOP", true)})}),
         ICloudKeychainState::off},
        {"no services", PropertyList(A{account(true, std::nullopt)}), ICloudKeychainState::off},
        {"services malformed", PropertyList(A{account(true, PropertyList("x"))}), ICloudKeychainState::off},
        {"enabled missing", PropertyList(A{account(true, A{service("KEYCHAIN_SYNC", std::nullopt)})}),
         ICloudKeychainState::off},
        {"enabled not a Boolean", PropertyList(A{account(true, A{service("KEYCHAIN_SYNC", PropertyList("yes"))})}),
         ICloudKeychainState::off},
        {"first keychain service decides",
         PropertyList(A{account(true, A{service("KEYCHAIN_SYNC", false), service("KEYCHAIN_SYNC", true)})}),
         ICloudKeychainState::off},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ICloudSyncKeychain::keychainStateForAccounts(c.accounts), c.expected) << c.name;
    }
}

// Each machine reads its own copy of the accounts domain: its account writes it at sign-in.
TEST(SyncKeychainProbe, EachMachineAnswersFromItsOwnDomain) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    auto& cloud = sim.cloud();
    const CloudDevice a = cloud.addDevice("A", "ada");
    const CloudDevice b = cloud.addDevice("B", "ada");
    const CloudDevice out = cloud.addDevice("Out", std::nullopt);
    EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(a), ICloudKeychainState::on);
    EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(out), ICloudKeychainState::undetermined);
    // Linux has no such domain.
    EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(), ICloudKeychainState::undetermined);
    EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(CloudDevice::named("nobody")),
              ICloudKeychainState::undetermined);

    struct Case {
        const char* name;
        std::optional<PropertyList::Dictionary> domain;
        ICloudKeychainState expected;
    };
    const Case cases[] = {
        {"off", sim::SimCloudService::accountsDomain(false), ICloudKeychainState::off},
        {"on", sim::SimCloudService::accountsDomain(true), ICloudKeychainState::on},
        {"no domain", std::nullopt, ICloudKeychainState::undetermined},
        {"malformed", PropertyList::Dictionary{{"Accounts", PropertyList("x")}}, ICloudKeychainState::undetermined},
    };
    for (const Case& c : cases) {
        cloud.setAccountsDomain(a, c.domain);
        EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(a), c.expected) << c.name;
        EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(b), ICloudKeychainState::on) << c.name;
    }
    cloud.signOut(b);
    EXPECT_EQ(ICloudSyncKeychain::isICloudKeychainEnabled(b), ICloudKeychainState::undetermined);
}

}  // namespace
}  // namespace quillet
