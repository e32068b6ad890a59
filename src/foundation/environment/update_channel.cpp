/*
 * Converts the update channel to and from its texts and derives the set of channels allowed.
 * Parsing goes through the raw-value table, while rawValue spells the same texts itself, so a
 * change to one must be made in both.
 */
#include "foundation/environment/update_channel.h"

namespace quillet {

std::string_view rawValue(UpdateChannel channel) { return channel == UpdateChannel::beta ? "beta" : "stable"; }

std::optional<UpdateChannel> updateChannelFromRawValue(std::string_view raw) {
    for (const auto& [channel, value] : kUpdateChannelRawValues) {
        if (raw == value) return channel;
    }
    return std::nullopt;
}

std::string_view displayText(UpdateChannel channel) {
    return channel == UpdateChannel::beta ? "Include betas" : "Stable only";
}

UpdateChannel channelInEffect(bool isPreReleaseVersion, UpdateChannel setting) {
    return isPreReleaseVersion ? UpdateChannel::beta : setting;
}

std::set<std::string> allowedChannels(UpdateChannel channel) {
    if (channel == UpdateChannel::beta) return {"beta"};
    return {};
}

}  // namespace quillet
