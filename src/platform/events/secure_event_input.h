// Secure Event Input: while a process (a password field, a terminal) has it on, the system
// keeps typed keys from every other listener. The session dictionary names the holder. Any
// thread.
#pragma once

#include <optional>

#include "platform/property_list.h"

namespace quillet {

// The session dictionary's entry for the holder of Secure Event Input: its process identifier
// as a number, while secure input is on.
inline constexpr char kCGSSessionSecureInputPID[] = "kCGSSessionSecureInputPID";

// Whether any process holds it, this one included.
bool IsSecureEventInputEnabled();

// The current window-server session's facts; none outside a session.
std::optional<PropertyList::Dictionary> CGSessionCopyCurrentDictionary();

}  // namespace quillet
