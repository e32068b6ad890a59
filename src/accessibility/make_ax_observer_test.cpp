#include "accessibility/make_ax_observer.h"

#include <gtest/gtest.h>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_observer_deferred_release.h"
#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// An owner of observers, as the focus monitor and the field session are.
struct Owner {
    std::vector<std::pair<std::string, AXUIElement>> received;
    void handle(const AXObserver&, const AXUIElement& element, const std::string& notification) {
        received.emplace_back(notification, element);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : received) out.push_back(r.first);
        return out;
    }
};

AXObserverCallback trampoline() {
    return ownerTrampoline<Owner>(
        [](Owner& owner, const AXObserver& o, const AXUIElement& e, const std::string& n) { owner.handle(o, e, n); });
}

class MakeAXObserverTest : public sim::SimTest {
protected:
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
    sim::SimWindow& window = browser.addWindow({.title = "Page", .frame = {0, 30, 1200, 800}});
    sim::SimElement& page = window.addScrollArea(CGRect(0, 60, 1200, 770)).addWebArea("https://example.com/");
    sim::SimElement& search = page.addTextField({.frame = CGRect(20, 80, 300, 20)});
    sim::SimElement& comment = page.addTextArea({.frame = CGRect(20, 120, 600, 200)});

    std::optional<AXObserver> focusObserver() {
        return makeAXObserver(browser.pid(), {{browser.element(), NSAccessibilityFocusedUIElementChangedNotification}},
                              trampoline(), owner);
    }
};

TEST_F(MakeAXObserverTest, NothingForAnEmptyListOrAProcessThatHasEnded) {
    EXPECT_FALSE(makeAXObserver(browser.pid(), {}, trampoline(), owner));
    sim.desktop().terminate(browser);
    EXPECT_FALSE(focusObserver());
    sim.desktop().failObserverCreation(sim.desktop().ownApplication().pid());
    EXPECT_FALSE(makeAXObserver(sim.desktop().ownApplication().pid(), {{browser.element(), "AXValueChanged"}},
                                trampoline(), owner));
}

// What the factory leaves in a running diagnostic capture: a failed pair is a warning line
// (the capture takes every level), a failed creation one line of its own and nothing through
// the log.
class MakeAXObserverCaptureTest : public MakeAXObserverTest {
protected:
    void TearDown() override {
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    void startCapture() {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
    }

    // The capture's lines after its header, without their time stamps.
    static std::vector<std::string> captured() {
        std::vector<std::string> out;
        auto entries = DLS::shared().state().entries;
        if (!entries.empty()) entries.pop_front();
        for (const auto& line : entries) {
            const auto stamp = line.find("] ");
            out.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return out;
    }
};

TEST_F(MakeAXObserverCaptureTest, AFailedPairLogsOneWarningWithItsCode) {
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    auto& body = mail.addWindow({.frame = {0, 0, 100, 100}}).addTextArea({});
    startCapture();
    const auto observer = makeAXObserver(browser.pid(),
                                         {{search.element(), NSAccessibilityValueChangedNotification},
                                          {body.element(), NSAccessibilitySelectedTextChangedNotification},
                                          {comment.element(), NSAccessibilityValueChangedNotification}},
                                         trampoline(), owner);
    ASSERT_TRUE(observer);
    EXPECT_EQ(captured(), std::vector<std::string>{"WARNING: error -25201 when registering for AXSelectedTextChanged"});
}

TEST_F(MakeAXObserverCaptureTest, AFailedCreationLeavesOneCaptureLineOnlyWhileACaptureRuns) {
    const pid_t pid = browser.pid();
    sim.desktop().terminate(browser);
    const std::vector<AXObserverRegistration> pairs{{search.element(), NSAccessibilityValueChangedNotification},
                                                    {comment.element(), NSAccessibilityValueChangedNotification}};

    EXPECT_FALSE(makeAXObserver(pid, pairs, trampoline(), owner));
    EXPECT_TRUE(DLS::shared().state().entries.empty());

    startCapture();
    EXPECT_FALSE(makeAXObserver(pid, pairs, trampoline(), owner));
    EXPECT_EQ(captured(), std::vector<std::string>{"AXObserver: no observer for process " + std::to_string(pid) +
                                                   " with 2 registrations"});

    // An empty list is silent, capture or not.
    EXPECT_FALSE(makeAXObserver(pid, {}, trampoline(), owner));
    EXPECT_EQ(captured().size(), 1u);
}

TEST_F(MakeAXObserverTest, APairOfAnotherProcessFailsAloneAndTheOthersAreRegistered) {
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    auto& body = mail.addWindow({.frame = {0, 0, 100, 100}}).addTextArea({});

    const auto observer = makeAXObserver(browser.pid(),
                                         {{search.element(), NSAccessibilityValueChangedNotification},
                                          {body.element(), NSAccessibilityValueChangedNotification},
                                          {comment.element(), NSAccessibilityValueChangedNotification}},
                                         trampoline(), owner);
    ASSERT_TRUE(observer);
    runtime.runUntilIdle();
    search.text()->type("a");
    body.text()->type("b");
    comment.text()->type("c");
    runtime.runUntilIdle();
    ASSERT_EQ(owner->names(), (std::vector<std::string>{"AXValueChanged", "AXValueChanged"}));
    EXPECT_EQ(owner->received[0].second, search.element());
    EXPECT_EQ(owner->received[1].second, comment.element());
}

TEST_F(MakeAXObserverTest, NothingArrivesBeforeTheMainQueuesNextTurn) {
    const auto observer = focusObserver();
    ASSERT_TRUE(observer);
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), observer->runLoopSource(), kCFRunLoopDefaultMode));
    browser.focus(search);  // within the caller's turn
    runtime.runUntilIdle();
    EXPECT_TRUE(owner->received.empty());
    EXPECT_TRUE(CFRunLoopContainsSource(CFRunLoopGetMain(), observer->runLoopSource(), kCFRunLoopDefaultMode));
    browser.focus(comment);
    runtime.runUntilIdle();
    EXPECT_EQ(owner->names(), std::vector<std::string>{"AXFocusedUIElementChanged"});
}

