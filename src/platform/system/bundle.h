// The program's bundle: its identifier, from which the standard defaults domain, the
// program's folders under the standard directories, the system log's subsystem, its queue
// labels and its secret-store services are named, and the main bundle's facts of the build:
// the information dictionary, where it lies and which localizations it offers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/property_list.h"

namespace quillet {

inline constexpr const char* kBundleIdentifier = "app.quillet.Quillet";

// The bundle identifier followed by `suffix` (".database", ".log-file-tee").
inline std::string bundleScopedName(std::string_view suffix) { return std::string(kBundleIdentifier).append(suffix); }

class Bundle {
public:
    static const Bundle& main();

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // "CFBundleName", "CFBundleShortVersionString" (the project version) and
    // "CFBundleVersion" (the build number), all texts.
    const PropertyList::Dictionary& infoDictionary() const { return infoDictionary_; }
    std::optional<PropertyList> objectForInfoDictionaryKey(std::string_view key) const;
    // The folder that holds the executable; empty when its path is unknown.
    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    // The localizations the program ships, best first.
    std::vector<std::string> preferredLocalizations() const { return {"en"}; }

private:
    Bundle();
    std::string bundleIdentifier_;
    PropertyList::Dictionary infoDictionary_;
    std::filesystem::path bundlePath_;
};

}  // namespace quillet
