#include "telemetry/latency_telemetry_store_key.h"

#include <atomic>

#include "build_config.h"
#include "diagnostics/logging/log.h"
#include "foundation/codecs/hex.h"
#include "foundation/locked.h"
#include "platform/security/installation_key.h"

namespace quillet {

std::optional<Bytes> LatencyTelemetryStoreKey::fromBuildSetting(std::string_view hexText) {
    if (hexText.empty()) return std::nullopt;
    auto bytes = fromHexString(hexText);
    if (!bytes || !(bytes->size() == 16 || bytes->size() == 24 || bytes->size() == 32)) return std::nullopt;
    return bytes;
}

std::optional<Bytes> LatencyTelemetryStoreKey::installationKey() {
    return quillet::installationKey({kKeychainService, kKeychainAccount, "Quillet latency telemetry"});
}

std::optional<Bytes> LatencyTelemetryStoreKey::key() {
    // One resolution at a time, so that two first uses cannot mint two keys. Only a key that
    // was found is kept: a store that failed once is asked again next time.
    static Locked<std::optional<Bytes>> cached;
    static std::atomic<bool> reportedBadBuildKey{false};
    const bool buildKeyMalformed =
        std::string_view(QUILLET_TELEMETRY_STORE_KEY).size() > 0 && !fromBuildSetting(QUILLET_TELEMETRY_STORE_KEY);
    if (buildKeyMalformed && !reportedBadBuildKey.exchange(true)) {
        Log::log(LogLevel::error,
                 "QUILLET_TELEMETRY_STORE_KEY is not hex text of 16, 24 or 32 bytes; "
                 "the latency store is sealed under this installation's own key");
    }
    return cached.withLock([](std::optional<Bytes>& slot) -> std::optional<Bytes> {
        if (!slot) slot = fromBuildSetting(QUILLET_TELEMETRY_STORE_KEY);
        if (!slot) slot = installationKey();
        return slot;
    });
}

}  // namespace quillet
