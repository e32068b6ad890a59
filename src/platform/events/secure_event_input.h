// Secure Event Input: while a process (a password field, a terminal) has it on, the system
// keeps typed keys from every other listener. Any thread.
#pragma once

namespace quillet {

// Whether any process holds it, this one included.
bool IsSecureEventInputEnabled();

}  // namespace quillet
