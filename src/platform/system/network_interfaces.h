// The machine's network interfaces with their hardware addresses, the stand-in for the
// registry and routing reads of the platform. Linux reads /sys/class/net; tests pass their
// own folder or list.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

// Six bytes in transmission order.
using HardwareAddress = std::array<std::uint8_t, 6>;

struct NetworkInterface {
    std::string name;
    std::optional<HardwareAddress> address;  // none unless the interface has a 6-byte address
    bool isPhysical = false;                 // backed by a device, not a bridge, tunnel or loopback

    bool operator==(const NetworkInterface&) const = default;
};

class NetworkInterfaces {
public:
    NetworkInterfaces() = delete;

    static constexpr const char* kSysClassNet = "/sys/class/net";

    // Every interface under the folder, in name order. An interface counts as physical when
    // it has a "device" entry; its address is read from "address" ("aa:bb:cc:dd:ee:ff").
    // An unreadable folder gives an empty list.
    static std::vector<NetworkInterface> list(const std::filesystem::path& sysClassNet = kSysClassNet);

    // The address of the first physical interface, in list order, whose address is
    // universally administered and not all zero; none when no interface has one.
    static std::optional<Bytes> primaryHardwareAddress();
    static std::optional<Bytes> primaryHardwareAddress(const std::vector<NetworkInterface>& interfaces);

    // Bit 1 of the first byte set: an address given out locally (virtual machines,
    // randomised addresses) rather than burned in by the maker.
    static bool isLocallyAdministered(const HardwareAddress& address) { return (address[0] & 0x02) != 0; }
    static bool isZero(const HardwareAddress& address);

    // "aa:bb:cc:dd:ee:ff" (either case, surrounding white space ignored) to bytes.
    static std::optional<HardwareAddress> parseAddress(std::string_view text);
};

}  // namespace quillet
