/*
 * Sends simulated key presses to the program's own window and checks who gets them: local
 * monitors, buttons with a key equivalent, or the first responder. The fixture builds a window
 * with two buttons that both answer Return and a view that records the keys left over. Tests press
 * keys, let the runtime go idle, then compare the recorded clicks and keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/event_routing.h"
#include "platform/events/key_codes.h"
#include "platform/events/ns_event.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// Takes the keys no key equivalent took.
class KeyTaker final : public NSView {
public:
    // A key without characters is recorded as an empty string, so it still counts.
    void keyDown(const NSEvent& event) override { keys.push_back(event.charactersIgnoringModifiers.value_or("")); }
    std::vector<std::string> keys;
};

class OwnWindowKeysTest : public SimTest {
protected:
    // A page area with a button, and a bar below it with another; both answer Return.
    OwnWindowKeysTest() : window(CGRect(100, 100, 300, 200), NSWindow::titled) {
        const auto& content = window.contentView();
        // The order matters: page is added before bar, and its button is the one expected to take
        // Return when both could.
        content->addSubview(page);
        content->addSubview(bar);
        page->addSubview(pageButton);
        bar->addSubview(barButton);
        page->addSubview(taker);
        for (const auto& [button, name] : {std::pair{pageButton, "page"}, std::pair{barButton, "bar"}}) {
            button->setKeyEquivalent("\r");
            // The name is copied into the closure, since the loop's binding is gone by the time a
            // button is clicked. Capturing this is fine because the fixture owns both the buttons
            // and clicks.
            button->setAction([this, name = name](NSControl&) { clicks.push_back(name); });
        }
        window.makeKeyAndOrderFront(nullptr);
        // Without a first responder that records, a key no button takes would leave no trace to
        // check.
        window.makeFirstResponder(taker.get());
    }
    void press(CGKeyCode key) {
        sim.desktop().keyboard().press(key);
        // Runs the pending work, so that checks after press() see the outcome.
        runtime.runUntilIdle();
    }

    NSWindow window;
    std::shared_ptr<NSView> page = std::make_shared<NSView>(CGRect(0, 60, 300, 140));
    std::shared_ptr<NSView> bar = std::make_shared<NSView>(CGRect(0, 0, 300, 60));
    std::shared_ptr<NSButton> pageButton = NSButton::withTitle("Allow");
    std::shared_ptr<NSButton> barButton = NSButton::withTitle("Next");
    std::shared_ptr<KeyTaker> taker = std::make_shared<KeyTaker>();
    std::vector<std::string> clicks;
};

TEST_F(OwnWindowKeysTest, KeysReachOurKeyWindowOnlyWhileWeAreFrontmost) {
    auto& editor = sim.desktop().launch({.bundleIdentifier = "com.example.Editor", .name = "Editor"});
    // The window was made key in the constructor; putting another application in front must be
    // enough to keep Return from it.
    sim.desktop().activate(editor);
    press(kVK_Return);
    EXPECT_TRUE(clicks.empty()) << "another application is frontmost";

    NSApplication::shared().activate(true);
    EXPECT_EQ(&sim.desktop().frontmost(), &sim.desktop().ownApplication());
    // The page area comes before the bar; a hidden or disabled button takes nothing.
    press(kVK_Return);
    pageButton->setEnabled(false);
    press(kVK_Return);
    pageButton->setEnabled(true);
    // Hides the parent, not the button, so this also checks that a button inside a hidden view is
    // passed over. The button was enabled again first, leaving hiding as the only reason.
    page->setHidden(true);
    press(kVK_Return);
    // One entry per press: page first, then bar while the page button is disabled, then bar while
    // the page is hidden. The press made while the editor was frontmost added nothing.
    EXPECT_EQ(clicks, (std::vector<std::string>{"page", "bar", "bar"}));

    // A key no button answers goes to the first responder.
    page->setHidden(false);
    press(kVK_ANSI_A);
    EXPECT_EQ(taker->keys, std::vector<std::string>{"a"});
    // With the window ordered out, Return finds no button although both are enabled and visible
    // again, so the count stays at 3.
    window.orderOut(nullptr);
    press(kVK_Return);
    EXPECT_EQ(clicks.size(), 3u) << "no key window";
}

}  // namespace
}  // namespace quillet::sim

namespace quillet::sim {
namespace {

// The unnamed namespace reopened here is the same one within this source file, so the fixture
// above can be used.
TEST_F(OwnWindowKeysTest, LocalMonitorsSeeOurKeysFirstAndMayConsumeOrChangeThem) {
    NSApplication::shared().activate(true);
    runtime.runUntilIdle();

    std::vector<std::string> seen;
    // The first takes Tab and turns "a" into "b"; the second only watches.
    const auto first = NSEvent::addLocalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown),
                                                         [&](const NSEvent& event) -> std::optional<NSEvent> {
                                                             seen.push_back("first");
                                                             // Returning none consumes the event: neither later
                                                             // monitors nor the window get it.
                                                             if (event.keyCode == kVK_Tab) return std::nullopt;
                                                             // The event arrives const, so the change is made on
                                                             // a copy, and what is returned is what travels on.
                                                             NSEvent changed = event;
                                                             if (changed.charactersIgnoringModifiers == "a") {
                                                                 changed.charactersIgnoringModifiers = "b";
                                                             }
                                                             return changed;
                                                         });
    const auto second = NSEvent::addLocalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown), [&](const NSEvent& event) -> std::optional<NSEvent> {
            seen.push_back("second " + event.charactersIgnoringModifiers.value_or(""));
            return event;
        });
    const auto keyUps = NSEvent::addLocalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyUp),
                                                          [&](const NSEvent&) -> std::optional<NSEvent> {
                                                              seen.push_back("up");
                                                              return std::nullopt;
                                                          });
    ASSERT_TRUE(first && second && keyUps);
    EXPECT_EQ(EventRouting::localMonitorCount(), 3);
    // A null handler gives no token, so there is nothing to remove for it later.
    EXPECT_FALSE(NSEvent::addLocalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown), nullptr));

    sim.desktop().keyboard().press(kVK_Tab);
    sim.desktop().keyboard().press(kVK_ANSI_A);
    runtime.runUntilIdle();
    // Tab leaves only "first", as it is consumed there. The "a" leaves "first" and then "second
    // b", which shows that monitors run in the order they were added and that the second sees the
    // changed event. No "up" is expected.
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "second b"}));
    EXPECT_EQ(taker->keys, std::vector<std::string>{"b"}) << "Tab was consumed, a arrived changed";

    NSEvent::removeMonitor(*first);
    // Removed twice on purpose: the second removal must do nothing, and the count still ends at 0.
    NSEvent::removeMonitor(*first);
    NSEvent::removeMonitor(*second);
    NSEvent::removeMonitor(*keyUps);
    EXPECT_EQ(EventRouting::localMonitorCount(), 0);
    sim.desktop().keyboard().press(kVK_Tab);
    runtime.runUntilIdle();
    // No monitor is left to add to seen, so it stays at 3, while the recorded keys grow from "b"
    // alone to two.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(taker->keys.size(), 2u) << "Tab reaches the window again";
}

}  // namespace
}  // namespace quillet::sim
