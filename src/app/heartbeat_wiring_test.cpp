#include "app/heartbeat_wiring.h"

#include <gtest/gtest.h>

#include "app/shell_preferences.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

class HeartbeatWiringTest : public sim::SimTest {
protected:
    void TearDown() override { ModelRepository::shared().setDefaultModel(std::nullopt); }
};

TEST_F(HeartbeatWiringTest, TheStatusItemAndModelSourcesReadTheirOwners) {
    ModelRepository::shared().setDefaultModel(ModelSpec{.identifier = "Qwen3-1.7B-Base",
                                                        .localIdentifier = "Qwen3-1.7B",
                                                        .quantization = "i1-Q4_K_M",
                                                        .quantizationDelimiter = ".",
                                                        .size = 1107409248});
    const auto sources = retentionHeartbeatSources();
    EXPECT_TRUE(sources.showStatusItem());
    MainAppPreferences::sharedInstance().setBool(false, ShellPreferences::showStatusItem);
    EXPECT_FALSE(sources.showStatusItem());
    MainAppPreferences::sharedInstance().setBool(std::nullopt, ShellPreferences::showStatusItem);

    const auto model = sources.defaultModel();
    EXPECT_EQ(model.identifier, "Qwen3-1.7B-Base");
    EXPECT_EQ(model.quantization, "i1-Q4_K_M");
    EXPECT_EQ(model.key, "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(model.size, 1107409248);
    EXPECT_FALSE(sources.recommendedModelKey().empty());
    // The owners of the rest fill theirs.
    EXPECT_FALSE(sources.trainingDataEnabled);
    EXPECT_FALSE(sources.last30DaysStats);
}

}  // namespace
}  // namespace quillet
