#include "accessibility/system_mac_address.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

constexpr HardwareAddress kUniversal{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr HardwareAddress kLocalA{0x02, 0xfc, 0x00, 0x00, 0x00, 0x01};
constexpr HardwareAddress kLocalB{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

Bytes bytes(const HardwareAddress& a) { return Bytes(a.begin(), a.end()); }

TEST(SystemMACAddress, PrefersAUniversalAddressThenTheFirstLocalOne) {
    struct Case {
        const char* name;
        std::vector<NetworkInterface> interfaces;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"a later universal address wins over an earlier local one",
         {{"eth0", kLocalA, true}, {"eth1", kUniversal, true}},
         bytes(kUniversal)},
        {"no universal address: the first local one",
         {{"eth0", kLocalA, true}, {"eth1", kLocalB, true}},
         bytes(kLocalA)},
        {"virtual interfaces never count",
         {{"docker0", kUniversal, false}, {"veth1", kLocalA, false}, {"eth0", kLocalB, true}},
         bytes(kLocalB)},
        {"zero addresses never count", {{"eth0", HardwareAddress{}, true}}, std::nullopt},
        {"nothing at all", {{"lo", HardwareAddress{}, false}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(systemMACAddress(c.interfaces), c.expected);
    }
}

TEST(SystemMACAddress, ThisMachineGivesSixBytesOrNothing) {
    const auto address = systemMACAddress();
    if (address) {
        EXPECT_EQ(address->size(), 6u);
    }
}

}  // namespace
}  // namespace quillet
