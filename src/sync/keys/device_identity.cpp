#include "sync/keys/device_identity.h"

#include "foundation/text/text_normalization.h"

namespace quillet {

std::optional<std::string> platformExpertProperty(const DeviceFacts& facts) { return facts.platformUUID; }

std::string hardwareFingerprint(const DeviceFacts& facts) {
    return platformExpertProperty(facts).value_or("?") + "|" + facts.model.value_or("?");
}

std::string deviceDisplayName(const DeviceFacts& facts) {
    for (const auto& candidate : {facts.computerName, facts.localHostName, facts.localizedHostName}) {
        if (!candidate) continue;
        if (auto name = nonEmptyTrimmed(*candidate)) return *name;
    }
    return "Mac";
}

}  // namespace quillet
