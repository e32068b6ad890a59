#include "platform/system/bundle.h"

#include <system_error>

#include "build_config.h"
#include "foundation/locked.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

Locked<std::optional<std::filesystem::path>>& resourcePathOverride() {
    static Locked<std::optional<std::filesystem::path>> path;
    return path;
}

// One plain path component: no separator, not "." or "..".
bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Bundle::Bundle() : bundleIdentifier_(kBundleIdentifier) {
    infoDictionary_.emplace("CFBundleName", std::string("Quillet"));
    if (std::string_view(QUILLET_VERSION).size() > 0) {
        infoDictionary_.emplace("CFBundleShortVersionString", std::string(QUILLET_VERSION));
    }
    infoDictionary_.emplace("CFBundleVersion", std::string(QUILLET_BUILD_NUMBER));
    if (const auto executable = currentExecutablePath()) bundlePath_ = executable->parent_path();
}

const Bundle& Bundle::main() {
    static const Bundle bundle;
    return bundle;
}

std::optional<PropertyList> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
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

void Bundle::setResourcePathForTesting(std::optional<std::filesystem::path> path) {
    resourcePathOverride().withLock([&](auto& current) { current = std::move(path); });
}

}  // namespace quillet
