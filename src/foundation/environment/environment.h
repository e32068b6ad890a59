// Environment: what kind of build is running. A pre-release build reports itself as "beta"
// to analytics and stays on the beta update channel.
#pragma once

#include <optional>
#include <string_view>

namespace quillet {

struct Environment {
    bool isPreReleaseVersion = false;

    // Computed once, on first use, from the build's short version (the main bundle's, so the
    // platform's system layer defines it).
    static const Environment& shared();

    // A version holding "a", "b" or "rc" anywhere (2.4b3, 2.4a1, 2.4rc2) is a pre-release;
    // digits and points only, or no version, is a release.
    static bool isPreRelease(std::optional<std::string_view> shortVersion);
};

}  // namespace quillet
