// The key that seals the latency store: the build's QUILLET_TELEMETRY_STORE_KEY (hex text) when
// it supplies one, else a random key of this installation kept in the secret store and nowhere
// else, so that a copy of the program opens no one's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "platform/system/bundle.h"

namespace quillet {

struct LatencyTelemetryStoreKey {
    LatencyTelemetryStoreKey() = delete;

    static inline const std::string kKeychainService = bundleScopedName(".latency-telemetry");
    static constexpr const char* kKeychainAccount = "storeKey";

    // The key, found once and then kept; none while the secret store can give none.
    static std::optional<Bytes> key();

    // The build's key: hex text of 16, 24 or 32 bytes; none when empty or malformed.
    static std::optional<Bytes> fromBuildSetting(std::string_view hexText);

    // The installation's key from the secret store, created there on first use.
    static std::optional<Bytes> installationKey();
};

}  // namespace quillet