TEST_F(MakeAXObserverTest, NotificationsWaitWhileTheLoopRunsAnotherMode) {
    const auto observer = focusObserver();
    runtime.runUntilIdle();
    {
        RunLoopModeScope modal(NSModalPanelRunLoopMode);
        browser.focus(search);
        runtime.runUntilIdle();
        EXPECT_TRUE(owner->received.empty());
    }
    runtime.runUntilIdle();
    EXPECT_EQ(owner->names(), std::vector<std::string>{"AXFocusedUIElementChanged"});
}

TEST_F(MakeAXObserverTest, ReplacingTheObserverStopsDeliveryBeforeItsRelease) {
    AXObserverDeferredRelease holder(focusObserver());
    runtime.runUntilIdle();
    const CFRunLoopSourceRef oldSource = holder.value()->runLoopSource();

    browser.focus(search);
    runtime.runUntilIdle();
    ASSERT_EQ(owner->received.size(), 1u);

    // A focus move right after the replacement, in the same turn, is not delivered: the old
    // source leaves the loop first.
    holder.setValue(makeAXObserver(browser.pid(), {{browser.element(), NSAccessibilityValueChangedNotification}},
                                   trampoline(), owner));
    browser.focus(comment);
    runtime.runUntilIdle();
    EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetMain(), oldSource, kCFRunLoopDefaultMode));
    EXPECT_TRUE(oldSource->isValid());  // not yet released
    browser.focus(search);
    runtime.runUntilIdle();
    EXPECT_EQ(owner->received.size(), 1u);
    runtime.advance(300ms);
    EXPECT_FALSE(oldSource->isValid());
}

TEST_F(MakeAXObserverTest, ANotificationForAnOwnerThatIsGoneIsDropped) {
    const auto observer = focusObserver();
    runtime.runUntilIdle();
    std::weak_ptr<Owner> weak = owner;
    browser.focus(search);
    owner.reset();
    runtime.runUntilIdle();  // no crash, nothing delivered
    EXPECT_TRUE(weak.expired());
}

// A browser with nested web areas and a form, a mail client and a text editor: the helpers
// find the page address, convert frames, stop their walks, and the browser's observer sees
// every focus move until it is replaced.
TEST_F(MakeAXObserverTest, ScriptedDesktop) {
    sim::SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    auto& body = mail.addWindow({.title = "New Message", .frame = {200, 100, 800, 600}})
                     .addTextArea({.frame = CGRect(210, 150, 780, 500), .text = "Dear"});
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    auto& notes = editor.addWindow({.title = "Notes", .frame = {100, 100, 600, 400}})
                      .addTextArea({.frame = CGRect(100, 50, 200, 20)});
    auto& frame = page.addWebArea("about:blank");
    auto& form = frame.addGroup().addTextField({.frame = CGRect(20, 400, 300, 20)});

    EXPECT_EQ(webAreaURL(*webArea(form.element()))->absoluteString(), "https://example.com/");
    EXPECT_EQ(webArea(body.element()), std::nullopt);
    EXPECT_EQ(UIElementUtilities::frameOfUIElement(notes.element()), CGRect(100, 830, 200, 20));
    EXPECT_LE(ancestors(form.element()).size(), 50u);

    sim.desktop().activate(browser);
    AXObserverDeferredRelease holder(focusObserver());
    runtime.runUntilIdle();
    for (auto* target : {&search, &comment, &form, &search}) {
        browser.focus(*target);
        runtime.runUntilIdle();
        ASSERT_FALSE(owner->received.empty());
        EXPECT_EQ(owner->received.back().second, target->element());
    }
    EXPECT_EQ(owner->received.size(), 4u);
    sim.desktop().activate(mail);
    mail.focus(body);
    runtime.runUntilIdle();
    EXPECT_EQ(owner->received.size(), 4u);  // another application's focus

    holder.setValue(std::nullopt);
    runtime.runUntilIdle();
    browser.focus(comment);
    runtime.runUntilIdle();
    EXPECT_EQ(owner->received.size(), 4u);
}

}  // namespace
}  // namespace quillet
