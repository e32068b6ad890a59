/*
 * Tests the choice of the primary address on hand-built lists, the address parser on good and bad
 * text, and the listing on a temporary folder laid out like /sys/class/net. No test reads the
 * machine's real interfaces, so the results do not depend on where they run. The last test joins
 * the steps, feeding a listed folder into the choice.
 */
#include "platform/system/network_interfaces.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_env.h"

namespace quillet {
namespace {

NetworkInterface interface(std::string name, std::optional<HardwareAddress> address, bool physical) {
    return NetworkInterface{std::move(name), address, physical};
}

constexpr HardwareAddress kUniversal{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The first byte, 0xa4, is 1010 0100 in binary; bit 1 is clear, so the address counts as
// universal.
constexpr HardwareAddress kUniversal2{0xa4, 0x83, 0xe7, 0x01, 0x02, 0x03};
// The first byte is 0x02, which is exactly the locally administered bit.
constexpr HardwareAddress kLocal{0x02, 0xfc, 0x00, 0x00, 0x00, 0x01};
// Zero has the local bit clear, so only the separate all-zero check rejects it.
constexpr HardwareAddress kZero{};

Bytes bytes(const HardwareAddress& a) { return Bytes(a.begin(), a.end()); }

TEST(NetworkInterfaces, PrimaryAddressIsTheFirstUniversalOneOfAPhysicalInterface) {
    struct Case {
        const char* name;
        std::vector<NetworkInterface> interfaces;
        std::optional<Bytes> expected;
    };
    // In each "skipped" case an unsuitable interface comes first and a good one second, so taking
    // the first entry blindly would fail.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"first physical universal",
         {interface("eth0", kUniversal, true), interface("eth1", kUniversal2, true)},
         bytes(kUniversal)},
        {"local skipped", {interface("eth0", kLocal, true), interface("eth1", kUniversal2, true)}, bytes(kUniversal2)},
        {"zero skipped", {interface("eth0", kZero, true), interface("wlan0", kUniversal2, true)}, bytes(kUniversal2)},
        {"virtual skipped",
         {interface("docker0", kUniversal, false), interface("eth0", kUniversal2, true)},
         bytes(kUniversal2)},
        {"no address skipped",
         {interface("ib0", std::nullopt, true), interface("eth0", kUniversal2, true)},
         bytes(kUniversal2)},
        {"only local and virtual",
         {interface("eth0", kLocal, true), interface("br0", kUniversal, false)},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetworkInterfaces::primaryHardwareAddress(c.interfaces), c.expected);
    }
}

TEST(NetworkInterfaces, ParsesTheKernelsAddressText) {
    EXPECT_EQ(NetworkInterfaces::parseAddress("00:11:22:33:44:55\n"), kUniversal);
    EXPECT_EQ(NetworkInterfaces::parseAddress("A4:83:E7:01:02:03"), kUniversal2);
    // The bad texts are empty, a pair short, a pair long, wrongly separated, holding a non-hex
    // digit, and a 20-byte address of the kind InfiniBand uses.
    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:66", "00-11-22-33-44-55", "0g:11:22:33:44:55",
                            "80:00:02:08:fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:01"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(NetworkInterfaces::parseAddress(bad), std::nullopt);
    }
}

// Builds a folder with one subfolder per interface. It is removed with the object, so the object
// must outlive the listing calls.
class FakeSysClassNet {
public:
    void add(const std::string& name, const std::string& address, bool physical) {
        const auto dir = dir_.path() / name;
        std::filesystem::create_directories(dir);
        // The newline imitates the kernel's file, so the listing also exercises the parser's
        // trimming.
        std::ofstream(dir / "address") << address << "\n";
        // Only the existence of "device" is looked at, so an empty folder is enough.
        if (physical) std::filesystem::create_directory(dir / "device");
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    testing::TempDir dir_;
};

TEST(NetworkInterfaces, ListsTheFolderInNameOrder) {
    // Interfaces are added out of name order, so the expected list proves the sort.
    FakeSysClassNet net;
    net.add("wlan0", "a4:83:e7:01:02:03", true);
    net.add("eth0", "02:fc:00:00:00:01", true);
    net.add("lo", "00:00:00:00:00:00", false);
    net.add("ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:00:00:00:00:00:00:01", true);

    EXPECT_EQ(NetworkInterfaces::list(net.path()), (std::vector<NetworkInterface>{
                                                       interface("eth0", kLocal, true),
                                                       interface("ib0", std::nullopt, true),
                                                       interface("lo", kZero, false),
                                                       interface("wlan0", kUniversal2, true),
                                                   }));
    // The choice passes over eth0 as local, ib0 for lack of an address and lo as not physical,
    // which leaves wlan0.
    EXPECT_EQ(NetworkInterfaces::primaryHardwareAddress(NetworkInterfaces::list(net.path())), bytes(kUniversal2));
    EXPECT_TRUE(NetworkInterfaces::list(net.path() / "missing").empty());
}

}  // namespace
}  // namespace quillet
