/*
 * Keeps one observer of the stored channel for the whole process, built on the first call, and
 * combines its present value with the build's pre-release flag to get the allowed channels.
 */
#include "preferences/update_channel_setting.h"

#include "foundation/environment/environment.h"

namespace quillet {

PreferenceObserver<UpdateChannel>& updateChannelSetting() {
    static const auto observer = PreferenceObserver<UpdateChannel>::create(MainAppPreferences::sharedInstance(),
                                                                           kUpdateChannelKey, UpdateChannel::stable);
    return *observer;
}

std::set<std::string> allowedChannels() {
    return allowedChannels(channelInEffect(Environment::shared().isPreReleaseVersion, updateChannelSetting().value()));
}

}  // namespace quillet
