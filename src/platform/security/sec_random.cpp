/*
 * Fills a buffer from the kernel's random source, looping until every requested byte has arrived,
 * and offers the same fill through the random source interface.
 */
#include "platform/security/sec_random.h"

#include <sys/random.h>

#include <cerrno>

#include "foundation/identifiers/random_source.h"

namespace quillet {

OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
    // The zero count is tested before the pointer because an empty span may carry a null one,
    // which then still succeeds.
    if (count == 0) return errSecSuccess;
    if (bytes == nullptr) return errSecParam;
    std::size_t filled = 0;
    while (filled < count) {
        // Large requests come back in pieces, and a signal may interrupt one.
        const ssize_t n = getrandom(bytes + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errSecIO;
        }
        filled += static_cast<std::size_t>(n);
    }
    return errSecSuccess;
}

std::int32_t SystemRandomSource::fill(std::span<std::uint8_t> out) {
    return SecRandomCopyBytes(out.size(), out.data());
}

}  // namespace quillet
