// Cryptographically secure random bytes from the kernel (the platform's SecRandomCopyBytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/security/sec_base.h"

namespace quillet {

// Fills `bytes` with `count` bytes; errSecSuccess, or errSecParam / errSecIO when it cannot.
OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes);

}  // namespace quillet
