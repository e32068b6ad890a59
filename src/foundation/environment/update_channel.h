// UpdateChannel: the user's choice between stable releases only and betas as well, stored as
// its raw value, and the channels the software-update framework may offer.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

enum class UpdateChannel { stable, beta };

template <>
struct UserDefaultsRawRepresentable<UpdateChannel> {
    static constexpr std::array rawValues{std::pair{UpdateChannel::stable, "stable"},
                                          std::pair{UpdateChannel::beta, "beta"}};
};

inline constexpr std::array<UpdateChannel, 2> kAllUpdateChannels{UpdateChannel::stable, UpdateChannel::beta};

// "stable" or "beta".
std::string_view rawValue(UpdateChannel channel);
// Exact, case-sensitive: "Beta" is no channel.
std::optional<UpdateChannel> updateChannelFromRawValue(std::string_view raw);
// "Stable only" or "Include betas".
std::string_view displayText(UpdateChannel channel);

// The observed setting over the shared store; default stable.
PreferenceObserver<UpdateChannel>& updateChannelSetting();
inline constexpr const char* kUpdateChannelKey = "UpdateChannel_setting";

// A pre-release build stays on beta whatever the setting holds.
UpdateChannel channelInEffect(bool isPreReleaseVersion, UpdateChannel setting);
// What the software-update framework may offer: {"beta"} on beta, none (the default channel) on stable.
std::set<std::string> allowedChannels(UpdateChannel channelInEffect);
// The same for this build and the current setting, worked out afresh on every question.
std::set<std::string> allowedChannels();

}  // namespace quillet
