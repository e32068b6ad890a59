// AboutSettingsPane: which version runs, the maker's links, the two software-update settings
// with a check on demand, and the acknowledgements of what this build ships. The updater is the
// application delegate's; without one the toggle reads on, writes nowhere and "Check Now" does
// nothing. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "platform/system/bundle.h"
#include "settings/settings_services.h"

namespace quillet {

struct ThirdPartyLibrary {
    std::string name;
    std::string url;
    std::optional<std::string> copyright;
};

// The credited libraries, fonts and model terms, in the order shown. The libraries after the
// first four follow the dependency list of the README (the test and benchmark tools excepted).
const std::vector<ThirdPartyLibrary>& thirdPartyLibraries();

// The name opens its address; the copyright, when there is one, wraps beneath it.
struct ThirdPartyLibraryRow {
    ThirdPartyLibrary library;
    AnyView body(ViewContext&) const;
};

struct AboutSettingsPane {
    // The bundle's short version when it is a text, else "Unknown".
    static std::string versionText(const std::optional<PropertyList>& shortVersion);
    static std::string channelDescription(bool isPreReleaseVersion);

    SharedSettingsServices services{};
    bool isPreReleaseVersion;
    // The maker's other app; empty: its line is left out.
    std::string otherAppURL;

    // From the build: the pre-release flag and the other app's address.
    explicit AboutSettingsPane(SharedSettingsServices services);
    AboutSettingsPane(SharedSettingsServices services, bool isPreReleaseVersion, std::string otherAppURL);

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
