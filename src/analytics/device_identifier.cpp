/*
 * Hashes the machine's hardware address into a 20-byte identifier.
 */
#include "analytics/device_identifier.h"

#include <openssl/sha.h>

#include "accessibility/system_mac_address.h"

namespace quillet {

const std::optional<Bytes>& deviceIdentifier() {
    // A static local is initialised once even when threads arrive together. A missing address is
    // remembered as none too, with no retry.
    static const std::optional<Bytes> identifier = makeDeviceIdentifier([] { return systemMACAddress(); });
    return identifier;
}

std::optional<Bytes> makeDeviceIdentifier(const std::function<std::optional<Bytes>()>& hardwareAddress) {
    const std::optional<Bytes> address = hardwareAddress();
    if (!address || address->empty()) return std::nullopt;
    Bytes digest(SHA_DIGEST_LENGTH);
    SHA1(address->data(), address->size(), digest.data());
    return digest;
}

}  // namespace quillet
