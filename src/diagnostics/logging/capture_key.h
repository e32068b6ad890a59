// The key that seals the diagnostic capture: the build's QUILLET_CAPTURE_KEY (hex text) when
// it supplies one, else a random key of this installation kept in the secret store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "platform/system/bundle.h"

namespace quillet {

struct CaptureKey {
    CaptureKey() = delete;

    static inline const std::string kKeychainService = bundleScopedName(".diagnostic-capture");
    static constexpr const char* kKeychainAccount = "captureKey";
    static constexpr std::size_t kGeneratedKeyLength = 32;

    // The key, found once and then kept; none while the secret store can give none.
    static std::optional<Bytes> key();

    // The build's key: hex text of 16, 24 or 32 bytes; none when empty or malformed.
    static std::optional<Bytes> fromBuildSetting(std::string_view hexText);

    // The installation's key from the secret store, created there on first use.
    static std::optional<Bytes> installationKey();
};

}  // namespace quillet
