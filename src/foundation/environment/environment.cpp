#include "foundation/environment/environment.h"

#include <string>

#include "platform/system/bundle.h"

namespace quillet {

bool Environment::isPreRelease(std::optional<std::string_view> shortVersion) {
    if (!shortVersion) return false;
    const std::string_view v = *shortVersion;
    return v.find('a') != std::string_view::npos || v.find('b') != std::string_view::npos ||
           v.find("rc") != std::string_view::npos;
}

const Environment& Environment::shared() {
    static const Environment environment = [] {
        const auto version = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
        const std::string* text = version ? version->getIf<std::string>() : nullptr;
        return Environment{isPreRelease(text ? std::optional<std::string_view>(*text) : std::nullopt)};
    }();
    return environment;
}

}  // namespace quillet
