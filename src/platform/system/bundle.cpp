/*
 * Answers questions about a bundle from two sources: facts stored when the Bundle is built, and
 * process-wide overrides consulted on each call. The main bundle takes its facts from build
 * constants and the executable's path, an opened one from its folder's property list. The typed
 * getters go through objectForInfoDictionaryKey, and url() goes through resourcePath(), so an
 * override reaches them all without touching the stored fields. The overrides are shared by every
 * Bundle, so whoever sets one has to put it back.
 */
#include "platform/system/bundle.h"

#include <limits>
#include <system_error>

#include "build_config.h"
#include "foundation/installed.h"
#include "foundation/locked.h"
#include "platform/system/files.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

// A function-local static is built on first use, so the override is ready even for a caller that
// runs during static initialisation.
Locked<std::optional<std::filesystem::path>>& resourcePathOverride() {
    static Locked<std::optional<std::filesystem::path>> path;
    return path;
}

Installed<const PropertyList::Dictionary>& infoDictionaryOverride() {
    static Installed<const PropertyList::Dictionary> dictionary;
    return dictionary;
}

Installed<const PropertyList::Dictionary>& entitlementsOverride() {
    static Installed<const PropertyList::Dictionary> entitlements;
    return entitlements;
}

// One plain path component: no separator, not "." or "..".
bool isPlainComponent(std::string_view name) {
    // An embedded zero byte is refused too, because the system's file calls would end the path
    // there and look at a different name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// The identifier is set directly and not entered in the dictionary, so looking up
// "CFBundleIdentifier" in the main bundle finds nothing although bundleIdentifier() is filled. An
// empty version leaves its key out, which makes shortVersionString() none and not an empty text.
Bundle::Bundle() : bundleIdentifier_(kBundleIdentifier) {
    infoDictionary_.emplace("CFBundleName", std::string("Quillet"));
    if (std::string_view(QUILLET_VERSION).size() > 0) {
        infoDictionary_.emplace("CFBundleShortVersionString", std::string(QUILLET_VERSION));
    }
    infoDictionary_.emplace("CFBundleVersion", std::string(QUILLET_BUILD_NUMBER));
    if (const auto executable = currentExecutablePath()) bundlePath_ = executable->parent_path();
}

Bundle::Bundle(std::filesystem::path path, PropertyList::Dictionary infoDictionary)
    : infoDictionary_(std::move(infoDictionary)), bundlePath_(std::move(path)) {
    // Searches the member, since the parameter of nearly the same name has already been moved
    // from.
    const auto it = infoDictionary_.find("CFBundleIdentifier");
    if (it == infoDictionary_.end()) return;
    if (const auto* text = it->second.getIf<std::string>()) bundleIdentifier_ = *text;
}

std::optional<Bundle> Bundle::atPath(const std::filesystem::path& folder) {
    std::error_code error;
    // The error_code overload makes a folder that can't be examined count as no folder, where the
    // other overload would throw.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) return std::nullopt;
    PropertyList::Dictionary info;
    if (const auto data = readFile(folder / "Contents" / "Info.plist")) {
        try {
            const PropertyList plist = PropertyListSerialization::propertyList(*data);
            // A list that parses but has something other than a dictionary at its root leaves info
            // empty as well.
            if (const auto* dictionary = plist.getIf<PropertyList::Dictionary>()) info = *dictionary;
        } catch (const std::exception&) {
            // A malformed file reads as none: the bundle has no identifier.
        }
    }
    return Bundle(folder, std::move(info));
}

const Bundle& Bundle::main() {
    static const Bundle bundle;
    return bundle;
}

std::optional<PropertyList> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    // An installed dictionary replaces the stored one whole: a key it lacks is reported as none
    // and isn't looked up in the bundle's own entries. infoDictionary() and bundleIdentifier()
    // don't pass through here and keep the stored values.
    if (const auto replaced = infoDictionaryOverride().get()) {
        const auto it = replaced->find(std::string(key));
        if (it == replaced->end()) return std::nullopt;
        return it->second;
    }
    const auto it = infoDictionary_.find(std::string(key));
    if (it == infoDictionary_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillet

namespace quillet {

std::filesystem::path Bundle::resourcePath() const {
    if (auto path = resourcePathOverride().value()) return *path;
    if (bundlePath_.empty()) return {};
    return bundlePath_ / "resources";
}

std::optional<std::filesystem::path> Bundle::url(std::string_view forResource, std::string_view withExtension,
                                                 std::string_view subdirectory) const {
    std::string file(forResource);
    if (!withExtension.empty()) file.append(".").append(withExtension);
    // The bare name is checked as well as the joined one, because an empty name with the extension
    // "txt" would give ".txt", which passes as a plain component. Checking the joined name covers
    // a separator in the extension.
    if (!isPlainComponent(forResource) || !isPlainComponent(file)) return std::nullopt;
    if (!subdirectory.empty() && !isPlainComponent(subdirectory)) return std::nullopt;
    std::filesystem::path path = resourcePath();
    if (path.empty()) return std::nullopt;
    if (!subdirectory.empty()) path /= std::string(subdirectory);
    path /= file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, so that the most negative value fits too.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. Division truncates toward
        // zero, which gives the exact lower bound: with value -922337203685477580, digit 8 has the
        // bound -922337203685477580 and passes, while digit 9 has -922337203685477579 and is
        // refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The text "9223372036854775808" without a minus gets this far, but its positive value is one
    // above the maximum and negating it would overflow.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

std::optional<std::int64_t> Bundle::buildNumber() const {
    const auto object = objectForInfoDictionaryKey("CFBundleVersion");
    // The text points into object, which therefore has to stay alive until the parse is done.
    const auto* text = object ? object->getIf<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return decimalInteger(*text);
}

std::optional<std::string> Bundle::shortVersionString() const {
    const auto object = objectForInfoDictionaryKey("CFBundleShortVersionString");
    const auto* text = object ? object->getIf<std::string>() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

std::shared_ptr<const PropertyList::Dictionary> Bundle::installInfoDictionary(
    std::shared_ptr<const PropertyList::Dictionary> dictionary) {
    return infoDictionaryOverride().install(std::move(dictionary));
}

PropertyList::Dictionary Bundle::entitlements() const {
    if (const auto installed = entitlementsOverride().get()) return *installed;
    return {};
}

std::shared_ptr<const PropertyList::Dictionary> Bundle::installEntitlements(
    std::shared_ptr<const PropertyList::Dictionary> entitlements) {
    return entitlementsOverride().install(std::move(entitlements));
}

void Bundle::setResourcePathForTesting(std::optional<std::filesystem::path> path) {
    resourcePathOverride().withLock([&](auto& current) { current = std::move(path); });
}

}  // namespace quillet
