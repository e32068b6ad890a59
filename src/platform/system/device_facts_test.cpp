/*
 * Checks the PRETTY_HOSTNAME parser on literal text, then checks the facts of whatever machine
 * runs the tests, so the second test can assert only rules and not values.
 */
#include "platform/system/device_facts.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(DeviceFacts, MachineInfoPrettyHostName) {
    using device_facts_internal::prettyHostName;
    EXPECT_EQ(prettyHostName("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's Mac\"\n"), "Ada's Mac");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=plain"), "plain");
    EXPECT_EQ(prettyHostName("PRETTY_HOSTNAME=\"\"\n"), std::nullopt);
    EXPECT_EQ(prettyHostName("CHASSIS=laptop\n"), std::nullopt);
}

TEST(DeviceFacts, TheRunningMachineHasNoEmptyFacts) {
    const DeviceFacts facts = DeviceFacts::current();
    for (const auto& fact :
         {facts.platformUUID, facts.model, facts.computerName, facts.localHostName, facts.localizedHostName}) {
        // Absent facts pass, because the machine may lack the files they come from.
        if (fact) {
            EXPECT_FALSE(fact->empty());
        }
    }
    EXPECT_EQ(facts.localHostName, facts.localizedHostName);
}

}  // namespace
}  // namespace quillet
