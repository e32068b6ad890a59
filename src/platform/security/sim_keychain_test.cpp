/*
 * Checks SimKeychain against a temporary folder: one test scripts statuses and then reads back
 * what was really stored, the other reopens the folder with a new object. Order matters in both,
 * since later expectations depend on which earlier add got through.
 */
#include "platform/security/sim_keychain.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace quillet {
namespace {

using Operation = SimKeychain::Operation;

KeychainQuery item(const std::string& account) {
    KeychainQuery query;
    query.service = "app.quillet.Quillet.sync";
    query.account = account;
    query.data = Bytes{1, 2, 3};
    return query;
}

TEST(SimKeychain, ScriptedStatusesAnswerPerOperationAndAccountWithoutTouchingTheFile) {
    testing::TempDir dir;
    SimKeychain keychain(dir.path());
    keychain.setStatus(Operation::add, "device.id", errSecInteractionNotAllowed);
    // nullopt covers every account, so key.A is refused here without being named.
    keychain.setStatus(Operation::copyMatching, std::nullopt, errSecMissingEntitlement);
    EXPECT_EQ(keychain.add(item("device.id")), errSecInteractionNotAllowed);
    EXPECT_EQ(keychain.add(item("key.A")), errSecSuccess);
    KeychainResult result;
    EXPECT_EQ(keychain.copyMatching(item("key.A"), result), errSecMissingEntitlement);
    // The account's own status comes before the one for every account.
    keychain.setStatus(Operation::copyMatching, "key.A", errSecIO);
    EXPECT_EQ(keychain.copyMatching(item("key.A"), result), errSecIO);
    EXPECT_EQ(keychain.callCount(Operation::add), 2);
    EXPECT_EQ(keychain.callCount(Operation::copyMatching), 2);

    keychain.clearStatuses();
    KeychainQuery read = item("key.A");
    // item() fills in data for adding; a read clears it and asks for the data back.
    read.data.reset();
    read.returnData = true;
    EXPECT_EQ(keychain.copyMatching(read, result), errSecSuccess);
    EXPECT_EQ(result.data, (Bytes{1, 2, 3}));
    // The add of device.id was answered by its scripted status and stored nothing, so it is still
    // missing.
    read.account = "device.id";
    EXPECT_EQ(keychain.copyMatching(read, result), errSecItemNotFound);
}

TEST(SimKeychain, ItemsOutliveTheObjectInTheMachinesFolder) {
    testing::TempDir dir;
    // The temporary is gone after this statement; only the folder carries the item over.
    EXPECT_EQ(SimKeychain(dir.path()).add(item("device.id")), errSecSuccess);
    SimKeychain again(dir.path());
    EXPECT_EQ(again.add(item("device.id")), errSecDuplicateItem);
    EXPECT_EQ(again.remove(item("device.id")), errSecSuccess);
}

}  // namespace
}  // namespace quillet
