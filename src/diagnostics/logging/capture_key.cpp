/*
 * Finds the AES key for the diagnostic capture. CaptureKey::key() goes through one process-wide
 * BuildSettingKey, which decodes the build's hex text and, when that gives nothing, calls the
 * function it was built with to get the installation's key. The answer is cached inside a lock,
 * and an empty answer means neither source gave a key.
 */
#include "diagnostics/logging/capture_key.h"

#include <utility>

#include "build_config.h"
#include "diagnostics/logging/log.h"
#include "foundation/codecs/hex.h"
#include "platform/security/installation_key.h"

namespace quillet {

namespace {

bool isAESKeyLength(std::size_t n) { return n == 16 || n == 24 || n == 32; }

}  // namespace

BuildSettingKey::BuildSettingKey(std::string settingName, std::string_view settingValue, std::string sealedWhat,
                                 std::function<std::optional<Bytes>()> installationKey)
    : settingName_(std::move(settingName)),
      settingValue_(settingValue),
      sealedWhat_(std::move(sealedWhat)),
      installationKey_(std::move(installationKey)) {}

std::optional<Bytes> BuildSettingKey::fromBuildSetting(std::string_view hexText) {
    if (hexText.empty()) return std::nullopt;
    auto bytes = fromHexString(hexText);
    // 32 hex digits decode to 16 bytes and pass; 40 digits decode to 20 bytes and are refused.
    if (!bytes || !isAESKeyLength(bytes->size())) return std::nullopt;
    return bytes;
}

std::optional<Bytes> BuildSettingKey::key() {
    const bool settingMalformed = !settingValue_.empty() && !fromBuildSetting(settingValue_);
    // The exchange lets just the first caller log, even when threads arrive together. An empty
    // setting is not malformed and goes quietly to the fallback.
    if (settingMalformed && !reportedBadSetting_.exchange(true)) {
        Log::log(LogLevel::error, [&] {
            return settingName_ + " is not hex text of 16, 24 or 32 bytes; " + sealedWhat_ +
                   " is sealed under this installation's own key";
        });
    }
    return cached_.withLock([this](std::optional<Bytes>& slot) -> std::optional<Bytes> {
        if (!slot) slot = fromBuildSetting(settingValue_);
        if (!slot) slot = installationKey_();
        return slot;
    });
}

std::optional<Bytes> CaptureKey::fromBuildSetting(std::string_view hexText) {
    return BuildSettingKey::fromBuildSetting(hexText);
}

std::optional<Bytes> CaptureKey::installationKey() {
    return quillet::installationKey({kKeychainService, kKeychainAccount, "Quillet diagnostic capture"});
}

std::optional<Bytes> CaptureKey::key() {
    // A local static, so calls share one cache and one logged-once flag.
    static BuildSettingKey resolved("QUILLET_CAPTURE_KEY", QUILLET_CAPTURE_KEY, "the capture",
                                    &CaptureKey::installationKey);
    return resolved.key();
}

}  // namespace quillet
