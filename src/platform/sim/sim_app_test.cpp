/*
 * Drives the simulated desktop through activation, hiding, termination and window stacking, and
 * checks both what observers hear and what accessibility calls answer. The fixture launches two
 * applications, drains the launch notices, then subscribes to the accessibility notices of both
 * and to the workspace's. The callbacks append lines to a shared log; take() runs the loop until
 * idle and empties that log, so a test clears leftovers with one call before the step it measures.
 * The table tests run their cases in order on one desktop, each starting from the state the last
 * one left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// Applications and their windows: activation, hiding and the order of windows on screen.
class SimAppTest : public SimTest {
protected:
    // Launched while the fixture is constructed, before SetUp runs; launching leaves our own
    // application frontmost.
    SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});

    void SetUp() override {
        // Drained before anything subscribes, so the log starts empty.
        runtime.runUntilIdle();  // the launch notifications
        for (SimApp* app : {&mail, &editor}) watch(*app);
        for (const char* name :
             {NSWorkspaceDidActivateApplicationNotification, NSWorkspaceDidHideApplicationNotification,
              NSWorkspaceDidUnhideApplicationNotification, NSWorkspaceDidTerminateApplicationNotification}) {
            tokens.push_back(NSWorkspace::shared().notificationCenter().addObserver(
                name, nullptr, nullptr, [this](const NSNotification& n) {
                    const auto app = NSWorkspace::application(n);
                    // A notification that names no application is logged with "?" instead of being
                    // dropped, so an unexpected one still fails the comparison.
                    received.push_back(n.name + " " + (app ? label(app->processIdentifier()) : "?"));
                }));
        }
    }

    // Application notifications of one application, as "name application".
    void watch(SimApp& app) {
        AXObserver observer;
        // ASSERT_EQ returns from this function alone: after a failure here SetUp still goes on to
        // the next application.
        ASSERT_EQ(AXObserverCreate(
                      app.pid(),
                      [this, pid = app.pid()](const AXObserver&, const AXUIElement&, const std::string& n,
                                              const std::weak_ptr<void>&) { received.push_back(n + " " + label(pid)); },
                      observer),
                  kAXErrorSuccess);
        for (const char* n :
             {NSAccessibilityApplicationActivatedNotification, NSAccessibilityApplicationDeactivatedNotification,
              NSAccessibilityApplicationHiddenNotification, NSAccessibilityApplicationShownNotification}) {
            ASSERT_EQ(AXObserverAddNotification(observer, app.element(), n, {}), kAXErrorSuccess);
        }
        // Callbacks reach the log through the main run loop, which is why take() has to run it
        // before reading.
        CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
        // Registrations hold their observer weakly, as the expired() check in terminateLocked
        // shows, so the fixture keeps one for the whole test.
        observers.push_back(observer);
    }

    // Ours is followed through the workspace alone, so "Quillet" turns up after workspace names
    // and not after the "AX" ones.
    std::string label(pid_t pid) {
        if (pid == mail.pid()) return "Mail";
        if (pid == editor.pid()) return "TextEdit";
        return pid == sim.desktop().ownApplication().pid() ? "Quillet" : "?";
    }

    // What arrived since the last call.
    std::vector<std::string> take() {
        // Without this, queued notifications would surface in a later take() and shift its result.
        runtime.runUntilIdle();
        return std::exchange(received, {});
    }

    std::vector<AXObserver> observers;
    std::vector<ObserverToken> tokens;
    std::vector<std::string> received;
};

TEST_F(SimAppTest, HidingAndShowingPostTheirNotificationsAndHandTheFrontOn) {
    // Makes the activation order ours, Mail, TextEdit, so Mail is next in line when TextEdit
    // leaves.
    sim.desktop().activate(mail);
    sim.desktop().activate(editor);
    take();
    const auto running = NSRunningApplication::runningApplication(editor.pid());
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isActive());

    // The frontmost one hides: the one active before it takes over.
    sim.desktop().hide(editor);
    // The order is part of what is checked: the hiding is told before the front moves on, and the
    // old front is deactivated before the new one is activated.
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "AXApplicationHidden TextEdit", "NSWorkspaceDidHideApplicationNotification TextEdit",
                          "AXApplicationDeactivated TextEdit", "NSWorkspaceDidActivateApplicationNotification Mail",
                          "AXApplicationActivated Mail"}));
    EXPECT_TRUE(running->isHidden());
    EXPECT_FALSE(running->isActive());
    CFType hidden;
    ASSERT_EQ(AXUIElementCopyAttributeValue(editor.element(), "AXHidden", hidden), kAXErrorSuccess);
    EXPECT_EQ(hidden, CFType(true));
    // It is hidden already, so a second call posts nothing.
    sim.desktop().hide(editor);
    EXPECT_TRUE(take().empty());

    // Showing does not activate: Mail keeps the front.
    sim.desktop().unhide(editor);
    EXPECT_EQ(take(), (std::vector<std::string>{"AXApplicationShown TextEdit",
                                                "NSWorkspaceDidUnhideApplicationNotification TextEdit"}));
    EXPECT_FALSE(running->isHidden());
    EXPECT_EQ(sim.desktop().frontmostApplication(), mail.pid());
    sim.desktop().unhide(editor);
    EXPECT_TRUE(take().empty());

    // Activating a hidden application shows it first.
    sim.desktop().hide(editor);
    take();
    sim.desktop().activate(editor);
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "AXApplicationShown TextEdit", "NSWorkspaceDidUnhideApplicationNotification TextEdit",
                          "AXApplicationDeactivated Mail", "NSWorkspaceDidActivateApplicationNotification TextEdit",
                          "AXApplicationActivated TextEdit"}));
}

// The second case ends TextEdit for good, and activating an ended application does nothing, so
// that case has to stay last.
TEST_F(SimAppTest, WhenTheFrontmostLeavesTheOneActiveBeforeItTakesOver) {
    struct Case {
        const char* name;
        std::function<void()> leave;
        std::vector<std::string> expected;
    };
    // In the first case Mail is already hidden when TextEdit hides, so the walk back through the
    // activation order passes over it and reaches ours. In the second no deactivation is expected,
    // since the ended application is no longer the front when Mail is activated.
    const std::vector<Case> cases{
        {"hiding the last of the others: ours comes back",
         [&] {
             sim.desktop().hide(mail);
             sim.desktop().hide(editor);
         },
         {"AXApplicationHidden Mail", "NSWorkspaceDidHideApplicationNotification Mail", "AXApplicationHidden TextEdit",
          "NSWorkspaceDidHideApplicationNotification TextEdit", "AXApplicationDeactivated TextEdit",
          "NSWorkspaceDidActivateApplicationNotification Quillet"}},
        {"ending: the terminate notification, then the activation",
         [&] { sim.desktop().terminate(editor); },
         {"NSWorkspaceDidTerminateApplicationNotification TextEdit",
          "NSWorkspaceDidActivateApplicationNotification Mail", "AXApplicationActivated Mail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows Mail again if the case before hid it; TextEdit is shown by its own activation
        // below.
        sim.desktop().unhide(mail);
        sim.desktop().activate(mail);
        sim.desktop().activate(editor);
        take();
        c.leave();
        EXPECT_EQ(take(), c.expected);
    }
    EXPECT_EQ(sim.desktop().frontmostApplication(), mail.pid());
    // With TextEdit ended as well, ours is the last one left in the activation order.
    sim.desktop().terminate(mail);
    take();
    EXPECT_EQ(sim.desktop().frontmostApplication(), sim.desktop().ownApplication().pid());
    EXPECT_EQ(&sim.desktop().frontmost(), &sim.desktop().ownApplication());
}

// Mail and TextEdit are running but were not activated here, so neither is in the activation order
// and hiding ours finds no successor. Activating ours then posts the unhide notice alone, because
// it was still frontmost.
TEST_F(SimAppTest, OursHiddenWithNobodyToTakeOverStaysFrontmostAndActivatingShowsIt) {
    SimApp& own = sim.desktop().ownApplication();
    sim.desktop().hide(own);
    EXPECT_EQ(take(), std::vector<std::string>{"NSWorkspaceDidHideApplicationNotification Quillet"});
    EXPECT_EQ(&sim.desktop().frontmost(), &own);
    sim.desktop().activate(own);
    EXPECT_EQ(take(), std::vector<std::string>{"NSWorkspaceDidUnhideApplicationNotification Quillet"});
    EXPECT_FALSE(NSRunningApplication::current()->isHidden());
}

// Each expected list is the result of all the steps up to it, so a step cannot be moved or dropped
// without changing the ones after it. Mail is frontmost by the time TextEdit hides, so that step
// takes windows away but brings none forward.
TEST_F(SimAppTest, WindowsStandByLayerThenByTheOrderTheyCameForward) {
    SimWindow& panel = editor.addWindow({.title = "Fonts", .frame = {900, 100, 200, 300}, .layer = 3});
    SimWindow& first = editor.addWindow({.title = "First", .frame = {100, 100, 600, 400}});
    SimElement& firstField = first.addTextArea({.frame = CGRect(110, 140, 580, 300)});
    SimWindow& second = editor.addWindow({.title = "Second", .frame = {150, 150, 600, 400}});
    SimWindow& message = mail.addWindow({.title = "Message", .frame = {200, 200, 600, 400}});
    const auto P = panel.windowNumber(), A = first.windowNumber(), B = second.windowNumber(),
               C = message.windowNumber();

    struct Step {
        const char* name;
        std::function<void()> act;
        // Windows on screen only: a minimised or hidden one is missing here but keeps its place in
        // the desktop's order.
        std::vector<std::uint32_t> frontToBack;
    };
    // Activating TextEdit turns P, C, B, A into P, B, A, C: its windows come forward starting with
    // the rearmost, A and then B, each stopping behind P, and P last. Raising B in P, C, B, A
    // gives P, B, C, A, because B passes C but not the higher layer.
    const std::vector<Step> steps{
        {"as added, the higher layer in front", [] {}, {P, C, B, A}},
        {"activation brings all of an application's windows forward, in their order",
         [&] { sim.desktop().activate(editor); },
         {P, B, A, C}},
        {"focusing an element brings its window forward", [&] { editor.focus(firstField); }, {P, A, B, C}},
        {"AXRaise",
         [&] { EXPECT_EQ(AXUIElementPerformAction(second.element(), NSAccessibilityRaiseAction), kAXErrorSuccess); },
         {P, B, A, C}},
        {"a window of another application, activated", [&] { sim.desktop().activate(mail); }, {P, C, B, A}},
        {"raising within the higher layer does not pass it", [&] { second.raise(); }, {P, B, C, A}},
        {"a minimised window leaves the screen", [&] { first.minimize(); }, {P, B, C}},
        {"and comes back in front of its layer", [&] { first.unminimize(); }, {P, A, B, C}},
        {"minimised again", [&] { first.minimize(); }, {P, B, C}},
        {"a hidden application's windows leave the screen", [&] { sim.desktop().hide(editor); }, {C}},
        {"and come back in their order", [&] { sim.desktop().unhide(editor); }, {P, B, C}},
        {"a removed window is gone", [&] { panel.remove(); }, {B, C}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(sim.desktop().windowNumbersFrontToBack(), step.frontToBack);
    }

    // The application's window list is front to back, off-screen windows included: the
    // minimised one still stands before the other.
    CFType windows;
    ASSERT_EQ(AXUIElementCopyAttributeValue(editor.element(), "AXWindows", windows), kAXErrorSuccess);
    EXPECT_EQ(windows, CFType(CFArray{first.element(), second.element()}));
    CFType focused;
    ASSERT_EQ(AXUIElementCopyAttributeValue(editor.element(), NSAccessibilityFocusedWindowAttribute, focused),
              kAXErrorSuccess);
    // The focused window is the second one although the minimised first leads the list, so a
    // window's place in the list does not tell the focus.
    EXPECT_EQ(focused, CFType(second.element()));
}

// The windows overlap from x 300 to 500 and their text areas from 310 to 490, so (350, 200) lies
// in both areas and the stacking order decides. At (320, 110) y is less than 140, where both areas
// begin, which leaves the front window itself as the answer.
TEST_F(SimAppTest, HitTestsFindTheTopmostWindowOnScreen) {
    SimWindow& back = editor.addWindow({.title = "Notes", .frame = {100, 100, 400, 300}});
    SimElement& notes = back.addTextArea({.frame = CGRect(110, 140, 380, 250)});
    SimWindow& front = mail.addWindow({.title = "Message", .frame = {300, 100, 400, 300}});
    SimElement& body = front.addTextArea({.frame = CGRect(310, 140, 380, 250)});
    const AXUIElement systemWide = AXUIElementCreateSystemWide();

    struct Case {
        const char* name;
        std::function<void()> act;
        AXUIElement application;
        CGPoint point;
        // Empty means that the call has to answer kAXErrorNoValue.
        std::optional<AXUIElement> expected;
    };
    // The acts add up: the last case runs with TextEdit frontmost and its window minimised, and
    // asks Mail alone.
    const std::vector<Case> cases{
        {"where both overlap, the front one", [] {}, systemWide, {350, 200}, body.element()},
        {"an application's own windows only", [] {}, editor.element(), {350, 200}, notes.element()},
        {"outside every window", [] {}, systemWide, {50, 50}, std::nullopt},
        {"a window frame without an element under the point", [] {}, systemWide, {320, 110}, front.element()},
        {"after activation, the other one is in front",
         [&] { sim.desktop().activate(editor); },
         systemWide,
         {350, 200},
         notes.element()},
        {"a minimised window is not hit", [&] { back.minimize(); }, systemWide, {350, 200}, body.element()},
        {"nor one of a hidden application",
         [&] { sim.desktop().hide(mail); },
         mail.element(),
         {350, 200},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        AXUIElement hit;
        // The call takes single-precision coordinates, hence the casts.
        const AXError error = AXUIElementCopyElementAtPosition(c.application, static_cast<float>(c.point.x),
                                                               static_cast<float>(c.point.y), hit);
        if (c.expected) {
            // Ends the test here on an error, before an element that was not filled in is
            // compared.
            ASSERT_EQ(error, kAXErrorSuccess);
            EXPECT_EQ(hit, *c.expected);
        } else {
            EXPECT_EQ(error, kAXErrorNoValue);
        }
    }
}

}  // namespace
}  // namespace quillet::sim
