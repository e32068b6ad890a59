// deviceIdentifier: a stable, anonymous identifier of this machine, the SHA-1 digest of its
// network hardware address. Computed once per process and never stored; the address itself
// never leaves the process.
#pragma once

#include <functional>
#include <optional>

#include "foundation/bytes.h"

namespace quillet {

// 20 bytes, or none when the machine reports no hardware address. The first read computes
// it; every read returns the same value. Any thread. Readers write it as text with
// hexString (40 lower-case digits).
const std::optional<Bytes>& deviceIdentifier();

// The computation behind it, over the given address function. No address, or an empty
// one, gives none: the digest of nothing would be one identifier shared by every machine.
std::optional<Bytes> makeDeviceIdentifier(const std::function<std::optional<Bytes>()>& hardwareAddress);

}  // namespace quillet
