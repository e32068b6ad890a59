// The simulated cloud keychain between machines, and the per-machine stores and facts.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/security/keychain.h"
#include "platform/security/sim_keychain.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/device_facts.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "app.quillet.Quillet.sync";

KeychainQuery itemQuery(const std::string& account, bool synchronizable) {
    KeychainQuery query;
    query.service = kService;
    query.account = account;
    query.synchronizable = synchronizable ? KeychainSynchronizable::yes : KeychainSynchronizable::no;
    return query;
}

// Goes through add, so writing an account that is already stored is not an overwrite; changing an
// item takes update.
OSStatus write(Keychain& keychain, const std::string& account, bool synchronizable, Bytes data) {
    KeychainQuery add = itemQuery(account, synchronizable);
    add.data = std::move(data);
    return keychain.add(add);
}

// Turns every failing status into nullopt, so the tests below can treat "not arrived" as an absent
// value. It does not tell a missing item from a store that failed.
std::optional<Bytes> read(Keychain& keychain, const std::string& account, bool synchronizable) {
    KeychainQuery query = itemQuery(account, synchronizable);
    query.returnData = true;
    KeychainResult result;
    if (keychain.copyMatching(query, result) != errSecSuccess) return std::nullopt;
    return result.data;
}

// The member order matters: cloud is bound from sim and so must follow it, and since members are
// destroyed in reverse, the simulation is gone before the runtime declared ahead of it.
class SimCloudServiceKeychain : public ::testing::Test {
public:
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimCloudService& cloud = sim.cloud();
};

// Each case writes two synchronizable items and one device-only item on machine A, moves the
// manual clock, and then checks what machine B holds.
TEST_F(SimCloudServiceKeychain, SynchronizableItemsArriveAfterTheAccountsDelayOrNever) {
    struct Case {
        const char* name;
        std::optional<Duration> delay;
        bool dropKeyA;
        // Kept apart from delay because a dropped item does not arrive even though its account has
        // a finite delay, as in the last case.
        std::optional<Duration> keyAArrivesAfter;  // none: not within a day
    };
    const Case cases[] = {
        {"no delay: the next turn", Duration::zero(), false, Duration::zero()},
        {"scripted delay", Duration(30s), false, Duration(30s)},
        {"never", std::nullopt, false, std::nullopt},
        {"the item dropped", Duration(5s), true, std::nullopt},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new account and new machine names for each round keep items of an earlier case from
        // satisfying a later one, since all the rounds share one simulation.
        const std::string account = "account" + std::to_string(round);
        const CloudDevice a = cloud.addDevice("A" + std::to_string(round), account);
        const CloudDevice b = cloud.addDevice("B" + std::to_string(round), account);
        ++round;
        // The delay and the drop are scripted before the writes, so they are in force when the
        // items are stored.
        cloud.setPropagationDelay(account, c.delay);
        if (c.dropKeyA) cloud.dropSynchronizableItem(account, "key.A");
        auto keychainA = Keychain::forDevice(a);
        auto keychainB = Keychain::forDevice(b);
        ASSERT_EQ(write(*keychainA, "key.A", true, Bytes{1}), errSecSuccess);
        ASSERT_EQ(write(*keychainA, "key.B", true, Bytes{2}), errSecSuccess);
        ASSERT_EQ(write(*keychainA, "device.id", false, Bytes{3}), errSecSuccess);

        if (c.keyAArrivesAfter && *c.keyAArrivesAfter > Duration::zero()) {
            // Probes both sides of the deadline: for 30 s the clock stops at 29.999 s, where the
            // item must still be absent, and one more millisecond must deliver it.
            runtime.advance(*c.keyAArrivesAfter - 1ms);
            EXPECT_FALSE(read(*keychainB, "key.A", true)) << "early";
            runtime.advance(1ms);
        } else if (c.keyAArrivesAfter) {
            runtime.runUntilIdle();
        } else {
            // A whole day stands in for "never", both for an account without a delay and for the
            // dropped key.
            runtime.advance(24h);
        }
        EXPECT_EQ(read(*keychainB, "key.A", true), c.keyAArrivesAfter ? std::optional(Bytes{1}) : std::nullopt);
        // A dropped item takes no other with it.
        if (c.dropKeyA) {
            EXPECT_EQ(read(*keychainB, "key.B", true), Bytes{2});
        }
        EXPECT_FALSE(read(*keychainB, "device.id", false)) << "device-only items stay";
    }
}

