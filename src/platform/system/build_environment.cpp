// The build's environment, read from the main bundle: the foundation declares it, the platform
// knows where the short version lives.
#include <string>

#include "foundation/environment/environment.h"
#include "platform/system/bundle.h"

namespace quillet {

const Environment& Environment::shared() {
    static const Environment environment = [] {
        const auto version = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
        const std::string* text = version ? version->getIf<std::string>() : nullptr;
        return Environment{isPreRelease(text ? std::optional<std::string_view>(*text) : std::nullopt)};
    }();
    return environment;
}

}  // namespace quillet
