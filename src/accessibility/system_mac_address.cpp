#include "accessibility/system_mac_address.h"

namespace quillet {

std::optional<Bytes> systemMACAddress() { return systemMACAddress(NetworkInterfaces::list()); }

std::optional<Bytes> systemMACAddress(const std::vector<NetworkInterface>& interfaces) {
    if (auto universal = NetworkInterfaces::primaryHardwareAddress(interfaces)) return universal;
    for (const NetworkInterface& interface : interfaces) {
        if (!interface.isPhysical || !interface.address || NetworkInterfaces::isZero(*interface.address)) continue;
        return Bytes(interface.address->begin(), interface.address->end());
    }
    return std::nullopt;
}

}  // namespace quillet
