/*
 * Works out the base addresses at each call, from a stored setting or from the build's host unless
 * a test has replaced it. Both pass through one check, which refuses an address the transport does
 * not permit and completes the trailing slash.
 */
#include "models/model_hosts.h"

#include <atomic>

#include "build_config.h"
#include "diagnostics/logging/log.h"
#include "foundation/locked.h"
#include "models/model_preference_keys.h"
#include "platform/net/http_transport.h"
#include "platform/net/url.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// A local static, so it exists by the first use, whichever caller comes first.
Locked<std::optional<std::string>>& makerHostOverride() {
    static Locked<std::optional<std::string>> host;
    return host;
}

// The address with a trailing "/", or none (logged once per kind) when it is not permitted.
std::optional<std::string> permittedBase(const std::string& text, std::atomic<bool>& logged, const char* what) {
    const auto url = URL::string(text);
    if (!url || !HTTPTransport::isPermittedURL(*url)) {
        // exchange returns the earlier value, so only the first refusal logs, even with several
        // threads.
        if (!logged.exchange(true)) {
            Log::log(LogLevel::error, [what] { return std::string(what) + " is not an https address; it is ignored"; });
        }
        return std::nullopt;
    }
    std::string base = url->absoluteString();
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

}  // namespace

std::string ModelHosts::hostingServiceBaseAddress() {
    static std::atomic<bool> logged{false};
    const auto stored = MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::modelHostingBaseURL);
    // An empty setting counts as unset and is not logged; a refused one also falls through to the
    // default.
    if (stored && !stored->empty()) {
        if (auto base = permittedBase(*stored, logged, "The model hosting service's base address")) return *base;
    }
    return kDefaultHostingServiceBaseAddress;
}

std::optional<std::string> ModelHosts::makerModelBaseAddress() {
    static std::atomic<bool> logged{false};
    const std::string host = makerHostOverride().value().value_or(QUILLET_MODEL_HOST);
    if (host.empty()) return std::nullopt;
    // A bare host name gets https; a value with its own scheme is kept and left to the check.
    const std::string text = host.find("://") == std::string::npos ? "https://" + host : host;
    return permittedBase(text, logged, "The model host");
}

void ModelHosts::setMakerModelHostForTesting(std::optional<std::string> host) {
    makerHostOverride().withLock([&](std::optional<std::string>& h) { h = std::move(host); });
}

}  // namespace quillet
