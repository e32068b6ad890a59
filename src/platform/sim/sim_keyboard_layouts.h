// The key tables of the desktop's built-in keyboard layouts: what each key types at the base
// and Shift levels, dead keys marked, as the platform's own layouts of those names have them.
// Key codes are the platform's: on ISO keyboards 10 is the key left of 1 and 50 the one beside
// the left Shift.
#pragma once

#include <string_view>

#include "platform/events/uc_key_translate.h"

namespace quillet::sim {

// None for an identifier the desktop does not know.
UCKeyboardLayoutRef builtInKeyLayout(std::string_view inputSourceID);

}  // namespace quillet::sim
