/*
 * Searches the version text for the markers; case counts, so "3.1B2" is a release, as is no
 * version.
 */
#include "foundation/environment/environment.h"

namespace quillet {

bool Environment::isPreRelease(std::optional<std::string_view> shortVersion) {
    if (!shortVersion) return false;
    const std::string_view v = *shortVersion;
    return v.find('a') != std::string_view::npos || v.find('b') != std::string_view::npos ||
           v.find("rc") != std::string_view::npos;
}

}  // namespace quillet
