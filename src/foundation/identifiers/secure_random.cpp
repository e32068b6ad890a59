/*
 * Draws bytes from whichever random source is installed and turns a non-zero status into an
 * exception, so a caller never receives a partly filled buffer.
 */
#include "foundation/identifiers/secure_random.h"

#include <string>

#include "foundation/identifiers/random_source.h"

namespace quillet {

SecureRandomError SecureRandomError::generationFailed(std::int32_t status) {
    return SecureRandomError("secure random bytes failed with status " + std::to_string(status), status);
}

Bytes secureRandomBytes(std::size_t count) {
    Bytes bytes(count);
    // Returns before the source is asked, so an empty request succeeds even while the source
    // fails.
    if (count == 0) return bytes;
    if (const std::int32_t status = RandomSource::current()->fill(bytes); status != 0) {
        throw SecureRandomError::generationFailed(status);
    }
    return bytes;
}

}  // namespace quillet
