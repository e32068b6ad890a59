#include "platform/system/bundle.h"

#include "build_config.h"
#include "platform/system/process.h"

namespace quillet {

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
