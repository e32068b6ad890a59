// The maker's support service as this build knows it: build settings, never literals in the
// source. Without a host and a form identifier there is no support form; without an e-mail
// address too, there is no way to write to support from this build, and the program says so.
#pragma once

#include <string>

namespace quillet {

struct SupportBuildSettings {
    std::string apiHost;         // QUILLET_SUPPORT_API_HOST
    std::string formIdentifier;  // QUILLET_SUPPORT_FORM_ID: 26 lower-case letters and digits
    std::string email;           // QUILLET_SUPPORT_EMAIL

    bool hasService() const { return !apiHost.empty() && !formIdentifier.empty(); }

    // The build's own, until a test installs others.
    static SupportBuildSettings current();
    static SupportBuildSettings build();
    // Returns those installed before.
    static SupportBuildSettings install(SupportBuildSettings settings);
};

}  // namespace quillet