// Covers who receives an item: a machine on the same account does, while one on another account or
// on none does not.
TEST_F(SimCloudServiceKeychain, UpdatesFollowAndOnlyTheAccountsSignedInMachinesReceive) {
    const CloudDevice a = cloud.addDevice("A", "ada");
    const CloudDevice b = cloud.addDevice("B", "ada");
    const CloudDevice other = cloud.addDevice("Other", "bob");
    const CloudDevice out = cloud.addDevice("Out", std::nullopt);
    ASSERT_EQ(write(*Keychain::forDevice(a), "key.A", true, Bytes{1}), errSecSuccess);
    KeychainAttributes changed;
    changed.data = Bytes{9};
    // The update runs before the runtime is given a turn, so B is expected to end with the newer
    // value 9 and not the 1 that was added first.
    ASSERT_EQ(Keychain::forDevice(a)->update(itemQuery("key.A", true), changed), errSecSuccess);
    runtime.runUntilIdle();
    EXPECT_EQ(read(*Keychain::forDevice(b), "key.A", true), Bytes{9});
    EXPECT_FALSE(read(*Keychain::forDevice(other), "key.A", true));
    EXPECT_FALSE(read(*Keychain::forDevice(out), "key.A", true));

    // Signing in brings what the account's machines hold; a machine that signed out before an
    // item arrived gets nothing.
    cloud.setPropagationDelay("ada", Duration(10s));
    // Out joins after key.A was stored and before key.C is written, so the reads below check both
    // catching up on existing items and receiving new ones.
    cloud.signIn(out, "ada");
    ASSERT_EQ(write(*Keychain::forDevice(a), "key.C", true, Bytes{3}), errSecSuccess);
    // B leaves after the write but before the ten seconds have passed, so key.C is still on its
    // way and must not land there.
    cloud.signOut(b);
    runtime.advance(10s);
    EXPECT_EQ(read(*Keychain::forDevice(out), "key.A", true), Bytes{9});
    EXPECT_EQ(read(*Keychain::forDevice(out), "key.C", true), Bytes{3});
    EXPECT_FALSE(read(*Keychain::forDevice(b), "key.C", true));
    EXPECT_EQ(cloud.signedInAccount(b), std::nullopt);
    EXPECT_EQ(cloud.signedInAccount(out), "ada");
}

// The account's keychain is what its machines hold: an item written while signed out joins it
// when the machine signs in again, and reaches the machines that stayed signed in.
TEST_F(SimCloudServiceKeychain, ItemsWrittenWhileSignedOutReachTheAccountAtSignIn) {
    const CloudDevice a = cloud.addDevice("A", "ada");
    const CloudDevice b = cloud.addDevice("B", "ada");
    const CloudDevice other = cloud.addDevice("Other", "bob");
    cloud.signOut(a);
    // A has no account at this point, yet the add must succeed: the machine's own store takes the
    // item whether or not it can be carried.
    ASSERT_EQ(write(*Keychain::forDevice(a), "key.A", true, Bytes{1}), errSecSuccess);
    ASSERT_EQ(write(*Keychain::forDevice(a), "device.id", false, Bytes{3}), errSecSuccess);
    runtime.advance(1h);
    EXPECT_FALSE(read(*Keychain::forDevice(b), "key.A", true)) << "carried while signed out";

    cloud.setPropagationDelay("ada", Duration(10s));
    cloud.signIn(a, "ada");
    // The wait runs from the sign-in, not from the write: the item is already an hour old here and
    // must still be absent at 9.999 s.
    runtime.advance(10s - 1ms);
    EXPECT_FALSE(read(*Keychain::forDevice(b), "key.A", true)) << "early";
    runtime.advance(1ms);
    EXPECT_EQ(read(*Keychain::forDevice(b), "key.A", true), Bytes{1});
    EXPECT_FALSE(read(*Keychain::forDevice(b), "device.id", false)) << "device-only items stay";
    EXPECT_FALSE(read(*Keychain::forDevice(other), "key.A", true));
}

TEST_F(SimCloudServiceKeychain, EachMachineHasItsOwnStoreFactsAndFolder) {
    const CloudDevice a = cloud.addDevice("A", "ada");
    const CloudDevice b = cloud.addDevice("B", "ada");
    // Equality of shared pointers means the same object, so this checks that the current device
    // yields the very default store and not an equal copy.
    EXPECT_EQ(Keychain::forDevice(CloudDevice::current()), Keychain::defaultKeychain());
    // An unknown name gives a null store, while the facts of the same unknown device, checked
    // further down, come back as an empty value.
    EXPECT_EQ(Keychain::forDevice(CloudDevice::named("nobody")), nullptr);
    EXPECT_EQ(Keychain::forDevice(a), cloud.simKeychain(a));
    EXPECT_NE(Keychain::forDevice(a), Keychain::forDevice(b));
    EXPECT_EQ(cloud.folder(a), sim.home() / "devices" / "A");
    EXPECT_EQ(cloud.simKeychain(a)->store().folder(), cloud.folder(a) / "keychain");

    const DeviceFacts facts{"UUID-A", "Mac15,3", "Ada's Mac", "adas-mac", "adas-mac.local"};
    cloud.setDeviceFacts(a, facts);
    EXPECT_EQ(DeviceFacts::forDevice(a), facts);
    // Facts are set for A alone; B must not pick them up although it shares the account.
    EXPECT_NE(DeviceFacts::forDevice(b), facts);
    EXPECT_EQ(DeviceFacts::forDevice(CloudDevice::named("nobody")), DeviceFacts{});
    EXPECT_EQ(DeviceFacts::forDevice(CloudDevice::current()), DeviceFacts::current());
    EXPECT_NE(cloud.userRecordName("ada"), cloud.userRecordName("bob"));
    // The expected 33 characters are the leading underscore and 32 more.
    EXPECT_EQ(cloud.userRecordName("ada").size(), 33u);
    EXPECT_EQ(cloud.userRecordName("ada").front(), '_');
}

}  // namespace
}  // namespace quillet
