// The running system's version as analytics reports it: major.minor.patch of the platform
// version (15.5.0), computed once.
#pragma once

#include <string>

namespace quillet {

const std::string& analyticsOSVersion();

}  // namespace quillet
