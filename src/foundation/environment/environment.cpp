#include "foundation/environment/environment.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION ""
#endif

namespace quillet {

bool Environment::isPreRelease(std::optional<std::string_view> shortVersion) {
    if (!shortVersion) return false;
    const std::string_view v = *shortVersion;
    return v.find('a') != std::string_view::npos || v.find('b') != std::string_view::npos ||
           v.find("rc") != std::string_view::npos;
}

const Environment& Environment::shared() {
    // The short version is the build's (the bundle's CFBundleShortVersionString comes from it).
    static const Environment environment{isPreRelease(
        std::string_view(QUILLET_VERSION).empty() ? std::nullopt : std::optional<std::string_view>(QUILLET_VERSION))};
    return environment;
}

}  // namespace quillet
