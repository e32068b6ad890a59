// UpdateChannel: the user's choice between stable releases only and betas as well, and the
// channels the software-update framework may offer. The stored setting is the preferences'
// (preferences/update_channel_setting.h).
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quillet {

enum class UpdateChannel { stable, beta };

// The raw values, in case order; stored by the setting.
inline constexpr std::array<std::pair<UpdateChannel, const char*>, 2> kUpdateChannelRawValues{
    {{UpdateChannel::stable, "stable"}, {UpdateChannel::beta, "beta"}}};

inline constexpr std::array<UpdateChannel, 2> kAllUpdateChannels{UpdateChannel::stable, UpdateChannel::beta};

// "stable" or "beta".
std::string_view rawValue(UpdateChannel channel);
// Exact, case-sensitive: "Beta" is no channel.
std::optional<UpdateChannel> updateChannelFromRawValue(std::string_view raw);
// "Stable only" or "Include betas".
std::string_view displayText(UpdateChannel channel);

// A pre-release build stays on beta whatever the setting holds.
UpdateChannel channelInEffect(bool isPreReleaseVersion, UpdateChannel setting);
// What the software-update framework may offer: {"beta"} on beta, none (the default channel) on stable.
std::set<std::string> allowedChannels(UpdateChannel channelInEffect);

}  // namespace quillet
