/*
 * Exercises the shared application object's termination, activation, launch and last-window
 * behaviour through scripted delegates. The fixture swaps in a termination handler that only
 * counts, so an agreed termination shows up as a number and the test process keeps running.
 * Delegates record the calls they get in counters or in an ordered list, which the tests compare
 * with the expected sequence. As the application and the Apple event manager are shared, whatever
 * a test installs in them has to be taken out again.
 */
#include "platform/appkit/ns_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {
namespace {

// Gives the same reply to every termination request and counts the calls, so a test can tell a
// request that was never put to the delegate from one it refused.
class ScriptedDelegate final : public NSApplicationDelegate {
public:
    explicit ScriptedDelegate(TerminateReply reply) : reply_(reply) {}
    TerminateReply applicationShouldTerminate(NSApplication&) override {
        ++asked;
        return reply_;
    }
    void applicationWillTerminate() override {
        ++willTerminate;
        if (order) order->push_back("delegate");
    }
    // Optional and not owned: when set, the list must outlive the last termination this delegate
    // hears of. Left null, only the counters move.
    std::vector<std::string>* order = nullptr;
    int asked = 0;
    int willTerminate = 0;

private:
    TerminateReply reply_;
};

class NSApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the handler that was there before, since setTerminationHandler hands it back and
        // TearDown needs it.
        previous_ = app().setTerminationHandler([this] { ++terminated; });
    }
    void TearDown() override {
        // The counting handler captures this fixture, so it must leave the shared application
        // before the fixture is destroyed.
        app().setTerminationHandler(std::move(previous_));
        app().setDelegate(nullptr);
    }
    static NSApplication& app() { return NSApplication::shared(); }

    ManualRuntime runtime;
    int terminated = 0;

private:
    NSApplication::TerminationHandler previous_;
};

// The handler's count runs through all three replies: 1 after terminateNow, still 1 after
// terminateCancel, still 1 while terminateLater waits, and 2 once the reply comes.
TEST_F(NSApplicationTest, TerminationFollowsTheDelegatesReply) {
    using Reply = NSApplicationDelegate::TerminateReply;
    auto now = std::make_shared<ScriptedDelegate>(Reply::terminateNow);
    app().setDelegate(now);
    app().terminate();
    EXPECT_EQ(now->asked, 1);
    EXPECT_EQ(now->willTerminate, 1);
    EXPECT_EQ(terminated, 1);

    auto cancel = std::make_shared<ScriptedDelegate>(Reply::terminateCancel);
    app().setDelegate(cancel);
    app().terminate();
    EXPECT_EQ(cancel->willTerminate, 0);
    EXPECT_EQ(terminated, 1);

    auto later = std::make_shared<ScriptedDelegate>(Reply::terminateLater);
    // The local shared_ptr keeps this delegate alive until the late reply, as the application
    // itself holds it only weakly.
    app().setDelegate(later);
    app().terminate();
    app().terminate();  // a request already waiting for its reply is not asked again
    EXPECT_EQ(later->asked, 1);
    EXPECT_EQ(terminated, 1);
    app().replyToApplicationShouldTerminate(true);
    app().replyToApplicationShouldTerminate(true);  // counts once
    EXPECT_EQ(later->willTerminate, 1);
    EXPECT_EQ(terminated, 2);
}

TEST_F(NSApplicationTest, TheWillTerminateNotificationComesBetweenTheDelegateAndTheHandler) {
    std::vector<std::string> order;
    auto delegate = std::make_shared<ScriptedDelegate>(NSApplicationDelegate::TerminateReply::terminateNow);
    delegate->order = &order;
    app().setDelegate(delegate);
    // Takes the place of the fixture's counting handler for this test, so terminated stays at 0
    // here. TearDown still puts back the handler saved in SetUp, which also drops this one with
    // its reference to the local list.
    app().setTerminationHandler([&] { order.push_back("handler"); });
    const void* sender = nullptr;
    ObserverToken token = NSNotificationCenter::defaultCenter().addObserver(
        NSApplicationWillTerminateNotification, nullptr, nullptr, [&](const NSNotification& note) {
            order.push_back("notification");
            sender = note.object;
        });
    app().terminate();
    EXPECT_EQ(order, (std::vector<std::string>{"delegate", "notification", "handler"}));
    // The sender is the application itself, which lets an observer filter on it.
    EXPECT_EQ(sender, &app());

    // A refused request posts nothing.
    order.clear();
    // Has no order list of its own, so anything in the list after this request would come from the
    // notification or the handler.
    auto refusing = std::make_shared<ScriptedDelegate>(NSApplicationDelegate::TerminateReply::terminateCancel);
    app().setDelegate(refusing);
    app().terminate();
    EXPECT_TRUE(order.empty());
}

