/*
 * Checks how a stored object becomes an UpdateChannel and how a channel is written back as its raw
 * string.
 */
#include "preferences/update_channel_setting.h"

#include <gtest/gtest.h>

#include "platform/property_list.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

TEST(UpdateChannelTest, StoredObjectsThatAreNoChannelCountAsUnset) {
    using Stored = std::optional<PropertyList>;
    EXPECT_EQ(PreferencesHolder::convertStoredObject<UpdateChannel>(Stored(PropertyList(std::string("beta")))),
              UpdateChannel::beta);
    // Case counts: "Beta" gives nullopt although "beta" converts.
    EXPECT_EQ(PreferencesHolder::convertStoredObject<UpdateChannel>(Stored(PropertyList(std::string("Beta")))),
              std::nullopt);
    // An integer is not read as an enumerator's position, so 1 gives nullopt too.
    EXPECT_EQ(PreferencesHolder::convertStoredObject<UpdateChannel>(Stored(PropertyList(std::int64_t{1}))),
              std::nullopt);
    EXPECT_EQ(toPropertyList(UpdateChannel::beta), PropertyList(std::string("beta")));
}

}  // namespace
}  // namespace quillet
