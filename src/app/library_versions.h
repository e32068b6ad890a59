// Names and versions of the libraries the program is linked with, for the about text
// and diagnostics.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillet {

std::vector<std::pair<std::string, std::string>> linkedLibraryVersions();

}  // namespace quillet
