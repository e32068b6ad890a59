/*
 * Checks when the shared application posts its activation notifications, driving it against a
 * simulated desktop where a second application competes for the front. The fixture puts that
 * application in front and then starts recording posts by name. Each step changes the front, lets
 * the runtime go idle where the desktop's news has to arrive, and compares the posts taken since
 * the last check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {
namespace {

class ApplicationActivationTest : public sim::SimTest {
protected:
    void SetUp() override {
        runtime.runUntilIdle();
        // Another application in front, so ours starts inactive.
        sim.desktop().activate(mail);
        // Settles the change of front before the observers are added, so that nothing it posts
        // ends up in the first test step.
        runtime.runUntilIdle();
        for (const char* name : {NSApplicationDidBecomeActiveNotification, NSApplicationDidResignActiveNotification}) {
            tokens.push_back(NSNotificationCenter::defaultCenter().addObserver(
                name, nullptr, nullptr, [this](const NSNotification& n) { posts.push_back(n.name); }));
        }
    }
    // The application object is shared by the tests, so a policy left at prohibited would carry
    // over into the next one.
    void TearDown() override { app().setActivationPolicy(NSApplication::ActivationPolicy::accessory); }
    static NSApplication& app() { return NSApplication::shared(); }
    // Empties the record as it reads it, so each expectation sees only the posts since the
    // previous take.
    std::vector<std::string> take() { return std::exchange(posts, {}); }

    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    std::vector<ObserverToken> tokens;
    std::vector<std::string> posts;
};

using Posts = std::vector<std::string>;

TEST_F(ApplicationActivationTest, BecomingActiveIsPostedOncePerActivationWhetherAskedForOrByTheDesktop) {
    ASSERT_FALSE(app().isActive());
    app().activate(true);
    EXPECT_TRUE(app().isActive());
    EXPECT_EQ(take(), Posts{NSApplicationDidBecomeActiveNotification});
    runtime.runUntilIdle();
    EXPECT_EQ(take(), Posts{}) << "the desktop's own note of it changes nothing";
    app().activate(true);
    EXPECT_EQ(take(), Posts{});

    sim.desktop().activate(mail);
    runtime.runUntilIdle();
    EXPECT_FALSE(app().isActive());
    EXPECT_EQ(take(), Posts{NSApplicationDidResignActiveNotification});

    // The person clicks our window: the desktop brings us forward.
    sim.desktop().activateApplication(::getpid());
    runtime.runUntilIdle();
    EXPECT_TRUE(app().isActive());
    EXPECT_EQ(take(), Posts{NSApplicationDidBecomeActiveNotification});
}

TEST_F(ApplicationActivationTest, AProhibitedApplicationNeverBecomesActive) {
    app().setActivationPolicy(NSApplication::ActivationPolicy::prohibited);
    app().activate(true);
    // The desktop's route to the front is tried as well, because the policy has to hold there too.
    sim.desktop().activateApplication(::getpid());
    runtime.runUntilIdle();
    EXPECT_FALSE(app().isActive());
    EXPECT_EQ(take(), Posts{});
}

}  // namespace
}  // namespace quillet
