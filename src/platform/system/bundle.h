// The program's bundle: its identifier, from which the standard defaults domain, the
// program's folders under the standard directories, the system log's subsystem, its queue
// labels and its secret-store services are named, and the main bundle's facts of the build:
// the information dictionary, where it lies and which localizations it offers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/property_list.h"

namespace quillet {

inline constexpr const char* kBundleIdentifier = "app.quillet.Quillet";

// The bundle identifier followed by `suffix` (".database", ".log-file-tee").
inline std::string bundleScopedName(std::string_view suffix) { return std::string(kBundleIdentifier).append(suffix); }

// A decimal integer: an optional "+" or "-", then digits only; none for anything else or a
// value that does not fit.
std::optional<std::int64_t> decimalInteger(std::string_view text);

class Bundle {
public:
    static const Bundle& main();
    // Bundle(path:), which Bundle(url:) of a file URL comes to: the bundle folder at an
    // absolute path, its information dictionary read from "Contents/Info.plist" (either
    // property-list form). None when the path is relative or names no folder; a missing,
    // unreadable or malformed Info.plist leaves the dictionary empty. Any thread.
    static std::optional<Bundle> atPath(const std::filesystem::path& folder);

    // The main bundle's is the program's; an opened bundle's is its "CFBundleIdentifier" when
    // that is a text, empty when it is absent, empty or of another type.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // "CFBundleName", "CFBundleShortVersionString" (the project version) and
    // "CFBundleVersion" (the build number), all texts.
    const PropertyList::Dictionary& infoDictionary() const { return infoDictionary_; }
    // The test override's entry instead, while one is set.
    std::optional<PropertyList> objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleVersion" as a decimal integer (an optional sign, then digits only); none when
    // it is absent, not text, does not parse or does not fit.
    std::optional<std::int64_t> buildNumber() const;
    // "CFBundleShortVersionString" when it is text.
    std::optional<std::string> shortVersionString() const;
    // The folder that holds the executable; empty when its path is unknown.
    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    // The localizations the program ships, best first.
    std::vector<std::string> preferredLocalizations() const { return {"en"}; }

    // The folder of the program's resources: "resources" beside the executable, where the
    // build copies them; the test override when one is set. Empty when the executable's path
    // is unknown and no override is set.
    std::filesystem::path resourcePath() const;
    // The file "<name>.<extension>" in the subdirectory (none: directly) of resourcePath(),
    // when it exists. A name or subdirectory that would leave the folder finds nothing.
    std::optional<std::filesystem::path> url(std::string_view forResource, std::string_view withExtension,
                                             std::string_view subdirectory = {}) const;
    // The running process's entitlements: empty in production, so that the sync, which needs
    // "com.apple.developer.icloud-container-identifiers", stays off; the installed ones while
    // set.
    PropertyList::Dictionary entitlements() const;
    // Replaces entitlements() until put back; returns what was installed before (tests and the
    // demo use ScopedInstall).
    static std::shared_ptr<const PropertyList::Dictionary> installEntitlements(
        std::shared_ptr<const PropertyList::Dictionary> entitlements);
    // Replaces resourcePath() for every bundle, until set back to none. For tests only.
    static void setResourcePathForTesting(std::optional<std::filesystem::path> path);
    // Replaces the information dictionary's entries for every bundle, until put back; returns
    // what was installed before (tests use ScopedInstall).
    static std::shared_ptr<const PropertyList::Dictionary> installInfoDictionary(
        std::shared_ptr<const PropertyList::Dictionary> dictionary);

private:
    Bundle();
    Bundle(std::filesystem::path path, PropertyList::Dictionary infoDictionary);
    std::string bundleIdentifier_;
    PropertyList::Dictionary infoDictionary_;
    std::filesystem::path bundlePath_;
};

}  // namespace quillet
