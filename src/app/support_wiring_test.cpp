#include "app/support_wiring.h"

#include <gtest/gtest.h>

#include "analytics/analytics_preference_keys.h"
#include "analytics/device_identifier.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "platform/system/sm_app_service.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class SupportWiringTest : public sim::SimTest {
protected:
    void TearDown() override {
        auto& repository = ModelRepository::shared();
        repository.setDefaultModel(std::nullopt);
        repository.setModelsDirectoryPath(std::nullopt);
        repository.selectedAdapter.reset();
    }
    testing::TempDir folder;
};

TEST_F(SupportWiringTest, TheSourcesThatExistReadTheirOwners) {
    auto& repository = ModelRepository::shared();
    repository.setDefaultModel(ModelSpec{.identifier = "Qwen3-1.7B-Base",
                                         .localIdentifier = "Qwen3-1.7B",
                                         .quantization = "i1-Q4_K_M",
                                         .quantizationDelimiter = ".",
                                         .size = 1107409248});
    repository.setModelsDirectoryPath(folder.path());
    repository.selectedAdapter = "style";
    MainAppPreferences::sharedInstance().setDate(Date{1730000000}, PreferenceKeys::firstLaunchDate);

    const auto sources = supportDiagnosticsSources();
    EXPECT_EQ(sources.deviceIdentifier(), deviceIdentifier());
    EXPECT_EQ(sources.firstLaunchDate(), Date{1730000000});
    EXPECT_EQ(sources.modelKey(), "Qwen3-1.7B-Base.i1-Q4_K_M");
    EXPECT_EQ(sources.selectedAdapter(), "style");
    EXPECT_EQ(sources.modelsFolder(), folder.path());
    EXPECT_TRUE(sources.overridesSnapshot);
    EXPECT_FALSE(sources.launchAtLogin());
    sim.system().loginItems().setStatus(SMAppService::Status::enabled);
    EXPECT_TRUE(sources.launchAtLogin());
    // What later owners fill stays unset, so its rows stay out.
    EXPECT_FALSE(sources.last30DaysStats);
    EXPECT_FALSE(sources.secureInputReport);
    ASSERT_TRUE(sources.lastCrash);
    EXPECT_EQ(sources.lastCrash(), std::nullopt);
    MainAppPreferences::sharedInstance().setString(std::string("(nil), 0123abcd"),
                                                   AnalyticsPreferenceKeys::crashRecord);
    EXPECT_EQ(sources.lastCrash(), "(nil), 0123abcd");

    MainAppPreferences::sharedInstance().setString(std::string("not a date"), PreferenceKeys::firstLaunchDate);
    EXPECT_EQ(sources.firstLaunchDate(), std::nullopt);  // a value of another kind counts as absent
}

}  // namespace
}  // namespace quillet
