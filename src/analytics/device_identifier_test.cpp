/*
 * Checks the digest computation with injected addresses, and the process-wide value only for what
 * holds on every machine.
 */
#include "analytics/device_identifier.h"

#include <gtest/gtest.h>

#include "foundation/codecs/hex.h"

namespace quillet {
namespace {

TEST(DeviceIdentifier, IsTheSHA1OfTheHardwareAddress) {
    int calls = 0;
    const auto identifier = makeDeviceIdentifier([&] {
        // Counts the reads of the address; one identifier must cost one read.
        ++calls;
        return std::optional<Bytes>(Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
    });
    ASSERT_TRUE(identifier.has_value());
    EXPECT_EQ(identifier->size(), 20u);
    EXPECT_EQ(hexString(*identifier), "81981e4d41e4f19f489a808b1e4a5b58b7dad4cf");
    EXPECT_EQ(calls, 1);
}

TEST(DeviceIdentifier, NoAddressGivesNoIdentifier) {
    EXPECT_EQ(makeDeviceIdentifier([] { return std::optional<Bytes>(); }), std::nullopt);
    // Hashing nothing would give every such machine the same identifier.
    EXPECT_EQ(makeDeviceIdentifier([] { return std::optional<Bytes>(Bytes{}); }), std::nullopt);
}

TEST(DeviceIdentifier, ThisMachineKeepsOneValue) {
    const std::optional<Bytes>& first = deviceIdentifier();
    const std::optional<Bytes>& second = deviceIdentifier();
    // Compares addresses, not contents: both calls must return the same static object.
    EXPECT_EQ(&first, &second);
    // A test machine may report no hardware address, so none is accepted here.
    if (first) {
        EXPECT_EQ(first->size(), 20u);
    }
}

}  // namespace
}  // namespace quillet
