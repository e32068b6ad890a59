// Log lines of the preference store: the problems of the user-defaults files.
#pragma once

#include <string>

#include "platform/system/user_defaults.h"

namespace quillet {

// One line for a problem of a defaults file; never holds a stored value.
std::string describeDefaultsProblem(const UserDefaults::Problem& problem);

// Logs the problem at level error.
void logDefaultsProblem(const UserDefaults::Problem& problem);

// Makes logDefaultsProblem the defaults' problem handler; the problems met before are kept by
// the platform layer and logged now. Start-up calls it once, before anything reads a setting;
// the test main too.
void installDefaultsProblemLogging();

}  // namespace quillet
