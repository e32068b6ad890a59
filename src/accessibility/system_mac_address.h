// systemMACAddress: the one network hardware address the device identifier is made from.
#pragma once

#include <optional>
#include <vector>

#include "foundation/bytes.h"
#include "platform/system/network_interfaces.h"

namespace quillet {

// Of the physical interfaces, in name order: the first universally administered address;
// else the first locally administered one (a virtual machine's configured address); else
// none. All-zero addresses and interfaces without a device (bridges, tunnels, containers'
// pairs, whose addresses change from boot to boot) never count.
std::optional<Bytes> systemMACAddress();
std::optional<Bytes> systemMACAddress(const std::vector<NetworkInterface>& interfaces);

}  // namespace quillet
