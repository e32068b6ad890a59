// Log lines of the preference store. Logging comes later in the build order: until then
// logDefaultsProblem keeps the text in this one place, ready to forward to Log::log.
#pragma once

#include <string>

#include "platform/system/user_defaults.h"

namespace quillet {

// One line for a problem of a defaults file; never holds a stored value.
std::string describeDefaultsProblem(const UserDefaults::Problem& problem);

// Logs the problem at level error. Installed as the defaults' problem handler by the store.
void logDefaultsProblem(const UserDefaults::Problem& problem);

}  // namespace quillet
