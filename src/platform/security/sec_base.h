// Status codes of the secret store's calls, with the platform's values.
#pragma once

#include <cstdint>

namespace quillet {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecMissingEntitlement = -34018;
inline constexpr OSStatus errSecParam = -50;
// The store cannot be read or written.
inline constexpr OSStatus errSecIO = -36;
// The store is damaged; it is reported, never emptied.
inline constexpr OSStatus errSecDecode = -26275;

}  // namespace quillet
