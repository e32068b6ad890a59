/*
 * Supplies the setting's name, its compiled-in text and a fallback function, and leaves parsing,
 * choosing and caching to BuildSettingKey.
 */
#include "telemetry/latency/latency_telemetry_store_key.h"

#include "build_config.h"
#include "diagnostics/logging/capture_key.h"
#include "platform/security/installation_key.h"

namespace quillet {

std::optional<Bytes> LatencyTelemetryStoreKey::fromBuildSetting(std::string_view hexText) {
    return BuildSettingKey::fromBuildSetting(hexText);
}

std::optional<Bytes> LatencyTelemetryStoreKey::installationKey() {
    return quillet::installationKey({kKeychainService, kKeychainAccount, "Quillet latency telemetry"});
}

std::optional<Bytes> LatencyTelemetryStoreKey::key() {
    // The static is built once, on the first call, even with threads racing; later calls share it,
    // so a resolved key can be kept between them.
    static BuildSettingKey resolved("QUILLET_TELEMETRY_STORE_KEY", QUILLET_TELEMETRY_STORE_KEY, "the latency store",
                                    &LatencyTelemetryStoreKey::installationKey);
    return resolved.key();
}

}  // namespace quillet
