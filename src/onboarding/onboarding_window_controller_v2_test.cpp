#include "onboarding/onboarding_window_controller_v2.h"

#include <gtest/gtest.h>

#include "foundation/installed.h"
#include "onboarding/whats_new_screen_handler.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class Page final : public OnboardingWindowControllerV2Element {
public:
    std::string pageType() const override { return "page"; }
};

class Receiver final : public OnboardingWindowControllerV2Delegate {
public:
    void onboardingWindowWillClose(OnboardingWindowControllerV2&, bool completed,
                                   AnalyticsAttributes attributes) override {
        finishes.emplace_back(completed, attributes.size());
    }
    std::vector<std::pair<bool, std::size_t>> finishes;
};

TEST(OnboardingWindowControllerV2Test, WithoutASourceNoPagesAreLeftAndNothingIsNew) {
    EXPECT_TRUE(OnboardingWindowControllerV2::initialPages().empty());
    EXPECT_FALSE(WhatsNewScreenHandler::controllerForLaunch());
    const ScopedInstall pages(&OnboardingWindowControllerV2::installPageSource,
                              std::make_shared<OnboardingWindowControllerV2::PageSource>([] {
                                  return OnboardingPages{std::make_shared<Page>(), std::make_shared<Page>()};
                              }));
    EXPECT_EQ(OnboardingWindowControllerV2::initialPages().size(), 2u);
    EXPECT_EQ(OnboardingWindowControllerV2().viewControllers.size(), 2u) << "its own default pages";
}

TEST(OnboardingWindowControllerV2Test, TheFinishClosesTheWindowAndTellsTheDelegateOnce) {
    ManualRuntime runtime;
    const auto receiver = std::make_shared<Receiver>();
    OnboardingWindowControllerV2 controller;
    controller.delegate = receiver;
    controller.showWindow(nullptr);
    controller.finish(true, {{"page", "done"}});
    controller.finish(false);
    EXPECT_FALSE(controller.isWindowShown());
    EXPECT_EQ(receiver->finishes, (std::vector<std::pair<bool, std::size_t>>{{true, 1}}));

    int closes = 0;
    ClosableWindowController closable;
    closable.closeHandler = [&] { ++closes; };
    closable.close();
    EXPECT_EQ(closes, 0) << "not shown";
    closable.showWindow(nullptr);
    closable.close();
    closable.close();
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace quillet
