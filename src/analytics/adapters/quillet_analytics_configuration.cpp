// What the product adapter is made with: the build's key and endpoint, the store's place, the
// stored tuning values, and the metadata of this process. Only this file reads the build
// settings, so a new key or endpoint recompiles it alone.
#include <atomic>
#include <cmath>
#include <string_view>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "analytics/analytics_os_version.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "build_config.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "foundation/codecs/hex.h"
#include "foundation/environment/environment.h"
#include "platform/net/http_transport.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/sysctl.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// Gathers what the adapter is made with and what its events say about this process. Small helpers
// read the build settings, bundle and folders and give nullopt when a source is empty or unusable;
// Configuration::fromBuild joins the sealing key, endpoint and store path with the tuning that
// Tuning::fromPreferences reads from the preferences. Metadata::current stands apart and leaves
// unset each optional fact it cannot read, so one missing value does not cost the others.
bool isAESKeyLength(std::size_t n) { return n == 16 || n == 24 || n == 32; }

double positiveOr(std::optional<double> stored, double fallback) {
    return stored && std::isfinite(*stored) && *stored > 0 ? *stored : fallback;
}

// Empty text means a build without a key and returns silently, while bad text is also logged. 64
// hex digits make 32 bytes and pass; 40 digits make 20 bytes and are refused.
std::optional<Bytes> buildSealingKey() {
    const std::string_view text = QUILLET_ANALYTICS_SEALING_KEY;
    if (text.empty()) return std::nullopt;
    auto key = fromHexString(text);
    if (key && isAESKeyLength(key->size())) return key;
    // exchange returns the earlier value, so even with several threads here at once just one sees
    // false and logs, once per process.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        Log::log(LogLevel::error,
                 "QUILLET_ANALYTICS_SEALING_KEY is not hex text of 16, 24 or 32 bytes; "
                 "analytics events are kept under this installation's own key and not sent");
    }
    return std::nullopt;
}

std::optional<URL> configuredEndpoint() {
    const auto stored = MainAppPreferences::sharedInstance().storedString(AnalyticsPreferenceKeys::uploadEndpoint);
    // A stored text wins over the build's endpoint even when it is empty, and an empty one then
    // gives no endpoint instead of falling back.
    const std::string text = stored ? *stored : std::string(QUILLET_ANALYTICS_ENDPOINT);
    if (text.empty()) return std::nullopt;
    return URL::string(text, false);
}

std::optional<std::filesystem::path> makeStorageURL() {
    const std::string& bundleIdentifier = Bundle::main().bundleIdentifier();
    // With an empty identifier the path below would lie directly in the caches folder that other
    // programs share.
    if (bundleIdentifier.empty()) return std::nullopt;
    const std::filesystem::path caches = FileManager::defaultManager().url(SearchPathDirectory::caches);
    if (caches.empty()) return std::nullopt;
    const std::filesystem::path folder = caches / bundleIdentifier;
    // A folder that cannot be made now makes every write fail quietly, as a missing one would.
    (void)createDirectories(folder);
    return folder / QuilletAnalyticsAdapter::kStoreFileName;
}

std::optional<std::string> infoText(std::string_view key) {
    const auto value = Bundle::main().objectForInfoDictionaryKey(key);
    if (!value) return std::nullopt;
    // getIf yields null for a value of another type, so a number in the dictionary counts as
    // absent and is not converted.
    if (const auto* text = value->getIf<std::string>()) return *text;
    return std::nullopt;
}

}  // namespace

QuilletAnalyticsAdapter::Tuning QuilletAnalyticsAdapter::Tuning::fromPreferences(const PreferencesHolder& preferences) {
    using Keys = AnalyticsPreferenceKeys;
    // A default-made Tuning supplies the fallbacks, so the numbers are kept in the type alone and
    // not repeated here.
    Tuning defaults;
    Tuning tuning;
    tuning.maxEventAge = positiveOr(preferences.storedDouble(Keys::maxEventAge), defaults.maxEventAge);
    const auto count = preferences.storedInt(Keys::maxEventCount);
    tuning.maxEventCount = count && *count > 0 ? *count : defaults.maxEventCount;
    tuning.initialUploadDelay =
        positiveOr(preferences.storedDouble(Keys::initialUploadDelay), defaults.initialUploadDelay);
    tuning.uploadInterval = positiveOr(preferences.storedDouble(Keys::uploadInterval), defaults.uploadInterval);
    tuning.minimumRetryDelay =
        positiveOr(preferences.storedDouble(Keys::minimumRetryDelay), defaults.minimumRetryDelay);
    tuning.maximumRetryDelay =
        positiveOr(preferences.storedDouble(Keys::maximumRetryDelay), defaults.maximumRetryDelay);
    return tuning;
}

// Has a side effect: working out the store path also creates its folder.
QuilletAnalyticsAdapter::Configuration QuilletAnalyticsAdapter::Configuration::fromBuild() {
    Configuration configuration;
    configuration.sealingKey = buildSealingKey();
    configuration.endpoint = configuredEndpoint();
    configuration.storageURL = makeStorageURL();
    configuration.tuning = Tuning::fromPreferences(MainAppPreferences::sharedInstance());
    return configuration;
}

QuilletAnalyticsAdapter::Metadata QuilletAnalyticsAdapter::Metadata::current() {
    Metadata metadata;
    if (const auto& identifier = deviceIdentifier()) metadata.deviceGUID = hexString(*identifier);
    metadata.environment = Environment::shared().isPreReleaseVersion ? "beta" : "prod";
    metadata.isDebug = false;
    if (const std::string& bundleID = Bundle::main().bundleIdentifier(); !bundleID.empty())
        metadata.bundleID = bundleID;
    metadata.bundleVersion = infoText("CFBundleVersion");
    metadata.shortVersion = infoText("CFBundleShortVersionString");
    metadata.osType = "macOS";
    metadata.osVersion = analyticsOSVersion();
    const int model[] = {CTL_HW, HW_MODEL};
    if (const auto value = sysctl(model)) metadata.deviceModel = value->string();
    try {
        // The call may throw, and without the catch all the facts gathered above would be lost
        // with it.
        metadata.architecture = SystemProperties::cpuTypeName();
    } catch (const std::exception&) {
        // Left out, as every fact that cannot be read.
    }
    return metadata;
}

}  // namespace quillet
