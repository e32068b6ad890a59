/*
 * Checks that disabling inline prediction reports success and leaves false under the global key
 * from each of four starting states, including no value and a value of another type.
 */
#include "preferences/system/inline_prediction_setting.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"

namespace quillet {
namespace {

class InlinePredictionSettingTest : public sim::SimTest {};

TEST_F(InlinePredictionSettingTest, DisablingWritesFalseIntoTheGlobalDomainWhateverWasThere) {
    struct Case {
        const char* name;
        std::optional<PropertyList> before;
    };
    for (const Case& c : {Case{"unset", std::nullopt}, Case{"true", PropertyList(true)},
                          Case{"false", PropertyList(false)}, Case{"a text", PropertyList("yes")}}) {
        UserDefaults& global = UserDefaults::global();
        if (c.before) {
            // A text must be replaced, not converted: the write does not look at what was stored.
            global.setObject(*c.before, InlinePredictionSetting::key);
        } else {
            // Removed explicitly, so the unset case does not depend on an earlier one.
            global.removeObjectForKey(InlinePredictionSetting::key);
        }
        EXPECT_TRUE(InlinePredictionSetting::disableSystemInlinePrediction()) << c.name;
        EXPECT_EQ(global.boolForKey(InlinePredictionSetting::key), false) << c.name;
    }
}

}  // namespace
}  // namespace quillet
