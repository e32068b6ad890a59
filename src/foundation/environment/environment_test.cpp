/*
 * Runs tables of cases through the version check and through the update channel's conversions and
 * rules. The functions under test take the version and the build kind as arguments, so
 * Environment::shared() is not involved.
 */
#include "foundation/environment/environment.h"

#include <gtest/gtest.h>

#include "foundation/environment/update_channel.h"

namespace quillet {
namespace {

TEST(EnvironmentTest, PreReleaseVersions) {
    struct Case {
        std::optional<std::string_view> version;
        bool preRelease;
    };
    const Case cases[] = {
        {"3.1", false},  {"3.1.2", false}, {std::nullopt, false}, {"3.1b2", true},
        {"3.1a1", true}, {"3.1rc1", true}, {"2.4b3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Environment::isPreRelease(c.version), c.preRelease) << c.version.value_or("none");
}

TEST(UpdateChannelTest, RawValuesAndTexts) {
    EXPECT_EQ(rawValue(UpdateChannel::stable), "stable");
    EXPECT_EQ(rawValue(UpdateChannel::beta), "beta");
    EXPECT_EQ(displayText(UpdateChannel::stable), "Stable only");
    EXPECT_EQ(displayText(UpdateChannel::beta), "Include betas");
    EXPECT_EQ(kAllUpdateChannels, (std::array{UpdateChannel::stable, UpdateChannel::beta}));
    EXPECT_EQ(updateChannelFromRawValue("beta"), UpdateChannel::beta);
    // Only the exact text counts; wrong case or empty text gives no channel instead of falling
    // back to stable.
    EXPECT_EQ(updateChannelFromRawValue("Beta"), std::nullopt);
    EXPECT_EQ(updateChannelFromRawValue(""), std::nullopt);
}

TEST(UpdateChannelTest, AllowedChannels) {
    struct Case {
        bool preRelease;
        UpdateChannel setting;
        std::set<std::string> allowed;
    };
    const Case cases[] = {
        {false, UpdateChannel::stable, {}},
        {false, UpdateChannel::beta, {"beta"}},
        {true, UpdateChannel::stable, {"beta"}},
        {true, UpdateChannel::beta, {"beta"}},
    };
    // The build kind is applied first, then the channel is turned into a set: {true, stable}
    // becomes beta and so {"beta"}. Only a release build set to stable gets the empty set.
    for (const auto& c : cases) EXPECT_EQ(allowedChannels(channelInEffect(c.preRelease, c.setting)), c.allowed);
}

}  // namespace
}  // namespace quillet
