#include "platform/security/sec_random.h"

#include <span>

#include "foundation/identifiers/random_source.h"

namespace quillet {

OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
    if (count == 0) return errSecSuccess;
    if (bytes == nullptr) return errSecParam;
    static_assert(SystemRandomSource::kIOError == errSecIO);
    return SystemRandomSource().fill(std::span<std::uint8_t>(bytes, count));
}

}  // namespace quillet
