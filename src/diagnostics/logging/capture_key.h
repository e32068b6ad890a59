// The key that seals the diagnostic capture: the build's QUILLET_CAPTURE_KEY (hex text) when
// it supplies one, else a random key of this installation kept in the secret store.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/locked.h"
#include "platform/system/bundle.h"

namespace quillet {

// A key a build setting gives as hex text, else this installation's own. Resolved one at a
// time, so that two first uses cannot mint two keys; only a key that was found is kept, so a
// store that failed once is asked again. A malformed setting is logged once.
class BuildSettingKey {
public:
    // The setting's name and what the key seals name the log line.
    BuildSettingKey(std::string settingName, std::string_view settingValue, std::string sealedWhat,
                    std::function<std::optional<Bytes>()> installationKey);

    std::optional<Bytes> key();

    // Hex text of 16, 24 or 32 bytes; none when empty or malformed.
    static std::optional<Bytes> fromBuildSetting(std::string_view hexText);

private:
    const std::string settingName_;
    const std::string settingValue_;
    const std::string sealedWhat_;
    const std::function<std::optional<Bytes>()> installationKey_;
    Locked<std::optional<Bytes>> cached_;
    std::atomic<bool> reportedBadSetting_{false};
};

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
