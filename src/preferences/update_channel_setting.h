// The update channel setting: the user's UpdateChannel over the shared store, stored as its
// raw value, and the channels this build may be offered under it.
#pragma once

#include <set>
#include <string>

#include "foundation/environment/update_channel.h"
#include "foundation/outside_input.h"
#include "preferences/preference_observer.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <>
struct UserDefaultsRawRepresentable<UpdateChannel> {
    static constexpr auto rawValues = kUpdateChannelRawValues;
};

inline constexpr const char* kUpdateChannelKey = "UpdateChannel_setting";
// A link may change it once the person confirms (see OutsideInputRegistry).
inline constexpr OutsideInputKey kUpdateChannelOutsideInput[] = {{kUpdateChannelKey, OutsideInput::confirmFirst}};

// The observed setting over the shared store; default stable.
PreferenceObserver<UpdateChannel>& updateChannelSetting();

// allowedChannels for this build and the current setting, worked out afresh on every question.
std::set<std::string> allowedChannels();

}  // namespace quillet
