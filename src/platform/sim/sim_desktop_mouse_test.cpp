/*
 * Drives the simulated mouse and checks where a click or scroll ends up: in one of our windows and
 * views, in another application's element, or nowhere. The fixture puts two other applications on
 * the desktop, and the tests lay our own windows, buttons and popovers over the notes field to see
 * which of them takes the point. Clicks use top-left coordinates while AppKit frames count up from
 * the bottom of a 900-point screen, so several points are converted by hand. Global monitor events
 * and accessibility notifications are counted after the run loop has been drained.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/run_loop.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// A view that lets every click through.
class PassThroughView : public NSView {
public:
    using NSView::NSView;
    // A null result means that no view wants the point. As a window's content view this makes the
    // whole window transparent to clicks, so the notes field below is hit instead.
    NSView* hitTest(CGPoint) override { return nullptr; }
};

// The members below initialise in declaration order, so an application exists before its windows
// and the notes window before its text area. Reordering them would use a reference before it is
// bound.
class SimMouseTest : public SimTest {
protected:
    SimApp& notes = sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    SimWindow& notesWindow = notes.addWindow({.title = "Notes", .frame = {100, 100, 600, 400}});
    // Covers x 120 to 680 and y 150 to 450, so the point (130, 160) used throughout lies in it
    // whenever none of our windows takes the click.
    SimElement& field = notesWindow.addTextArea({.frame = CGRect{120, 150, 560, 300}, .text = "Hello world"});
    SimWindow& mailWindow = mail.addWindow({.title = "Inbox", .frame = {800, 100, 400, 300}});

    // Mail goes in front so that a later change of the frontmost application to Notes can be put
    // down to a click. Draining the loop gets the work of launching and activating done before a
    // test starts to observe.
    void SetUp() override {
        sim.desktop().activate(mail);
        runtime.runUntilIdle();
    }

    // Notifications of one element from now on, by name.
    std::vector<std::string>& watch(SimElement& element, std::vector<const char*> names) {
        AXObserver observer;
        // The callback captures the fixture and appends to its vector, so names arrive in delivery
        // order, and a name posted twice appears twice.
        EXPECT_EQ(AXObserverCreate(
                      element.app().pid(),
                      [this](const AXObserver&, const AXUIElement&, const std::string& n, const std::weak_ptr<void>&) {
                          received.push_back(n);
                      },
                      observer),
                  kAXErrorSuccess);
        for (const char* n : names) {
            EXPECT_EQ(AXObserverAddNotification(observer, element.element(), n, {}), kAXErrorSuccess);
        }
        // Notifications are delivered through this run loop source, so a test has to run the main
        // loop before it reads the vector.
        CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
        // The fixture keeps the observer, which would otherwise go away with the local variable
        // when this function returns.
        observers.push_back(observer);
        // The vector is shared by the whole fixture: a second call returns the same one, with the
        // names of both elements mixed.
        return received;
    }

    // Our window over the point (130, 160) of the notes field, top-left coordinates.
    std::unique_ptr<NSWindow> ourWindowOverTheField() {
        const CGFloat primary = 900;  // the default screen's height
        // AppKit frames have their origin at the bottom left. The window spans y 700 to 760, which
        // is 140 to 200 from the top, and x 110 to 210. The point (130, 160) becomes (130, 740)
        // with y up, or (20, 40) inside the window.
        auto w = std::make_unique<NSWindow>(CGRect(110, primary - 200, 100, 60), NSWindow::borderless);
        w->orderFrontRegardless();
        return w;
    }

    std::vector<AXObserver> observers;
    std::vector<std::string> received;
};

TEST_F(SimMouseTest, AClickInAnotherApplicationsFieldFocusesItAndPlacesTheCaret) {
    // The Grid metric: 13 × 0.6 = 7.8 points a character; the point lies nearest the gap
    // after "Hel".
    const auto hit = sim.desktop().mouse().click(CGPoint{120 + 3 * 7.8 + 2, 155});
    EXPECT_EQ(hit.window, nullptr);
    EXPECT_EQ(hit.element, &field);
    // Mail was in front after SetUp, so this shows that the click itself activated Notes.
    EXPECT_EQ(&sim.desktop().frontmost(), &notes);
    EXPECT_EQ(field.text()->selection(), (CFRange{3, 0}));
    EXPECT_EQ(field.text()->text(), "Hello world");
    // On the desktop itself, nothing is hit and nothing moves.
    const auto nothing = sim.desktop().mouse().click(CGPoint{50, 50});
    EXPECT_EQ(nothing.element, nullptr);
    EXPECT_EQ(&sim.desktop().frontmost(), &notes);
    // A click on another application's window brings that one to the front.
    const auto inbox = sim.desktop().mouse().click(CGPoint{900, 200});
    // The point lies in the Mail window, which has no child elements, so the window element itself
    // is the hit.
    EXPECT_EQ(inbox.element, &mailWindow);
    EXPECT_EQ(&sim.desktop().frontmost(), &mail);
}

TEST_F(SimMouseTest, OurWindowsTakeClicksUnlessTheyIgnoreTheMouseOrLetThemThrough) {
    auto window = ourWindowOverTheField();
    // The button spans y 10 to 30 in the window. The first click, at window y 40, passes above it.
    // The second, 175 from the top, is 725 with y up and 25 in the window, so it lands on the
    // button.
    auto button = std::make_shared<NSView>(CGRect(10, 10, 40, 20));
    window->contentView()->addSubview(button);
    // (130, 160) in top-left coordinates is (20, 40) in the window: the content view.
    auto hit = sim.desktop().mouse().click(CGPoint{130, 160});
    EXPECT_EQ(hit.window, window.get());
    EXPECT_EQ(hit.view, window->contentView().get());
    EXPECT_EQ(hit.locationInWindow, (CGPoint{20, 40}));
    EXPECT_EQ(&sim.desktop().frontmost(), &mail);  // the field below did not get it
    hit = sim.desktop().mouse().click(CGPoint{130, 175});
    EXPECT_EQ(hit.view, button.get());

    // The window stays on screen in front of the field, so the next hit on the field comes from
    // this flag and not from a change of order.
    window->setIgnoresMouseEvents(true);
    hit = sim.desktop().mouse().click(CGPoint{130, 160});
    EXPECT_EQ(hit.window, nullptr);
    EXPECT_EQ(hit.element, &field);

    // The flag is cleared again so that the content view alone decides the next click.
    window->setIgnoresMouseEvents(false);
    window->setContentView(std::make_shared<PassThroughView>());
    hit = sim.desktop().mouse().click(CGPoint{130, 160});
    EXPECT_EQ(hit.element, &field);

    // Front to back among ours: the window in front wins.
    auto back = ourWindowOverTheField();
    auto front = ourWindowOverTheField();
    // The window created first is raised last. The expected hit therefore follows the current
    // stacking order and not the order of creation.
    back->orderFrontRegardless();
    EXPECT_EQ(sim.desktop().mouse().click(CGPoint{130, 160}).window, back.get());
}

TEST_F(SimMouseTest, AClickedButtonOfOursSendsItsActionWithTheEventCurrent) {
    auto window = ourWindowOverTheField();
    auto button = NSButton::withTitle("OK");
    button->setFrame(CGRect(10, 10, 60, 30));
    window->contentView()->addSubview(button);
    std::vector<NSEvent> seen;
    button->setAction([&](NSControl&) {
        ASSERT_NE(NSApplication::shared().currentEvent(), nullptr);
        // The event is copied, because the current event changes with later clicks and the checks
        // below read it after the action has returned.
        seen.push_back(*NSApplication::shared().currentEvent());
    });
    // (140, 170) top left is (30, 30) in the window.
    sim.desktop().mouse().click(CGPoint{140, 170});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, NSEvent::EventType::leftMouseUp);
    EXPECT_EQ(seen[0].locationInWindow, (CGPoint{30, 30}));
    EXPECT_EQ(seen[0].windowNumber, window->windowNumber());
    EXPECT_EQ(seen[0].modifierFlags, 0u);
    // The mouse-up stays the application's current event after the click.
    ASSERT_NE(NSApplication::shared().currentEvent(), nullptr);
    EXPECT_EQ(NSApplication::shared().currentEvent()->type, NSEvent::EventType::leftMouseUp);
    // The flags held during a click reach the view.
    sim.desktop().mouse().click(CGPoint{140, 170}, ModifierFlags::option);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].modifierFlags, ModifierFlags::option);
    // Disabled, it takes the click and does nothing.
    button->setEnabled(false);
    // A disabled button still wins the hit test, so the click does not fall through to the content
    // view or the field; the action count stays at 2.
    EXPECT_EQ(sim.desktop().mouse().click(CGPoint{140, 170}).view, button.get());
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SimMouseTest, ClicksAndScrollsInOtherApplicationsReachGlobalMonitors) {
    std::vector<NSEvent> seen;
    // The handler refers to the local vector, so the monitor is removed at the end of the test,
    // before that vector goes away.
    const auto monitor = NSEvent::addGlobalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::leftMouseUp) | NSEvent::mask(NSEvent::EventType::scrollWheel),
        [&](const NSEvent& e) { seen.push_back(e); });
    ASSERT_TRUE(monitor);
    sim.desktop().permissions().accessibility = false;  // mouse events need no trust
    sim.desktop().mouse().click(CGPoint{130, 160});
    runtime.runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, NSEvent::EventType::leftMouseUp);
    EXPECT_EQ(seen[0].locationInWindow, (CGPoint{130, 900 - 160}));  // screen coordinates, y up
    // The event belongs to no window of ours: the number is 0 and the location is in screen
    // coordinates.
    EXPECT_EQ(seen[0].windowNumber, 0u);
    // A click on our own window is not another application's.
    auto window = ourWindowOverTheField();
    sim.desktop().mouse().click(CGPoint{130, 160});
    runtime.runUntilIdle();
    // The loop was drained first, so a late delivery would have raised the count above 1.
    EXPECT_EQ(seen.size(), 1u);
    SimElement& area = notesWindow.addScrollArea(CGRect{100, 500, 300, 200});
    SimElement& text = area.addTextArea({.frame = CGRect{100, 500, 280, 600}, .text = "long"});
    sim.desktop().mouse().scroll(text, 40);
    runtime.runUntilIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, NSEvent::EventType::scrollWheel);
    // A positive scroll distance moves further down the content and shows up in the event with the
    // opposite sign: 40 becomes -40.
    EXPECT_EQ(seen[1].scrollingDeltaY, -40);
    NSEvent::removeMonitor(*monitor);
}

TEST_F(SimMouseTest, ScrollingMovesTheContentAndTheBarPostsItsValue) {
    SimElement& area = notesWindow.addScrollArea(CGRect{100, 500, 300, 200});
    SimElement& bar = area.addScrollBar(CGRect{385, 500, 15, 200});
    SimElement& text = area.addTextArea({.frame = CGRect{100, 500, 280, 600}, .text = "long"});
    auto& posted = watch(bar, {NSAccessibilityValueChangedNotification});
    // The cases build on one another, because the scroll position carries over. The expected top
    // is 500 minus the total offset, and the bar's value is that offset divided by 400. After 100
    // and then 250 the offset is 350, giving a top of 150 and a value of 0.875.
    struct Case {
        CGFloat dy;
        CGFloat moved;
        CGFloat top;  // of the content
        double value;
    };
    // The content is 400 points taller than the area.
    for (const Case c : {Case{100, 100, 400, 0.25}, Case{250, 250, 150, 0.875}, Case{500, 50, 100, 1},
                         Case{30, 0, 100, 1}, Case{-1000, -400, 500, 0}}) {
        EXPECT_EQ(sim.desktop().mouse().scroll(text, c.dy), c.moved) << c.dy;
        CFType frame;
        ASSERT_EQ(AXUIElementCopyAttributeValue(text.element(), NSAccessibilityPositionAttribute, frame),
                  kAXErrorSuccess);
        const auto* position = frame.getIf<AXValue>();
        ASSERT_TRUE(position);
        EXPECT_EQ(AXValueGetValue<CGPoint>(*position)->y, c.top) << c.dy;
        CFType value;
        ASSERT_EQ(AXUIElementCopyAttributeValue(bar.element(), NSAccessibilityValueAttribute, value), kAXErrorSuccess);
        ASSERT_TRUE(value.getIf<CFNumber>());
        EXPECT_DOUBLE_EQ(value.getIf<CFNumber>()->doubleValue(), c.value) << c.dy;
    }
    runtime.runUntilIdle();
    // One notification per scroll that moved.
    EXPECT_EQ(posted.size(), 4u);
    // Outside any scroll area nothing scrolls.
    EXPECT_EQ(sim.desktop().mouse().scroll(field, 50), 0);
}

TEST_F(SimMouseTest, ClicksOutsideCloseTransientPopoversAndInTheirWindowSemitransientOnes) {
    auto window = ourWindowOverTheField();  // (110, 700) to (210, 760) in AppKit coordinates
    struct Case {
        NSPopover::Behavior behavior;
        CGPoint click;  // top-left coordinates
        bool stays;
    };
    // The first point is inside our window, which anchors the popover. The second is in the Mail
    // window, and so in another application.
    const CGPoint inAnchorWindow{130, 160}, elsewhere{900, 200};
    for (const Case c : {Case{NSPopover::Behavior::transient, inAnchorWindow, false},
                         Case{NSPopover::Behavior::transient, elsewhere, false},
                         Case{NSPopover::Behavior::semitransient, inAnchorWindow, false},
                         Case{NSPopover::Behavior::semitransient, elsewhere, true},
                         Case{NSPopover::Behavior::applicationDefined, inAnchorWindow, true},
                         Case{NSPopover::Behavior::applicationDefined, elsewhere, true}}) {
        // A new popover for each case keeps one case's closing from affecting the next.
        NSPopover popover;
        auto content = std::make_shared<NSViewController>();
        content->setPreferredContentSize(CGSize{80, 40});
        popover.setContentViewController(content);
        popover.setBehavior(c.behavior);
        // The anchor covers x 150 to 160 on screen and the popover is asked to open at its right
        // edge, which leaves the click point at x 130 uncovered.
        popover.show(CGRect(40, 20, 10, 10), *window->contentView(), NSRectEdge::maxX);
        ASSERT_TRUE(popover.isShown());
        // A click inside the popover itself never closes it.
        const CGRect f = popover.popoverWindow()->frame();
        // The popover's frame is in AppKit coordinates, so its middle is flipped against the
        // 900-point screen height before the click.
        const auto inside = sim.desktop().mouse().click(CGPoint{f.midX(), 900 - f.midY()});
        EXPECT_EQ(inside.window, popover.popoverWindow());
        EXPECT_TRUE(popover.isShown());
        sim.desktop().mouse().click(c.click);
        EXPECT_EQ(popover.isShown(), c.stays) << int(c.behavior) << " at " << c.click.x;
    }
}

TEST(SimStatusItemClickTest, EitherButtonSendsTheActionWhenTheMaskHasIt) {
    // The mouse-up is given as a mask bit, so it can be compared directly with the mask of events
    // that send the action.
    struct Case {
        const char* name;
        std::uint64_t sendMask;
        bool visible;
        std::uint64_t mouseUp;
        bool sent;
    };
    for (const Case& c : std::vector<Case>{
             {"left, both in the mask", NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp, true, NSEventMaskLeftMouseUp,
              true},
             {"right, both in the mask", NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp, true,
              NSEventMaskRightMouseUp, true},
             {"right, the default mask", NSEventMaskLeftMouseUp, true, NSEventMaskRightMouseUp, false},
             {"a hidden item", NSEventMaskLeftMouseUp, false, NSEventMaskLeftMouseUp, false},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh platform for each case, declared before the status item so that it is destroyed
        // after it. From here on the name hides the namespace.
        sim::SimPlatform sim;
        NSStatusItem item(NSVariableStatusItemLength);
        int sent = 0;
        item.button().action = [&] { ++sent; };
        item.button().sendActionOnMask = c.sendMask;
        item.isVisible = c.visible;
        // Both the returned result and the counter are checked, so an action that is sent but not
        // reported, or sent twice, fails the case.
        EXPECT_EQ(sim.desktop().mouse().clickStatusItem(item, c.mouseUp), c.sent);
        EXPECT_EQ(sent, c.sent ? 1 : 0);
    }
}

}  // namespace
}  // namespace quillet::sim
