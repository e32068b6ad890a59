#include "settings/setupactions/setup_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/url.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"

namespace quillet {
namespace {

class SetupActionsTest : public sim::SimTest {
protected:
    std::vector<std::string> opened() {
        std::vector<std::string> addresses;
        for (const URL& url : sim.desktop().openedURLs()) addresses.push_back(url.absoluteString());
        return addresses;
    }
};

TEST_F(SetupActionsTest, EachActionRevealsTheProgramBeforeItOpensItsPrivacyPane) {
    SetupActions::openAccessibilitySettings();
    auto addresses = opened();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses[0].starts_with("file://")) << "the Finder first, to drag the program from";
    EXPECT_EQ(addresses[1], SetupActions::kAccessibilitySettingsURL);
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
    EXPECT_EQ(sim.desktop().trustPrompts(), 0) << "the person grants it in the pane, not through a prompt";

    SetupActions::openScreenRecordingSettings();
    addresses = opened();
    ASSERT_EQ(addresses.size(), 4u);
    EXPECT_TRUE(addresses[2].starts_with("file://"));
    EXPECT_EQ(addresses[3], SetupActions::kScreenRecordingSettingsURL);
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
}

TEST_F(SetupActionsTest, ThePrivacyClauseSaysWhatIsKept) {
    const std::string clause = SetupActions::screenContentsPrivacyClause();
    EXPECT_TRUE(clause.starts_with("Screen contents are processed locally on your Mac and never sent to us;"));
    EXPECT_NE(clause.find("kept with it, encrypted."), std::string::npos);
    EXPECT_EQ(clause.find("neither stored"), std::string::npos);
}

}  // namespace
}  // namespace quillet