TEST_F(NSApplicationTest, WithoutDelegateTerminatesAtOnceAndHoldsTheDelegateWeakly) {
    {
        // Its reply is to cancel, so the termination counted below can only happen if the
        // application no longer reaches this delegate.
        auto gone = std::make_shared<ScriptedDelegate>(NSApplicationDelegate::TerminateReply::terminateCancel);
        app().setDelegate(gone);
    }
    EXPECT_EQ(app().delegate(), nullptr);
    app().terminate();
    EXPECT_EQ(terminated, 1);
}

TEST_F(NSApplicationTest, ActivationPolicyAndActivation) {
    // An application object of its own: the shared one stays active once activated, so a
    // repeated run would start from there.
    NSApplication application;
    ASSERT_TRUE(application.setActivationPolicy(NSApplication::ActivationPolicy::prohibited));
    application.activate(true);
    EXPECT_FALSE(application.isActive());
    // Lifting the prohibition is enough for the same object to become active on its next request;
    // the refused one above leaves no trace.
    ASSERT_TRUE(application.setActivationPolicy(NSApplication::ActivationPolicy::regular));
    EXPECT_EQ(application.activationPolicy(), NSApplication::ActivationPolicy::regular);
    application.activate(true);
    EXPECT_TRUE(application.isActive());
}

// Writes each launch callback, open event and link into one list, so their relative order can be
// compared as a whole.
class LaunchingDelegate final : public NSApplicationDelegate {
public:
    void applicationWillFinishLaunching() override {
        order.push_back("will");
        // Registered in the first callback, which is early enough because the open event is
        // dispatched after it. The handler captures this object and lives in the shared event
        // manager, so it has to be removed before the delegate goes away.
        NSAppleEventManager::shared().setEventHandler([this] { order.push_back("oapp"); },
                                                      NSAppleEventManager::kCoreEventClass,
                                                      NSAppleEventManager::kAEOpenApplication);
    }
    void applicationDidFinishLaunching() override { order.push_back("did"); }
    void applicationOpenURLs(NSApplication&, const std::vector<std::string>& urls) override {
        for (const auto& url : urls) order.push_back(url);
    }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return quitsAfterLastWindow; }
    std::vector<std::string> order;
    // False matches the base class's answer, so closing the last window quits only after a test
    // turns this on.
    bool quitsAfterLastWindow = false;
};

TEST_F(NSApplicationTest, FinishingTheLaunchDeliversOneOpenEventBetweenTheTwoCallbacks) {
    const auto delegate = std::make_shared<LaunchingDelegate>();
    app().setDelegate(delegate);
    app().finishLaunching();
    EXPECT_EQ(delegate->order, (std::vector<std::string>{"will", "oapp", "did"}));
    EXPECT_FALSE(NSAppleEventManager::shared().dispatch(NSAppleEventManager::kCoreEventClass,
                                                        NSAppleEventManager::kAEReopenApplication))
        << "no reopen handler";
    app().openURLs({"quillet://a", "quillet://b"});
    EXPECT_EQ(delegate->order, (std::vector<std::string>{"will", "oapp", "did", "quillet://a", "quillet://b"}));
    // Takes out the handler that points at the local delegate; the failed dispatch that follows
    // proves it is gone.
    NSAppleEventManager::shared().removeEventHandler(NSAppleEventManager::kCoreEventClass,
                                                     NSAppleEventManager::kAEOpenApplication);
    EXPECT_FALSE(NSAppleEventManager::shared().dispatch(NSAppleEventManager::kCoreEventClass,
                                                        NSAppleEventManager::kAEOpenApplication));
}

TEST_F(NSApplicationTest, TheLastWindowClosingQuitsOnlyWhenTheDelegateSaysSo) {
    const auto delegate = std::make_shared<LaunchingDelegate>();
    app().setDelegate(delegate);
    app().lastWindowClosed();
    EXPECT_EQ(terminated, 0);
    // This delegate keeps the default answer to applicationShouldTerminate, terminateNow, so a yes
    // to the last-window question ends in the handler at once.
    delegate->quitsAfterLastWindow = true;
    app().lastWindowClosed();
    EXPECT_EQ(terminated, 1);

    // Closing windows: only the last titled one asks, and only if it was in.
    NSWindow settings({0, 0, 400, 300}, NSWindow::titled | NSWindow::closable);
    NSWindow onboarding({0, 0, 400, 300}, NSWindow::titled);
    NSWindow panel({0, 0, 100, 30}, NSWindow::borderless);
    settings.orderFront(nullptr);
    onboarding.orderFront(nullptr);
    panel.orderFront(nullptr);
    settings.close();
    EXPECT_EQ(terminated, 1) << "another titled window is still in";
    onboarding.close();
    EXPECT_EQ(terminated, 2) << "the last titled window, with a panel still in";
    onboarding.close();
    panel.close();
    EXPECT_EQ(terminated, 2) << "closing a window that is out, or a panel, asks nothing";
    app().dockTile().badgeLabel = "1";
    EXPECT_EQ(app().dockTile().badgeLabel, "1");
    // The tile belongs to the shared application, so the badge is cleared for the tests that
    // follow.
    app().dockTile().badgeLabel.clear();
}

}  // namespace
}  // namespace quillet
